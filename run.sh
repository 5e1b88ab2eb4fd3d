#!/usr/bin/env bash
# Builds everything and runs the main job: a camera stream through lnt.exe into the virtual camera,
# with the shipped 32-bit build (under qemu-i386); ./run.sh --64 runs the 64-bit build instead.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh win64 win32
if [ ! -x scripts/main-job.sh ]; then
  echo "the main job is not built yet: only the deliverables were built (build/win32, build/win64)" >&2
  exit 1
fi
exec scripts/main-job.sh "$@"
