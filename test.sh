#!/usr/bin/env bash
# Runs every test: installs what is missing, builds all trees, then runs the native tests, the
# Windows tests of the 64-bit tree under wine64 and of the shipped 32-bit tree under 32-bit wine
# (qemu-i386), the installers and end-to-end cases of both, and the fuzzers.
# Extra arguments go to every ctest call (for example -R scanner).
set -uo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
bash scripts/setup.sh || exit 1
bash scripts/build.sh || exit 1

status=0
run() {  # tree, ctest args...
  local t=$1; shift
  echo "[test] $t"
  (cd "build/$t" && ctest --output-on-failure --no-tests=ignore "$@") || status=1
}
run native -j2 "$@"
run win64 -j2 "$@"
run win32 "$@"
run fuzz -j2 "$@"
# The 32-bit build's figures beside the 64-bit build's, as this run measured them.
python3 bench/figures/bits.py "$root"
if [ $status -eq 0 ]; then echo "[test] all tests passed"; else echo "[test] FAILED" >&2; fi
exit $status
