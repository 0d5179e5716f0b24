#!/usr/bin/env bash
# Installs every Debian package KORVEL needs to build, run and test.
# Idempotent: when all packages are present it returns at once.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6printsupport6 libqt6svg6 qt6-qpa-plugins
  libqcustomplot-dev libqcustomplot2.1-qt6
  libsqlite3-dev libsqlitecpp-dev
  libfmt-dev libfast-float-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgl-dev
  xvfb xauth imagemagick fonts-dejavu-core ccache
  clang libfuzzer-14-dev
  libmdb3 libmdbsql3 mdbtools-dev mdbtools
  libpq-dev postgresql
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
