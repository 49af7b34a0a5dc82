# The Debian package (cpack -G DEB in the build folder). Its Depends come from the libraries
# the program links (dpkg-shlibdeps: libqpdf29 among them, which joins the parts of a long
# report) plus the fonts the cost report names, which no library
# pulls in: without them fontconfig falls back to whatever is there and the columns no longer
# fit.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnvale)
set(CPACK_PACKAGE_VENDOR "Tarnvale")
set(CPACK_PACKAGE_CONTACT "Tarnvale maintainers <maintainers@tarnvale.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Writes UPS billed shipping costs into an Order Manager store")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarnvale Standard reads a UPS billing data file (Billing Center, Billing Analysis Tool or
Mail Innovations), writes what UPS billed for each shipment into the shop's Order Manager
store, applies the adjustments, and writes a PDF cost report. It has a main window and a
headless command line (tarnvale run, history, undo, check).")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tarnvale_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-dejavu-core, fonts-liberation, fonts-wine, fonts-droid-fallback, fonts-symbola, fonts-tlwg-loma-ttf")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
