#!/usr/bin/env bash
# build-installer.sh x86|amd64 OUTFILE VERSION LNT_EXE LNTDX_DLL [LNTDX64_DLL]
# Draws the placeholder pictures and packs one installer with makensis (Debian's nsis package).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
arch=${1:?x86|amd64}; out=${2:?outfile}; version=${3:?version}; lnt=${4:?lnt.exe}; dx=${5:?LNTdx.dll}
dx64=${6:-}
command -v makensis >/dev/null || { echo "makensis missing: run scripts/setup.sh" >&2; exit 1; }
for f in "$lnt" "$dx" ${dx64:+"$dx64"}; do
  [ -f "$f" ] || { echo "build-installer: $f does not exist (build it first)" >&2; exit 1; }
done
if [ "$arch" = x86 ] && [ -z "$dx64" ]; then
  echo "build-installer: the x86 installer also carries the 64-bit LNTdx.dll" >&2; exit 2
fi
out=$(realpath -m "$out")
mkdir -p "$(dirname "$out")"
pics="$(dirname "$out")/placeholders"
python3 "$here/make_placeholders.py" "$pics"
defs=(-DARCH="$arch" -DOUTFILE="$out.part" -DVERSION="$version" -DLNT_EXE="$(realpath "$lnt")"
      -DLNTDX="$(realpath "$dx")" -DPLACEHOLDERS="$pics")
[ -n "$dx64" ] && defs+=(-DLNTDX64="$(realpath "$dx64")")
log=$(mktemp)
trap 'rm -f "$log" "$out.part"' EXIT
if ! makensis -V2 -WX "${defs[@]}" "$here/lanternis.nsi" >"$log" 2>&1; then
  cat "$log" >&2; exit 1
fi
mv "$out.part" "$out"
echo "installer: $out"
