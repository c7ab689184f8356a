#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target briefly over its seed
# corpus: SECONDS_EACH seconds each (default 20), one process and one job
# each. New inputs go to a scratch folder, so the checked-in corpora only
# change by hand. Any crash or broken contract fails the script; the input
# that caused it is left in build/fuzz/findings/.
#
# Long runs: SECONDS_EACH=3600 scripts/fuzz-short.sh (an hour each), or run
# one target by hand as this script does, without -max_total_time.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${SECONDS_EACH:-20}
build=${FUZZ_BUILD_DIR:-build/fuzz}

echo "==== fuzz: configure, build"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j2 --target qb_fuzz_render qb_fuzz_parsers qb_fuzz_image qb_fuzz_movie

# The sanitizer runtime is a shared library, loaded after libFuzzer's C++
# runtime: that order is harmless here, so its check is off. OpenImageIO
# leaks on some damaged files (fuzz/lsan.supp lists where); matching those
# needs whole stacks, which would slow the image target many times over, so
# that target runs without leak detection.
asan_options=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}:verify_asan_link_order=0
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp
mkdir -p "$build/findings"
for target in render parsers image movie; do
  echo "==== fuzz: $target for ${seconds} s"
  scratch="$build/corpus-$target"
  log="$build/fuzz-$target.log"
  mkdir -p "$scratch"
  status=0
  leaks=
  if [ "$target" = image ]; then leaks=:detect_leaks=0; fi
  ASAN_OPTIONS=$asan_options$leaks "$build/fuzz/qb_fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
    "$scratch" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  grep -E "^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units)" "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    echo "fuzz: $target failed (exit $status); the input is in $build/findings/"
    exit 1
  fi
done
echo "==== fuzz: no findings"
