#!/usr/bin/env bash
# wow64-namespace.sh COMMAND [ARGS...]
# Runs COMMAND in a mount namespace of its own in which the 32-bit wine loader is back at its
# usual place, /usr/lib/wine/wine. wine64 looks for it only there (beside itself); finding it,
# a 64-bit prefix sets up its 32-bit side (wine's classic WoW64 layout: SysWOW64, both registry
# views) and starts 32-bit programs with it, under qemu-i386. Everywhere else the loader stays
# diverted (scripts/setup.sh), so other wine64 prefixes skip that slow side.
set -uo pipefail
if [ "${1:-}" != --inside ]; then
  exec unshare --mount --propagation private "$0" --inside "$@"
fi
shift
[ -x /usr/lib/wine/wine32-loader ] || { echo "no 32-bit wine loader: run scripts/setup.sh" >&2; exit 1; }
dir=$(mktemp -d)
trap 'umount /usr/lib/wine 2>/dev/null; rm -rf "$dir"' EXIT
cp -a /usr/lib/wine/. "$dir/"
cp /usr/lib/wine/wine32-loader "$dir/wine"
mount --bind "$dir" /usr/lib/wine || exit 1
"$@"
