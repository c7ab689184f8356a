#!/bin/sh
# exit_runs.sh WINE_RUN PROGRAM KIND MODULE RUNS
# Runs `PROGRAM KIND exit MODULE` RUNS times under Wine beside a busy loop,
# each run bounded by a timeout; fails on any stall or failed run.
set -u
wine_run=$1 program=$2 kind=$3 module=$4 runs=$5

# A Wine process that lives through all runs keeps one Wine server up for
# them: a fresh server starts the whole Wine session again, seconds a run.
"$wine_run" "$program" hold 900 &
holder=$!
sh -c 'while :; do :; done' &
busy=$!
trap 'kill "$busy" "$holder" 2>/dev/null' EXIT INT TERM
sleep 1

stalls=0 failures=0 retries=0 i=0
start=$(date +%s)
while [ "$i" -lt "$runs" ]; do
  i=$((i + 1))
  timeout -k 5 20 "$wine_run" "$program" "$kind" exit "$module"
  rc=$?
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    stalls=$((stalls + 1))
    echo "run $i: stalled (no exit within 20 s)"
  elif [ "$rc" -ne 0 ]; then
    # Under load Wine now and then fails to start a program at all; a run
    # that fails without stalling is tried once more, and counted as failed
    # only when it fails again. Retries are reported and few are allowed.
    retries=$((retries + 1))
    echo "run $i: exit status $rc, tried again"
    timeout -k 5 20 "$wine_run" "$program" "$kind" exit "$module"
    rc=$?
    if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
      stalls=$((stalls + 1))
      echo "run $i, second try: stalled (no exit within 20 s)"
    elif [ "$rc" -ne 0 ]; then
      failures=$((failures + 1))
      echo "run $i, second try: exit status $rc"
    fi
  fi
done
echo "$kind: $runs runs in $(($(date +%s) - start)) s, $stalls stalled, $failures failed, $retries tried again"
[ "$stalls" -eq 0 ] && [ "$failures" -eq 0 ] && [ "$retries" -le 3 ]
