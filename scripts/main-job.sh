#!/usr/bin/env bash
# The main job, after run.sh has built both trees: installs the shipped 32-bit build (--64: the
# 64-bit build) into a private wine prefix, starts a camera (a numbered test camera on 127.0.0.1
# unless --host is given), starts lnt.exe and opens "Lanternis" like a video application.
# Results go to out/main-job/.
# Options: --64, --seconds S, --res 640x480|320x240, --out DIR, --host H --port P --model M.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec python3 "$root/tests/e2e/main_job.py" "$@"
