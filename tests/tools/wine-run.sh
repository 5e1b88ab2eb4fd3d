#!/usr/bin/env bash
# wine-run.sh <session dir> <program.exe> [args...]
# Runs a Windows test program inside the run's wine session, with the session's loader (wine64,
# or the 32-bit one under qemu-i386). Wine's own chatter
# goes to a side file and is shown only when the program fails.
set -uo pipefail
dir=${1:?session dir}; shift
if [ ! -f "$dir/env" ]; then
  echo "no wine session in $dir: start it with tests/tools/wine-session.sh start $dir" >&2
  exit 1
fi
# shellcheck disable=SC1091
. "$dir/env"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"${LNT_WINE_LOADER:-/usr/lib/wine/wine64}" "$@" 2>"$log"
rc=$?
if [ $rc -ne 0 ]; then
  echo "---- $(basename "$1") exited with $rc; wine's messages follow ----" >&2
  tail -n 200 "$log" >&2
fi
exit $rc
