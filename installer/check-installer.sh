#!/usr/bin/env bash
# check-installer.sh CMAKE BUILD_DIR INSTALLER
# Packs the 32-bit installer in its tree and checks that it is a 32-bit Windows program; the
# 32-bit tree's end-to-end cases then install it in a 32-bit prefix.
set -euo pipefail
cmake=$1; tree=$2; exe=$3
"$cmake" --build "$tree" --target installer >/dev/null
file_type=$(od -An -tx1 -j0 -N2 "$exe" | tr -d ' ')
[ "$file_type" = 4d5a ] || { echo "not an MZ executable: $exe" >&2; exit 1; }
pe=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$exe" | tr -d ' ')
[ "$machine" = 014c ] || { echo "installer machine $machine, expected 014c (i386)" >&2; exit 1; }
echo "32-bit installer packed: $exe ($(stat -c %s "$exe") bytes)"
