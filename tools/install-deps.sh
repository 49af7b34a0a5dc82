#!/usr/bin/env bash
# Installs the Debian packages the project needs; quick when they are all there already.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libsqlite3-dev libcairo2-dev libpango1.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-liberation fonts-wine fonts-droid-fallback fonts-symbola
  fonts-tlwg-loma-ttf poppler-utils sqlite3 locales
  libharfbuzz-dev libfontconfig-dev libfreetype-dev libfribidi-dev libqpdf-dev libdeflate-dev
  libssl-dev clang libclang-rt-14-dev
  postgresql-15 libpq-dev
  dpkg-dev file desktop-file-utils groff-base
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# The report's tests run the program under these locales; generate those that are missing.
for loc in de_DE ja_JP ar_SA; do
  if ! locale -a 2>/dev/null | grep -qi "^${loc}\.utf-\?8$"; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" localedef -i "$loc" -f UTF-8 "$loc.UTF-8" || echo "could not generate $loc.UTF-8" >&2
  fi
done
