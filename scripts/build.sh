#!/usr/bin/env bash
# build.sh [tree...]   trees: native win64 win32 fuzz (default: all four)
# Configures (once) and builds each tree under build/<tree>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
trees=("$@"); [ ${#trees[@]} -gt 0 ] || trees=(native win64 win32 fuzz)
werror=${LNT_WERROR:-ON}

for t in "${trees[@]}"; do
  b="$root/build/$t"
  args=(-G Ninja -DLNT_WERROR="$werror")
  envs=()
  case "$t" in
    native) ;;
    win64) args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/x86_64-w64-mingw32.cmake") ;;
    win32) args+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" -DLNT_TESTS=ON) ;;
    fuzz) args+=(-DLNT_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
    *) echo "unknown tree $t" >&2; exit 2 ;;
  esac
  [ -n "${LNT_DEPS:-}" ] && args+=(-DLNT_DEPS="$LNT_DEPS")
  # A 32-bit tree configured before it had tests is configured again.
  if [ ! -f "$b/build.ninja" ] || { [ "$t" = win32 ] && grep -qs '^LNT_TESTS:BOOL=OFF' "$b/CMakeCache.txt"; }; then
    echo "[build] configuring $t"
    cmake -S "$root" -B "$b" "${args[@]}" >/dev/null
  fi
  echo "[build] building $t"
  cmake --build "$b"
  # The installer users get carries the 64-bit tree's LNTdx.dll too.
  if [ "$t" = win32 ] && [ -f "$root/build/win64/filter/LNTdx.dll" ]; then
    cmake --build "$b" --target installer
  fi
done
