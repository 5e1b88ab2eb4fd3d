#!/usr/bin/env bash
# Installs everything the build and the tests need, from Debian's packages only.
# Idempotent: with everything in place it finishes in a few seconds.
set -euo pipefail

PREFIX="${LNT_DEPS:-/opt/lanternis-deps}"
STAMP_VERSION=3
PKGS=(
  cmake ninja-build make pkg-config python3 git
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  gcc-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64
  wine64 xvfb x11-apps imagemagick
  nasm ffmpeg nsis clang libclang-rt-14-dev llvm
  libturbojpeg0-dev libjpeg62-turbo-dev googletest libgtest-dev libbenchmark-dev
  dpkg-dev
)

say() { printf '[setup] %s\n' "$*" >&2; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The MinGW compilers must be the posix-thread variants (std::thread, std::mutex).
for t in i686-w64-mingw32 x86_64-w64-mingw32; do
  command -v "$t-g++-posix" >/dev/null || { echo "missing $t-g++-posix" >&2; exit 1; }
done

build_jpeg() {
  local triple=$1 dest="$PREFIX/$1"
  [ -f "$dest/.stamp-$STAMP_VERSION" ] && return 0
  say "building libjpeg-turbo for $triple"
  local src; src=$(ensure_jpeg_source)
  local bdir; bdir=$(mktemp -d)
  cat > "$bdir/toolchain.cmake" <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR $( [ "$triple" = i686-w64-mingw32 ] && echo X86 || echo AMD64 ))
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_RC_COMPILER $triple-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triple)
TC
  cmake -S "$src" -B "$bdir/b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$bdir/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dest" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=ON -DWITH_SIMD=ON -DWITH_JAVA=OFF -DREQUIRE_SIMD=ON >"$bdir/log" 2>&1 \
    || { cat "$bdir/log" >&2; exit 1; }
  cmake --build "$bdir/b" --target turbojpeg-static jpeg-static >>"$bdir/log" 2>&1 || { tail -50 "$bdir/log" >&2; exit 1; }
  mkdir -p "$dest/lib" "$dest/include"
  cp "$bdir/b/libturbojpeg.a" "$dest/lib/"
  cp "$src/turbojpeg.h" "$dest/include/"
  rm -rf "$bdir"
  touch "$dest/.stamp-$STAMP_VERSION"
}

ensure_jpeg_source() {
  local dir="$PREFIX/src"
  local found; found=$(ls -d "$dir"/libjpeg-turbo-*/ 2>/dev/null | head -n1 || true)
  if [ -z "$found" ]; then
    if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
      say "adding deb-src entries"
      if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        as_root sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
      else
        grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | as_root tee /etc/apt/sources.list.d/lanternis-src.list >/dev/null
      fi
      as_root apt-get update -qq
    fi
    mkdir -p "$dir"
    (cd "$dir" && apt-get source -qq libjpeg-turbo >/dev/null 2>&1) || { echo "apt-get source libjpeg-turbo failed" >&2; exit 1; }
    found=$(ls -d "$dir"/libjpeg-turbo-*/ | head -n1)
  fi
  echo "${found%/}"
}

build_gtest() {
  local triple=x86_64-w64-mingw32 dest="$PREFIX/x86_64-w64-mingw32"
  [ -f "$dest/.gtest-stamp-$STAMP_VERSION" ] && return 0
  say "building GoogleTest for $triple"
  local bdir; bdir=$(mktemp -d)
  cat > "$bdir/toolchain.cmake" <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER $triple-gcc-posix)
set(CMAKE_CXX_COMPILER $triple-g++-posix)
set(CMAKE_FIND_ROOT_PATH /usr/$triple)
TC
  cmake -S /usr/src/googletest -B "$bdir/b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$bdir/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dest" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF \
    -DCMAKE_CXX_FLAGS="-static" >"$bdir/log" 2>&1 || { cat "$bdir/log" >&2; exit 1; }
  cmake --build "$bdir/b" >>"$bdir/log" 2>&1 && cmake --install "$bdir/b" >>"$bdir/log" 2>&1 \
    || { tail -50 "$bdir/log" >&2; exit 1; }
  rm -rf "$bdir"
  touch "$dest/.gtest-stamp-$STAMP_VERSION"
}

as_root mkdir -p "$PREFIX"
build_jpeg i686-w64-mingw32
build_jpeg x86_64-w64-mingw32
build_gtest
say "ready (dependencies in $PREFIX)"
