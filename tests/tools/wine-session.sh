#!/usr/bin/env bash
# wine-session.sh start|stop <dir> [win64|win32|wow64]
# One wine session per test run: a fresh private prefix, one Xvfb display and one persistent
# wineserver that every test of the run shares. 'stop' shuts all of it down and removes the prefix.
# win32 makes a 32-bit prefix run by Debian's 32-bit wine under qemu-i386 (scripts/setup.sh
# installs and registers it); its loader is diverted to wine32-loader, see there. wow64 makes a
# 64-bit prefix with its 32-bit side: only inside tests/tools/wow64-namespace.sh.
set -euo pipefail
WINESERVER=/usr/lib/wine/wineserver
cmd=${1:?start|stop}; dir=${2:?session dir}; arch=${3:-win64}
case "$arch" in
  win64) loader=/usr/lib/wine/wine64 ;;
  win32) loader=/usr/lib/wine/wine32-loader ;;
  wow64) loader=/usr/lib/wine/wine64
    [ -x /usr/lib/wine/wine ] || { echo "wow64 needs tests/tools/wow64-namespace.sh around it" >&2; exit 2; } ;;
  *) echo "unknown wine architecture $arch" >&2; exit 2 ;;
esac
mkdir -p "$dir"; dir=$(cd "$dir" && pwd)

stop() {
  [ -f "$dir/env" ] || return 0
  # shellcheck disable=SC1091
  . "$dir/env"
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
  # The server leaves its socket folder behind in /tmp, named after the prefix's device and inode.
  if [ -d "$WINEPREFIX" ]; then
    local id d
    id=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
    for d in /tmp/wine-*/"$id" /tmp/.wine-"$(id -u)"/"$id"; do
      [ -d "$d" ] || continue
      rm -rf "$d"
      rmdir "$(dirname "$d")" 2>/dev/null || true
    done
  fi
  if [ -f "$dir/xvfb.pid" ]; then kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true; fi
  rm -rf "$dir/prefix" "$dir/env" "$dir/xvfb.pid" "$dir/display"
}

case "$cmd" in
  stop) stop; exit 0 ;;
  start)
    stop
    command -v Xvfb >/dev/null || { echo "Xvfb missing: run scripts/setup.sh" >&2; exit 1; }
    [ -x "$loader" ] && [ -x "$WINESERVER" ] || { echo "$loader missing: run scripts/setup.sh" >&2; exit 1; }
    if [ "$arch" != win64 ] && ! grep -qsx enabled /proc/sys/fs/binfmt_misc/lanternis-i386; then
      echo "32-bit programs cannot start (qemu-i386 is not registered since the last boot): run scripts/setup.sh" >&2
      exit 1
    fi
    # -displayfd picks a free display number, so parallel runs never collide.
    rm -f "$dir/display"
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" \
      </dev/null >"$dir/xvfb.log" 2>&1 &
    echo $! > "$dir/xvfb.pid"
    for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
    [ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; exit 1; }
    # The sound drivers are off: the device enumerator also lists audio devices, and wine's
    # drivers then wait for a sound server the machine does not have (about 12 s a call).
    cat > "$dir/env" <<ENV
export WINEPREFIX='$dir/prefix'
export WINEARCH=${arch/wow64/win64}
export LNT_WINE_LOADER=$loader
export WINELOADER=$loader
export DISPLAY=':$(head -n1 "$dir/display")'
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d;winepulse.drv,winealsa.drv,wineoss.drv=d'
export WINEDEBUG="\${LNT_WINEDEBUG:-fixme-all}"
ENV
    # shellcheck disable=SC1091
    . "$dir/env"
    mkdir -p "$WINEPREFIX"
    setsid "$WINESERVER" -p </dev/null >/dev/null 2>&1
    WINEDEBUG=-all "$loader" wineboot -i </dev/null >"$dir/wineboot.log" 2>&1 \
      || { echo "wineboot failed" >&2; cat "$dir/wineboot.log" >&2; exit 1; }
    echo "wine session ready: prefix $WINEPREFIX, display $DISPLAY"
    ;;
  *) echo "usage: $0 start|stop <dir>" >&2; exit 2 ;;
esac
