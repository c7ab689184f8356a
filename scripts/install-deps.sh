#!/usr/bin/env bash
# Installs whatever of the build and test dependencies is missing, from
# Debian's packages. Uses sudo when not run as root. With --check it installs
# nothing and exits 1 when something is missing.
set -euo pipefail
check=0
if [ "${1:-}" = "--check" ]; then check=1; fi

packages=(
  cmake ninja-build g++ make pkg-config ccache
  googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64
  libopenimageio-dev openimageio-tools libcli11-dev nlohmann-json3-dev zlib1g-dev
  clang-format python3
  clang libfuzzer-14-dev libclang-rt-14-dev libomp-dev
  qemu-user
  dpkg-dev file
  frei0r-plugins-dev ffmpeg melt
  kdenlive shotcut xvfb xdotool imagemagick dbus-daemon gstreamer1.0-tools gstreamer1.0-plugins-bad
  help2man lintian bash-completion tesseract-ocr tesseract-ocr-eng
  gstreamer1.0-plugins-good gstreamer1.0-plugins-base
  slurm-wlm munge
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libswresample-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi
if [ "$check" = 1 ]; then
  echo "install-deps: missing ${missing[*]}"
  exit 1
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
echo "install-deps: installing ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
