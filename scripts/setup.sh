#!/usr/bin/env bash
# Installs the Debian 12 packages Orvane needs: scripts/setup.sh [all|program].
# "all" (the default) is everything to build and test it; "program" only
# what building the program and running its window needs. Idempotent: when
# everything is present it does nothing.
set -euo pipefail

# Building the program, and what its window uses when it runs (the OpenGL
# driver that also draws without a graphics card, the font, the desktop's
# file chooser).
program_packages=(
  build-essential cmake ninja-build pkg-config
  libssl-dev libsecp256k1-dev libsodium-dev ca-certificates
  libglib2.0-dev
  libimgui-dev libglfw3-dev libgl-dev libx11-dev libxcb1-dev libfontconfig-dev libfreetype-dev fonts-dejavu-core
  libqrencode-dev
  libgl1-mesa-dri xdg-desktop-portal xdg-desktop-portal-gtk
)
# The tests, benchmarks, fuzz targets and their tools besides.
development_packages=(
  git openssl libstb-dev
  libgtest-dev libbenchmark-dev
  zbar-tools xclip
  xvfb xauth xdotool x11-utils imagemagick
  dbus python3-gi
  clang-19 libclang-rt-19-dev llvm-19
  clang-format time locales
)

case "${1:-all}" in
  all) packages=("${program_packages[@]}" "${development_packages[@]}") ;;
  program) packages=("${program_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [all|program]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
