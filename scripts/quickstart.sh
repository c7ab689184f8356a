#!/usr/bin/env bash
# Installs what is missing, builds what users run and what is installed with
# them (the effect module, the command-line renderer, the frei0r plug-in, the
# manual page and completion), renders the effect on the built-in test image
# and says where everything is. Every command it prints works from here.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target qb_installed
mkdir -p out
build/release/cli/quenvale render -o out/quenvale-demo.png --set Amount=120 --set Radius=160 "$@"
echo "Rendered out/quenvale-demo.png"
echo
echo "Built:"
echo "  renderer        $PWD/build/release/cli/quenvale"
echo "  effect module   $PWD/build/release/host/QuenvaleBlur.so"
echo "  frei0r plug-in  $PWD/build/release/frei0r/quenvale_blur.so"
echo
echo "To install (quenvale in bin/, its module in lib/quenvale-blur/, the frei0r"
echo "plug-in in lib/frei0r-1/), for example:"
echo "  cmake --install build/release --prefix ~/.local"
echo "then make sure ~/.local/bin is on PATH and, for ffmpeg and melt, link the"
echo "plug-in where they look:"
echo "  mkdir -p ~/.frei0r-1/lib && ln -sf ~/.local/lib/frei0r-1/quenvale_blur.so ~/.frei0r-1/lib/"
echo "Or a Debian package, installed under /usr where ffmpeg and melt look:"
echo "  (cd build/release && cpack -G DEB) && sudo apt install ./build/release/quenvale-blur_*.deb"
