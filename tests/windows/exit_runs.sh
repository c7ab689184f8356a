#!/bin/sh
# exit_runs.sh WINE_RUN PROGRAM KIND MODULE RUNS
# Runs `PROGRAM KIND exit MODULE` RUNS times under Wine beside a busy loop,
# each run bounded by a timeout; fails on any stall or failed run. One Wine
# server serves all runs.
set -u
wine_run=$1 program=$2 kind=$3 module=$4 runs=$5

: "${QB_WINEPREFIX:=${XDG_CACHE_HOME:-$HOME/.cache}/quenvale-wine}"
export QB_WINEPREFIX
# Creates the prefix if needed and starts the server, which then stays up
# between runs.
"$wine_run" "$program" >/dev/null 2>&1
WINEPREFIX=$QB_WINEPREFIX
export WINEPREFIX
server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
"$server" -p10 2>/dev/null || true

sh -c 'while :; do :; done' &
busy=$!
trap 'kill "$busy" 2>/dev/null' EXIT INT TERM

stalls=0 failures=0 i=0
start=$(date +%s)
while [ "$i" -lt "$runs" ]; do
  i=$((i + 1))
  timeout -k 5 20 "$wine_run" "$program" "$kind" exit "$module"
  rc=$?
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    stalls=$((stalls + 1))
    echo "run $i: stalled (no exit within 20 s)"
  elif [ "$rc" -ne 0 ]; then
    failures=$((failures + 1))
    echo "run $i: exit status $rc"
  fi
done
echo "$kind: $runs runs in $(($(date +%s) - start)) s, $stalls stalled, $failures failed"
[ "$stalls" -eq 0 ] && [ "$failures" -eq 0 ]
