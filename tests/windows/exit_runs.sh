#!/bin/sh
# exit_runs.sh WINE_RUN PROGRAM KIND MODULE RUNS
# Runs `PROGRAM KIND exit MODULE` RUNS times under Wine beside a busy loop,
# each run bounded by a timeout; fails on any stall or run that fails twice.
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

# One run; prints what went wrong and returns 0 (exited), 1 (failed) or 2
# (stalled).
run_once() {
  timeout -k 5 20 "$wine_run" "$program" "$kind" exit "$module"
  rc=$?
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    echo "$1: stalled (no exit within 20 s)"
    return 2
  elif [ "$rc" -ne 0 ]; then
    echo "$1: exit status $rc"
    return 1
  fi
  return 0
}

# Under load Wine now and then fails to start a program at all; a run that
# fails without stalling is tried once more, and counted as failed only when
# it fails again. Retries are reported and few are allowed; a stall is never
# retried.
start=$(date +%s)
while [ "$i" -lt "$runs" ]; do
  i=$((i + 1))
  run_once "run $i"
  outcome=$?
  if [ "$outcome" -eq 1 ]; then
    retries=$((retries + 1))
    run_once "run $i, second try"
    outcome=$?
  fi
  case $outcome in
    1) failures=$((failures + 1)) ;;
    2) stalls=$((stalls + 1)) ;;
  esac
done
echo "$kind: $runs runs in $(($(date +%s) - start)) s, $stalls stalled, $failures failed, $retries tried again"
[ "$stalls" -eq 0 ] && [ "$failures" -eq 0 ] && [ "$retries" -le 3 ]
