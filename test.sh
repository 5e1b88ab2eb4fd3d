#!/usr/bin/env bash
# Runs every test: installs what is missing, builds all trees, then runs the native tests, the
# Windows tests under wine64, the checks of the 32- and 64-bit deliverables and the fuzzers.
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
if [ $status -eq 0 ]; then echo "[test] all tests passed"; else echo "[test] FAILED" >&2; fi
exit $status
