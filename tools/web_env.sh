# Sourced by the web scripts: a writable Emscripten set-up of our own beside
# the web libraries' cache, since Debian's emscripten freezes its own cache.
# Sets LUDO_WEB_DEPS (the libraries' prefix) and EM_CONFIG.
if ! command -v emcc >/dev/null 2>&1; then
  echo "web: emcc not found (Debian's emscripten package); run tools/web_setup.sh" >&2
  return 1 2>/dev/null || exit 1
fi
em_root="$(dirname "$(readlink -f "$(command -v emcc)")")"
case "$em_root" in
  /usr/bin) em_root=/usr/share/emscripten ;;
esac
em_version="$(dpkg-query -W -f='${Version}' emscripten 2>/dev/null || emcc --version | head -1 | awk '{print $NF}')"
# Bump when the way the libraries are built changes.
web_deps_rev=5
src_version() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/{print $2}' | sort -V | tail -1
}
web_cache_root="${LUDO_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ludo-web}"
WEB_DEP_PKGS=(zlib libpng1.6 freetype harfbuzz libsdl2 libsdl2-ttf libsdl2-mixer libsdl2-image libsodium)
web_key="em-${em_version}-r${web_deps_rev}"
for p in "${WEB_DEP_PKGS[@]}"; do
  v="$(src_version "$p")"
  if [ -z "$v" ]; then
    echo "web: no Debian source package $p (tools/web_setup.sh adds the deb-src entry)" >&2
    return 1 2>/dev/null || exit 1
  fi
  web_key="$web_key+$p-$v"
done
web_key_hash="$(printf '%s' "$web_key" | sha256sum | cut -c1-16)"
LUDO_WEB_DEPS="$web_cache_root/deps-$web_key_hash"
export LUDO_WEB_DEPS

# Emscripten's own cache: the system libraries Debian ships prebuilt, linked
# in rather than copied, plus whatever emscripten builds on first use.
em_cache="$web_cache_root/em-cache-$(printf '%s' "$em_version" | tr -c 'A-Za-z0-9.\n' '_')"
EM_CONFIG="$web_cache_root/emscripten-config"
sys_config="$em_root/.emscripten"
mkdir -p "$web_cache_root"
# Under the cache's lock, so that two builds at once neither lay the cache
# out over each other nor write the config through one file.
(
  flock 9
  if [ ! -f "$em_cache/.ready" ]; then
    rm -rf "$em_cache"
    mkdir -p "$em_cache"
    if [ -d "$em_root/cache/sysroot" ]; then
      cp -al "$em_root/cache/sysroot" "$em_cache/sysroot" 2>/dev/null || cp -a "$em_root/cache/sysroot" "$em_cache/sysroot"
      [ -f "$em_root/cache/sysroot_install.stamp" ] && cp "$em_root/cache/sysroot_install.stamp" "$em_cache/"
    fi
    touch "$em_cache/.ready"
  fi
  {
    grep -vE '^(FROZEN_CACHE|CACHE)[[:space:]]*=' "$sys_config"
    echo "FROZEN_CACHE = False"
    echo "CACHE = '$em_cache'"
  } >"$EM_CONFIG.tmp"
  mv "$EM_CONFIG.tmp" "$EM_CONFIG"
) 9>"$web_cache_root/.env.lock"
export EM_CONFIG
# Emscripten's JavaScript optimiser needs acorn, which Debian installs here.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
