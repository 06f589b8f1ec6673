#!/usr/bin/env bash
# Installs what the browser build and its tests need: Debian's emscripten,
# chromium for the browser tests, and a deb-src entry so the web libraries
# can be built from Debian's source packages. Safe to run again.
set -euo pipefail
# fonts-symbola and fonttools: the page's emoji font, cut to its blocks;
# autoconf, automake and libtool: libsodium's configure script, made from
# its source as Debian's own build does.
PKGS=(emscripten binaryen node-acorn chromium dpkg-dev nodejs npm brotli fonts-symbola fonttools
      autoconf automake libtool)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm may come with nodejs from another repository; only ask for it when absent.
if command -v npm >/dev/null 2>&1; then
  missing=("${missing[@]/npm}")
fi
if command -v node >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs}")
fi
need=()
for p in "${missing[@]}"; do [ -n "$p" ] && need+=("$p"); done

# apt-get source needs a deb-src line for the same archive as the binaries.
has_src=0
if grep -rqsE '^(deb-src |Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null; then
  has_src=1
fi
updated=0
if [ "$has_src" -eq 0 ]; then
  src=/etc/apt/sources.list.d/ludo-web-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # Same suites and keys as the binary entries, with Types: deb-src.
    sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$src" >/dev/null
  else
    grep -hE '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee /etc/apt/sources.list.d/ludo-web-src.list >/dev/null
  fi
  $SUDO apt-get update -q
  updated=1
fi
if [ ${#need[@]} -gt 0 ]; then
  [ "$updated" -eq 1 ] || $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${need[@]}"
fi
if [ ${#need[@]} -gt 0 ] || [ "$has_src" -eq 0 ]; then
  echo "web-setup: emscripten $(dpkg-query -W -f='${Version}' emscripten), chromium $(dpkg-query -W -f='${Version}' chromium)"
fi
