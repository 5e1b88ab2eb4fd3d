#!/usr/bin/env bash
# Builds everything and runs the main job: a camera stream through lnt.exe into the virtual camera.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh win32 win64
if [ ! -x scripts/main-job.sh ]; then
  echo "the main job is not built yet: only the deliverables were built (build/win32, build/win64)" >&2
  exit 1
fi
exec scripts/main-job.sh "$@"
