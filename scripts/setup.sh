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
  local triple=$1 dest="$PREFIX/$1"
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

# The shipped build is 32-bit. The kernel here refuses 32-bit Linux programs, so Debian's 32-bit
# wine runs under qemu's user-mode emulator. Bookworm's qemu 7.2 needs about a minute of CPU to
# start a single wine process; trixie's qemu 10 runs them about 3x slower than wine64, so its
# qemu-i386 is taken from trixie's package into a folder of our own, and trixie is never left
# among the package sources.
QEMU="$PREFIX/qemu/usr/bin/qemu-i386"
fetch_qemu() {
  [ -x "$QEMU" ] && return 0
  say "fetching qemu-i386 from trixie's qemu-user"
  local list=/etc/apt/sources.list.d/lanternis-trixie.list tmp
  tmp=$(mktemp -d)
  chown _apt "$tmp" 2>/dev/null || true  # apt downloads as its own user
  echo "deb http://deb.debian.org/debian trixie main" | as_root tee "$list" >/dev/null
  # Only trixie's index is read here: the other sources need no refresh for this.
  local opts=(-o Dir::Etc::sourcelist="$list" -o Dir::Etc::sourceparts=- -o APT::Get::List-Cleanup=0)
  if ! as_root apt-get update -qq "${opts[@]}" ||
     ! (cd "$tmp" && apt-get download -qq "${opts[@]}" qemu-user/trixie >/dev/null); then
    as_root rm -f "$list"; as_root rm -rf "$tmp"
    echo "could not download qemu-user from trixie" >&2; exit 1
  fi
  as_root rm -f "$list"
  as_root mkdir -p "$PREFIX/qemu"
  as_root dpkg-deb -x "$tmp"/qemu-user_*.deb "$tmp/x"
  as_root mkdir -p "$PREFIX/qemu/usr/bin"
  as_root cp "$tmp/x/usr/bin/qemu-i386" "$QEMU"
  as_root rm -rf "$tmp"
  "$QEMU" --version | head -n1 >&2
}

# wine32 beside wine64. Its loader is diverted out of wine64's way: with /usr/lib/wine/wine
# present every new 64-bit prefix also boots its 32-bit side under the emulator (about 13 s
# more); 32-bit prefixes start the diverted loader by its new name.
WINE32_LOADER=/usr/lib/wine/wine32-loader
install_wine32() {
  if ! dpkg-divert --list /usr/lib/wine/wine | grep -q "$WINE32_LOADER"; then
    as_root dpkg-divert --local --rename --divert "$WINE32_LOADER" --add /usr/lib/wine/wine >/dev/null
  fi
  dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed' && return 0
  say "installing wine32:i386"
  dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends wine32:i386 >/dev/null
}

# The kernel hands 32-bit ELF programs to qemu-i386 (F: the interpreter is opened now, so it
# also serves programs in other mount namespaces). The registration does not survive a reboot,
# which is why every run of this script checks it.
register_binfmt() {
  local dir=/proc/sys/fs/binfmt_misc entry=/proc/sys/fs/binfmt_misc/lanternis-i386
  [ -f "$dir/register" ] || as_root mount -t binfmt_misc binfmt_misc "$dir"
  if [ -f "$entry" ]; then
    grep -qx enabled "$entry" && grep -qx "interpreter $QEMU" "$entry" && grep -q '^flags: .*F' "$entry" && return 0
    echo -1 | as_root tee "$entry" >/dev/null
  fi
  # Another registration for i386 ELF (say, Debian's qemu-user-binfmt) would take precedence.
  local other
  for other in "$dir"/qemu-i386 "$dir"/qemu-i486; do
    [ -f "$other" ] && echo -1 | as_root tee "$other" >/dev/null
  done
  say "registering qemu-i386 for 32-bit programs"
  printf '%s' ":lanternis-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$QEMU:F" \
    | as_root tee "$dir/register" >/dev/null
}

as_root mkdir -p "$PREFIX"
build_jpeg i686-w64-mingw32
build_jpeg x86_64-w64-mingw32
build_gtest x86_64-w64-mingw32
build_gtest i686-w64-mingw32
fetch_qemu
install_wine32
register_binfmt
say "ready (dependencies in $PREFIX)"
