#!/usr/bin/env bash
# Installs the Debian 12 packages Orvane needs to build and test. Idempotent:
# when everything is present it does nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libssl-dev libsecp256k1-dev libsodium-dev ca-certificates openssl
  libglib2.0-dev
  libgtest-dev libbenchmark-dev
  libimgui-dev libstb-dev libglfw3-dev libgl-dev libfontconfig-dev libfreetype-dev fonts-dejavu-core
  libqrencode-dev zbar-tools xclip
  xvfb xauth xdotool x11-utils imagemagick libgl1-mesa-dri libx11-dev
  dbus python3-gi xdg-desktop-portal xdg-desktop-portal-gtk
  clang-19 libclang-rt-19-dev llvm-19
  clang-format time locales
)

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
