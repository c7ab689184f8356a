#!/usr/bin/env bash
# Installs what is missing, builds the effect and the command-line renderer,
# and renders the effect on the built-in test image.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target quenvale QuenvaleBlur
mkdir -p out
build/release/cli/quenvale render -o out/quenvale-demo.png --set Amount=120 --set Radius=160 "$@"
echo "Rendered out/quenvale-demo.png"
