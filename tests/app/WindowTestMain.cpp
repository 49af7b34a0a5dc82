// The window's tests need one application object on the offscreen platform.
#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never the machine's own Order Manager settings: a test that wants some writes its own.
    qputenv("OM_SETTINGS_FILE", "/nonexistent/OM.INI");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
