#!/bin/sh
# Runs a Windows test program under Wine, in a prefix of our own that is
# created once (under a lock, since CTest starts tests in parallel).
set -eu
: "${QB_WINEPREFIX:=${XDG_CACHE_HOME:-$HOME/.cache}/quenvale-wine}"
export WINEPREFIX="$QB_WINEPREFIX"
export WINEDEBUG=-all
WINE64=$(command -v wine64 || echo /usr/lib/wine/wine64)
mkdir -p "$(dirname "$WINEPREFIX")"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  flock "$WINEPREFIX.lock" sh -c '
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$0" wineboot.exe --init >/dev/null 2>&1 || true
      wineserver -w 2>/dev/null || /usr/lib/wine/wineserver -w 2>/dev/null || true
    fi' "$WINE64"
fi
exec "$WINE64" "$@"
