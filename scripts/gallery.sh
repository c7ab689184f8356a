#!/usr/bin/env bash
# Renders the gallery in docs/gallery/: one strip per control, each a row of
# small frames of the built-in test image (640x360, rendered as a 1/4 proxy,
# so 160x90 a frame) with the value printed on it, and a strip of frames of an
# animation. Transparent areas show as a grey checkerboard.
#
#   scripts/gallery.sh [OUTPUT_FOLDER]       (default docs/gallery)
#
# Uses the quenvale of build/release (built when missing; QUENVALE=path picks
# another) and oiiotool (Debian's openimageio-tools) with the DejaVu font,
# installed when missing. Takes a minute or two on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-docs/gallery}
quenvale=${QUENVALE:-build/release/cli/quenvale}
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

if ! command -v oiiotool >/dev/null || [ ! -f "$font" ]; then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  echo "gallery: installing openimageio-tools fonts-dejavu-core"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    openimageio-tools fonts-dejavu-core
fi
if [ ! -x "$quenvale" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target quenvale QuenvaleBlur
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# Every frame: the test image at 640x360 as a 1/4 proxy; lengths such as
# Amount and Radius are in pixels of the full 640x360 layer.
base=(--downsample 4 -q)
source=(--size 640x360)
oiiotool --pattern checker:width=8:height=8:color1=0.22,0.22,0.22,1:color2=0.32,0.32,0.32,1 \
  160x90 4 -o "$work/checker.png"
oiiotool --pattern checker:width=8:height=8:color1=0.75,0.75,0.75,1:color2=0.9,0.9,0.9,1 \
  160x90 4 -o "$work/light-checker.png"
backdrop="$work/checker.png"

# A transparent subject for Preserve: shapes and a word on nothing.
oiiotool --create 640x360 4 \
  --fill:color=0.95,0.55,0.10,1 220x130+70+60 \
  --fill:color=0.10,0.60,0.90,1 150x150+400+40 \
  --fill:color=0.85,0.15,0.35,1 120x70+300+200 \
  --text:x=90:y=330:size=96:color=1,1,1,1:font="$font" "MELT" \
  -o "$work/subject.png"

n=0
# tile LABEL [quenvale render options...]: renders one frame, lays it over the
# checkerboard and prints LABEL on it; appends its file to the current strip.
tile() {
  local label=$1
  shift
  n=$((n + 1))
  local raw="$work/raw$n.png" done="$work/tile$n.png"
  "$quenvale" render "${base[@]}" "${source[@]}" -o "$raw" "$@"
  oiiotool "$raw" --ch R,G,B,A "$backdrop" --over \
    --text:x=5:y=14:size=11:color=1,1,1,1:shadow=1:font="$font" "$label" \
    --ch R,G,B -d uint8 -o "$done"
  tiles+=("$done")
}

# strip NAME: writes the tiles gathered since the last strip side by side.
strip() {
  oiiotool "${tiles[@]}" --mosaic:pad=2 "${#tiles[@]}x1" -d uint8 -o "$out/$1.png"
  echo "gallery: $out/$1.png"
  tiles=()
}
tiles=()

tile "Original" --set Amount=0
tile "Amount 60" --set Amount=60
tile "Amount 150" --set Amount=150
tile "Amount 250" --set Amount=250
tile "Amount 600" --set Amount=600
strip amount

tile "Radius 100" --set Radius=100
tile "Radius 200" --set Radius=200
tile "Radius 350" --set Radius=350
tile "Radius 700" --set Radius=700
strip radius

tile "Falloff 0%" --set Radius=300 --set Falloff=0
tile "Falloff 50%" --set Radius=300 --set Falloff=50
tile "Falloff 80%" --set Radius=300 --set Falloff=80
tile "Falloff 100%" --set Radius=300 --set Falloff=100
strip falloff

tile "Aspect 100%" --set Radius=250 --set Aspect=100
tile "Aspect 300%, 0 deg" --set Radius=250 --set Aspect=300 --set Rotation=0
tile "Aspect 300%, 45 deg" --set Radius=250 --set Aspect=300 --set Rotation=45
tile "Aspect 300%, 90 deg" --set Radius=250 --set Aspect=300 --set Rotation=90
strip aspect-rotation

tile "Original" --set Amount=0
tile "Mode off" --set Mode=off
tile "Mode Inward" --set Mode=Inward
strip mode

# On a light backdrop, where dark fringes show.
source=(-i "$work/subject.png")
backdrop="$work/light-checker.png"
tile "Subject" --set Amount=0
tile "Preserve 0%" --set Amount=300 --set Preserve=0
tile "Preserve 50%" --set Amount=300 --set Preserve=50
tile "Preserve 100%" --set Amount=300 --set Preserve=100
strip preserve
source=(--size 640x360)
backdrop="$work/checker.png"

for type in Curl Simplex Turbulent Cellular Ridged; do
  tile "$type" --set Type=$type
done
strip type

for edge in Clamp Mirror Wrap Transparent; do
  tile "$edge" --set Edge=$edge --set Mode=Inward --set Amount=400 --set Radius=400
done
strip edge

tile "Strength 0%" --set Flow/Strength=0
tile "Strength 50%" --set Flow/Strength=50
tile "Strength 150%" --set Flow/Strength=150
tile "Strength 400%" --set Flow/Strength=400
strip flow-strength

tile "Scale 1" --set Scale=1
tile "Scale 3" --set Scale=3
tile "Scale 10" --set Scale=10
tile "Scale 40" --set Scale=40
strip scale

tile "Scatter 0%" --set Scatter=0
tile "Scatter 100%, Diff. 1" --set Scatter=100 --set Diffusion=1
tile "Scatter 100%, Diff. 16" --set Scatter=100 --set Diffusion=16
tile "Scatter 100%, Diff. 256" --set Scatter=100 --set Diffusion=256
strip scatter-diffusion

tile "Fade 0%" --set Amount=500 --set Fade=0
tile "Fade 50%" --set Amount=500 --set Fade=50
tile "Fade 80%" --set Amount=500 --set Fade=80
tile "Fade 100%" --set Amount=500 --set Fade=100
strip fade

tile "Wind 0%" --set Wind/Strength=0
tile "Wind 150%, 0 deg" --set Wind/Strength=150 --set Direction=0
tile "Wind 150%, 90 deg" --set Wind/Strength=150 --set Direction=90
tile "Wind 400%, 90 deg" --set Wind/Strength=400 --set Direction=90
strip wind

# The effect animates by itself: Speed 100 at 30 fps, one second apart.
"$quenvale" render "${base[@]}" "${source[@]}" --set Speed=100 --frames 0-90x30 -o "$work/anim.#.png"
for f in 0 30 60 90; do
  oiiotool "$work/anim.$(printf %04d $f).png" --ch R,G,B,A "$work/checker.png" --over \
    --text:x=5:y=14:size=11:color=1,1,1,1:shadow=1:font="$font" "Frame $f" \
    --ch R,G,B -d uint8 -o "$work/anim-tile$f.png"
  tiles+=("$work/anim-tile$f.png")
done
strip animation

du -ch "$out"/*.png | tail -1
