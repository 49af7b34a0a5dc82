#!/usr/bin/env bash
# Builds the Debian package with CPack and checks what a fresh machine would install from it:
# its files and its Depends.
# Usage: check-deb.sh BUILD_DIR VERSION
set -euo pipefail
build_dir=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cpack --config "$build_dir/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work"/tarnvale_"$version"_*.deb)
[ -f "${debs[0]}" ] || { ls "$work" >&2; echo "FAIL: no tarnvale_${version}_ARCH.deb" >&2; exit 1; }
deb=${debs[0]}

dpkg-deb --contents "$deb" | awk '{print $NF}' >"$work/contents"
for path in ./usr/bin/tarnvale ./usr/share/applications/tarnvale.desktop \
    ./usr/share/icons/hicolor/scalable/apps/tarnvale.svg \
    ./usr/share/icons/hicolor/48x48/apps/tarnvale.png ./usr/share/man/man1/tarnvale.1.gz \
    ./usr/share/bash-completion/completions/tarnvale; do
    grep -qx -- "$path" "$work/contents" || fail "the package lacks $path"
done

[ "$(dpkg-deb --field "$deb" Package)" = tarnvale ] || fail "the package is not named tarnvale"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "the package version is not $version"
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
# Each library the program loads, found by dpkg-shlibdeps, and the fonts the report names.
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libsqlite3-0 libharfbuzz-subset0 libdeflate0 \
    libharfbuzz0b libfontconfig1 libfribidi0 fonts-dejavu-core fonts-liberation fonts-wine \
    fonts-droid-fallback fonts-symbola fonts-tlwg-loma-ttf; do
    grep -qE "(^|, )${package//+/\\+}( \(|,|$)" <<<"$depends" || fail "Depends lacks $package"
done
# Every Depends entry must be a package the machine's archive knows, or apt cannot install it.
IFS=',' read -r -a entries <<<"$depends"
for entry in "${entries[@]}"; do
    name=$(sed -E 's/^ *([^ (|]+).*/\1/' <<<"$entry")
    dpkg-query -W "$name" >/dev/null 2>&1 || fail "Depends names $name, which is not installed here"
done

[ "$failures" -eq 0 ] || exit 1
echo "package $(basename "$deb") checks out"
