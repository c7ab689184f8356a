#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds the native and Windows
# targets, and runs the whole suite: natively (then the Debian package), under
# the sanitizers, and the Windows build under Wine, then runs each fuzz target
# briefly.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The cheapest check first: every tracked C++ source as .clang-format has it.
echo "==== format: clang-format --dry-run over the tracked sources"
git ls-files -z '*.cpp' '*.h' '*.inl' | xargs -0 clang-format --dry-run -Werror

run() {
  local preset=$1
  echo "==== $preset: configure, build, test"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
}

run release
# The Debian package from the release tree: installed, used and removed.
bash scripts/package-test.sh
run windows
run sanitize
# Last, a short run of every fuzz target over its seed corpus.
bash scripts/fuzz-short.sh
echo "==== all suites passed"
