#!/usr/bin/env bash
# Builds the web libraries (zlib, libpng, FreeType, HarfBuzz, SDL2, SDL2_ttf,
# SDL2_mixer, SDL2_image, libsodium) with emscripten from Debian's source packages, once,
# into a cache folder keyed by their versions and emscripten's. Prints the
# folder. Later runs with the same versions only print it.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/web_env.sh
P="$LUDO_WEB_DEPS"
# One build of a cache at a time on the machine: another build waits here
# for it, then finds it complete.
exec {lock_fd}>"$P.lock"
if ! flock -n "$lock_fd"; then
  echo "web-deps: waiting for another build of $P" >&2
  flock "$lock_fd"
fi
if [ -f "$P/.complete" ]; then
  echo "$P"
  exit 0
fi
jobs="$(nproc 2>/dev/null || echo 2)"
# A shared machine: at most 8 jobs.
[ "$jobs" -le 8 ] || jobs=8
work="$P.work"
rm -rf "$work" "$P"
mkdir -p "$work/src" "$P"
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
log="$work/build.log"
echo "web-deps: building into $P (log: $log)" >&2

fetch() {  # fetch PKG -> prints the unpacked source folder
  local pkg="$1" d="$work/src/$1"
  mkdir -p "$d"
  # Newest first; a mirror may lack the newest (security) sources.
  local v
  for v in $(apt-cache showsrc "$pkg" 2>/dev/null | awk '/^Version:/{print $2}' | sort -Vr | uniq); do
    if (cd "$d" && apt-get source -q "$pkg=$v" >>"$log" 2>&1); then
      echo "$pkg $v" >>"$work/versions"
      find "$d" -mindepth 1 -maxdepth 1 -type d | head -1
      return 0
    fi
    rm -rf "${d:?}"/*
  done
  echo "web-deps: apt-get source $pkg failed (see $log)" >&2
  return 1
}

cm() {  # cm SRC BUILD [cmake args...]
  local s="$1" b="$2"
  shift 2
  emcmake cmake -S "$s" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$P" \
    -DCMAKE_PREFIX_PATH="$P" -DCMAKE_FIND_ROOT_PATH="$P" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POLICY_DEFAULT_CMP0074=NEW "$@" >>"$log.$(basename "$b")" 2>&1 &&
    cmake --build "$b" -j "$jobs" >>"$log.$(basename "$b")" 2>&1 &&
    cmake --install "$b" >>"$log.$(basename "$b")" 2>&1 || {
    echo "web-deps: $(basename "$b") failed; its log:" >&2
    tail -n 40 "$log.$(basename "$b")" >&2
    return 1
  }
}

declare -A SRC
for p in "${WEB_DEP_PKGS[@]}"; do
  SRC[$p]="$(fetch "$p")"
done

# SDL2's configure step alone takes minutes: it runs beside the others.
cm "${SRC[libsdl2]}" "$work/sdl2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF &
sdl_pid=$!

# libsodium, for the online dice: its minimal build (BLAKE2b's generichash,
# the random source and little else), no threads (the page has none), no
# assembly. Debian's source comes without a configure script, as its own
# build makes one with autoreconf; config.sub knows emscripten's triple.
(
  s="${SRC[libsodium]}" b="$work/sodium"
  (cd "$s" && autoreconf -fi) &&
    mkdir -p "$b" && cd "$b" &&
    emconfigure "$s/configure" --host=wasm32-unknown-emscripten --prefix="$P" --disable-shared --enable-minimal \
      --without-pthreads --disable-ssp --disable-asm --disable-pie CFLAGS=-O3 &&
    emmake make -j "$jobs" install
) >>"$log.sodium" 2>&1 &
sodium_pid=$!

# Debian's zlib source lacks the files its CMake wants on Windows: compiled directly.
(
  cd "${SRC[zlib]}"
  objs=()
  for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
    uncompr zutil; do
    emcc -O2 -DHAVE_UNISTD_H -DZ_HAVE_UNISTD_H -c "$c.c" -o "$work/z-$c.o" || exit 1
    objs+=("$work/z-$c.o")
  done
  mkdir -p "$P/lib" "$P/include"
  emar rcs "$P/lib/libz.a" "${objs[@]}" || exit 1
  cp zlib.h zconf.h "$P/include/" || exit 1
) >>"$log.zlib" 2>&1 || { echo "web-deps: zlib failed (see $log.zlib)" >&2; exit 1; }
cm "${SRC[libpng1.6]}" "$work/png" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DZLIB_ROOT="$P" -DZLIB_LIBRARY="$P/lib/libz.a" -DZLIB_INCLUDE_DIR="$P/include"
cm "${SRC[freetype]}" "$work/freetype" -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_HARFBUZZ=ON \
  -DFT_DISABLE_PNG=ON -DFT_REQUIRE_ZLIB=ON -DZLIB_LIBRARY="$P/lib/libz.a" -DZLIB_INCLUDE_DIR="$P/include"

# HarfBuzz shapes right-to-left and joined scripts for SDL2_ttf.
ft=(-DFREETYPE_LIBRARY="$P/lib/libfreetype.a" -DFREETYPE_INCLUDE_DIRS="$P/include/freetype2"
    -DFREETYPE_INCLUDE_DIR_ft2build="$P/include/freetype2" -DFREETYPE_INCLUDE_DIR_freetype2="$P/include/freetype2")
cm "${SRC[harfbuzz]}" "$work/harfbuzz" "${ft[@]}" -DHB_HAVE_FREETYPE=ON -DHB_BUILD_SUBSET=OFF -DHB_HAVE_GLIB=OFF \
  -DHB_HAVE_GOBJECT=OFF -DHB_HAVE_ICU=OFF -DHB_HAVE_GRAPHITE2=OFF -DHB_BUILD_UTILS=OFF -DHB_BUILD_TESTS=OFF

wait "$sdl_pid"
wait "$sodium_pid" || { echo "web-deps: libsodium failed; its log:" >&2; tail -n 40 "$log.sodium" >&2; exit 1; }

common_sdl=(-DSDL2_DIR="$P/lib/cmake/SDL2")
cm "${SRC[libsdl2-ttf]}" "$work/ttf" "${common_sdl[@]}" -DSDL2TTF_VENDORED=OFF -DSDL2TTF_HARFBUZZ=ON \
  -DSDL2TTF_SAMPLES=OFF "${ft[@]}" -Dharfbuzz_LIBRARY="$P/lib/libharfbuzz.a" \
  -Dharfbuzz_INCLUDE_PATH="$P/include/harfbuzz" &
ttf_pid=$!
cm "${SRC[libsdl2-mixer]}" "$work/mixer" "${common_sdl[@]}" -DSDL2MIXER_VENDORED=OFF -DSDL2MIXER_SAMPLES=OFF \
  -DSDL2MIXER_CMD=OFF -DSDL2MIXER_FLAC=OFF -DSDL2MIXER_MOD=OFF -DSDL2MIXER_MP3=OFF -DSDL2MIXER_MIDI=OFF \
  -DSDL2MIXER_OPUS=OFF -DSDL2MIXER_VORBIS=OFF -DSDL2MIXER_WAVE=ON &
mixer_pid=$!
cm "${SRC[libsdl2-image]}" "$work/image" "${common_sdl[@]}" -DSDL2IMAGE_VENDORED=OFF -DSDL2IMAGE_SAMPLES=OFF \
  -DSDL2IMAGE_BACKEND_STB=OFF -DSDL2IMAGE_PNG=ON -DSDL2IMAGE_JPG=OFF -DSDL2IMAGE_TIF=OFF -DSDL2IMAGE_WEBP=OFF \
  -DSDL2IMAGE_AVIF=OFF -DSDL2IMAGE_JXL=OFF -DSDL2IMAGE_BMP=ON -DSDL2IMAGE_GIF=OFF -DSDL2IMAGE_LBM=OFF \
  -DSDL2IMAGE_PCX=OFF -DSDL2IMAGE_PNM=OFF -DSDL2IMAGE_QOI=OFF -DSDL2IMAGE_SVG=OFF -DSDL2IMAGE_TGA=OFF \
  -DSDL2IMAGE_XCF=OFF -DSDL2IMAGE_XPM=OFF -DSDL2IMAGE_XV=OFF \
  -DPNG_LIBRARY="$P/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$P/include" \
  -DZLIB_LIBRARY="$P/lib/libz.a" -DZLIB_INCLUDE_DIR="$P/include" &
image_pid=$!
rc=0
wait "$ttf_pid" || rc=1
wait "$mixer_pid" || rc=1
wait "$image_pid" || rc=1
[ "$rc" -eq 0 ] || exit 1

{ printf '%s\n' "$web_key"; cat "$work/versions"; } >"$P/.complete"
rm -rf "$work"
echo "$P"
