#!/usr/bin/env bash
# Installs the Debian packages a fresh machine lacks. Safe to run again.
set -euo pipefail
# What the browser build and its tests need (emscripten, chromium, deb-src).
bash "$(dirname "$0")/web_setup.sh"
PKGS=(build-essential cmake ninja-build pkg-config git
      libsdl2-dev libsdl2-ttf-dev libsdl2-mixer-dev libsdl2-image-dev fonts-dejavu-core
      fonts-droid-fallback fonts-nanum
      libcurl4-openssl-dev nlohmann-json3-dev libsqlite3-dev libcpp-httplib-dev
      libgtest-dev libgmock-dev googletest
      libpq-dev postgresql libsodium-dev
      clang-14 libclang-rt-14-dev)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
