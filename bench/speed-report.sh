#!/usr/bin/env bash
# The speed report: one run on one machine, printed as Markdown tables.
#
#   bench/speed-report.sh OLD_MODULE [OLD_FREI0R] > report.md
#
# OLD_MODULE is an older build of the effect module (QuenvaleBlur.so) and
# OLD_FREI0R of the frei0r plug-in (quenvale_blur.so) to set the built ones
# against; both are only loaded, never changed. The report holds:
#   - whole frames through the module, 1920x1080 and 480x270, every target the
#     processor runs against the old module and against `scalar`, on 1, 2 and
#     every core's thread (qb_bench_frames);
#   - the frei0r plug-in's f0r_update against the old plug-in (qb_bench_frei0r);
#   - one 1080p clip with sound through `quenvale render`, ffmpeg with the
#     frei0r filter and melt with it, at the same look and encoder settings:
#     wall and CPU time per frame, and their ratios to `quenvale render`.
# Run by hand on a quiet machine, not by CTest: it takes about ten minutes on
# 15 cores (586 s beside other work, load 6 to 24). The load average is
# printed with every section. Everything renders as a user's run would: the
# thread and target variables (QUENVALE_THREADS, QUENVALE_SIMD,
# OMP_NUM_THREADS) are cleared first.
#
# Environment: QB_BUILD (the bench preset's build folder, build/bench), QB_REPORT_ROUNDS
# (rounds of each comparison, 3), QB_REPORT_DEPTHS (all: every depth and mask
# only; 8bit: the 8-bit default and heavy frames only), QB_REPORT_SECONDS (the
# clip's length, 4 s at 30 fps), QB_REPORT_THREADS (the last thread count, the
# processors this process may use), QB_REPORT_PARTS (frames,frei0r,clips: the
# sections printed, all unless set).
set -euo pipefail
unset QUENVALE_THREADS QUENVALE_SIMD OMP_NUM_THREADS QB_BENCH_NO_SCALAR QB_BENCH_NEW QB_MODULE

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OLD_MODULE [OLD_FREI0R]" >&2
  exit 2
fi
old_module=$(realpath -e -- "$1")
old_frei0r=""
if [ $# -eq 2 ]; then old_frei0r=$(realpath -e -- "$2"); fi

here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -e -- "${QB_BUILD:-$here/build/bench}")
rounds=${QB_REPORT_ROUNDS:-3}
depths=${QB_REPORT_DEPTHS:-all}
seconds=${QB_REPORT_SECONDS:-4}
cores=${QB_REPORT_THREADS:-$(nproc)}
parts=,${QB_REPORT_PARTS:-frames,frei0r,clips},
part() { [[ $parts == *,$1,* ]]; }
for n in "$rounds" "$seconds" "$cores"; do
  case $n in ''|0*|*[!0-9]*)
    echo "$0: QB_REPORT_ROUNDS, QB_REPORT_SECONDS and QB_REPORT_THREADS take positive whole numbers" >&2
    exit 2 ;;
  esac
done

frames_bench=$build/bench/frames/qb_bench_frames
frei0r_bench=$build/bench/frames/qb_bench_frei0r
quenvale=$build/cli/quenvale
plugin_dir=$build/frei0r
for f in "$frames_bench" "$frei0r_bench" "$quenvale" "$plugin_dir/quenvale_blur.so"; do
  if [ ! -x "$f" ] && [ ! -f "$f" ]; then
    echo "$0: $f is missing: cmake --preset bench && cmake --build --preset bench" >&2
    exit 1
  fi
done
for p in ffmpeg ffprobe melt python3; do
  command -v "$p" >/dev/null || { echo "$0: $p is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qb-speed-report.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
started=$(date +%s)

load() { cut -d' ' -f1-3 /proc/loadavg; }
elapsed() { echo "$(( $(date +%s) - started )) s"; }

echo "# Speed report"
echo
echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo "- Processor: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1), $(nproc) usable processors; threads compared: 1, 2, $cores"
echo "- $("$quenvale" about 2>/dev/null | grep '^Render path:' || echo 'Render path: unknown')"
echo "- New: the build in $build; old module: $old_module${old_frei0r:+; old frei0r plug-in: $old_frei0r}"
echo "- Rounds: $rounds, alternating old and new; load average at the start: $(load)"
echo

# --- Whole frames through the module ---------------------------------------
if part frames; then
frames_out=$work/frames.md
bench_depths="" bench_looks=""
case $depths in
  all) ;;
  8bit) bench_depths=8-bit bench_looks=default,heavy ;;
  *) echo "$0: QB_REPORT_DEPTHS is all or 8bit" >&2; exit 2 ;;
esac
QB_BENCH_BASE=$old_module QB_BENCH_THREADS=1,2,$cores QB_BENCH_ROUNDS=$rounds \
  QB_BENCH_DEPTHS=$bench_depths QB_BENCH_LOOKS=$bench_looks QB_BENCH_SIZES= QB_BENCH_ONLY= \
  "$frames_bench" >"$frames_out"
frames_load=$(load)

python3 - "$frames_out" "$cores" <<'EOF'
import sys
path, cores = sys.argv[1], sys.argv[2]
against_old, against_scalar = [], []
for line in open(path):
    cells = [c.strip() for c in line.strip().strip('|').split('|')]
    if len(cells) == 11 and cells[0][:1].isdigit():
        against_old.append(cells)
    elif len(cells) == 8 and cells[0][:1].isdigit():
        against_scalar.append(cells)

def ratio(row, cpu_at, wall_at):
    # One thread: CPU time (steadier beside other work); more: wall time.
    return row[cpu_at] if row[4 if len(row) == 11 else 2] == "1" else row[wall_at]

threads = []
for r in against_old + against_scalar:
    t = r[4] if len(r) == 11 else r[2]
    if t not in threads:
        threads.append(t)
heading = " / ".join(threads)

if against_old:
    print("## Whole frames against the old module\n")
    print(f"Old time over new, {heading} threads (1 thread: CPU time; more: wall time); "
          "\"mask only\" is Radius 0, where only the mask runs.\n")
    sizes = list(dict.fromkeys(r[0] for r in against_old))
    looks = list(dict.fromkeys(r[3] for r in against_old))
    for size in sizes:
        print(f"| {size}: target, depth | " + " | ".join(l.replace('_', ' ') for l in looks) + " |")
        print("|---" * (len(looks) + 1) + "|")
        keys = list(dict.fromkeys((r[1], r[2]) for r in against_old if r[0] == size))
        for target, depth in keys:
            cells = []
            for look in looks:
                rows = [r for r in against_old if r[:4] == [size, target, depth, look]]
                cells.append(" / ".join(ratio(r, 7, 10) for r in rows) or "-")
            print(f"| {target}, {depth} | " + " | ".join(cells) + " |")
        print()

if against_scalar:
    print("## Whole frames against `scalar` (8-bit)\n")
    print("`scalar` time over the target's, the built module (1 thread: CPU time; more: wall time).\n")
    targets = list(dict.fromkeys(r[5] for r in against_scalar))
    print("| size, look | threads | scalar s | " + " | ".join(targets) + " |")
    print("|---" * (len(targets) + 3) + "|")
    groups = list(dict.fromkeys((r[0], r[1], r[2]) for r in against_scalar))
    for size, look, t in groups:
        rows = [r for r in against_scalar if (r[0], r[1], r[2]) == (size, look, t)]
        scalar = rows[0][3] if t == "1" else rows[0][4]
        by_target = {r[5]: ratio(r, 6, 7) for r in rows}
        print(f"| {size}, {look} | {t} | {scalar} | " +
              " | ".join(by_target.get(x, "-") for x in targets) + " |")
    print()
EOF
echo "Load average after the frames: $frames_load ($(elapsed) into the run)."
echo
fi

# --- The frei0r plug-in -----------------------------------------------------
if [ -n "$old_frei0r" ] && part frei0r; then
  echo "## The frei0r plug-in's f0r_update against the old plug-in"
  echo
  echo "Wall time, best of $(( rounds * 5 )) updates alternating with the old plug-in."
  echo
  QB_BENCH_BASE=$old_frei0r QB_BENCH_THREADS=1,2,$cores QB_BENCH_ROUNDS=$(( rounds * 5 )) \
    "$frei0r_bench"
  echo
  echo "Load average after the plug-in: $(load) ($(elapsed) into the run)."
  echo
fi

# --- Clip routes --------------------------------------------------------------
if part clips; then
# The clip, and its first second: the difference between the two runs of a
# route is its time for the frames after the first second, without the
# program's start and end.
make_clip() {
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$2" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$2" \
    -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "$1"
}
make_clip "$work/long.mp4" "$seconds"
make_clip "$work/short.mp4" 1

look_json=$work/look.json
"$quenvale" look --json >"$look_json"
ffmpeg_filter=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["ffmpeg"])' "$look_json")
mapfile -t melt_args < <(python3 -c 'import json,sys; print("\n".join(json.load(open(sys.argv[1]))["melt"]))' "$look_json")
export FREI0R_PATH=$plugin_dir

# The same encoder settings as `quenvale render` writes H.264 with: x264 at
# its medium preset, CRF 18, 4:2:0; the sound copied where the route can
# (melt decodes it and encodes it again).
routes=(quenvale ffmpeg melt melt_frames)
route_cmd() {
  local clip=$work/$2.mp4 out=$work/$1-$2-out.mp4
  rm -f -- "$out"
  case $1 in
    quenvale) printf '%s\0' "$quenvale" render "$clip" -o "$out" ;;
    ffmpeg) printf '%s\0' ffmpeg -nostdin -hide_banner -loglevel error -y -i "$clip" -vf "$ffmpeg_filter" \
      -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -c:a copy "$out" ;;
    melt) printf '%s\0' melt -quiet "$clip" "${melt_args[@]}" -consumer "avformat:$out" \
      vcodec=libx264 preset=medium crf=18 pix_fmt=yuv420p acodec=aac ab=128k ;;
    melt_frames) printf '%s\0' melt -quiet "$clip" "${melt_args[@]}" -consumer "avformat:$out" \
      vcodec=libx264 preset=medium crf=18 pix_fmt=yuv420p acodec=aac ab=128k real_time=-4 ;;
  esac
}
times_out=$work/routes.txt
: >"$times_out"
for ((r = 0; r < rounds; ++r)); do
  for route in "${routes[@]}"; do
    for length in long short; do
      mapfile -d '' -t cmd < <(route_cmd "$route" "$length")
      python3 - "$route" "$length" "${cmd[@]}" >>"$times_out" <<'EOF'
import os, subprocess, sys, tempfile, time
route, length, cmd = sys.argv[1], sys.argv[2], sys.argv[3:]
with tempfile.TemporaryFile() as log:
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        log.seek(0)
        sys.stderr.write(log.read().decode(errors="replace")[-4000:])
        sys.exit(f"{route} failed: {' '.join(cmd)}")
print(route, length, wall, usage.ru_utime + usage.ru_stime)
EOF
      frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
        -of csv=p=0 "$work/$route-$length-out.mp4")
      echo "$route $length frames $frames" >>"$times_out"
    done
  done
done
routes_load=$(load)

echo "## One 1080p clip with sound through each route"
echo
echo "ffmpeg's \`testsrc2\` and a sine, 1920x1080 at 30 fps, $seconds s, H.264 + AAC; the default look;"
echo "every route on every thread, writing H.264 (x264 \`medium\`, CRF 18, 4:2:0) into MP4."
echo "Best of $rounds interleaved rounds. CPU is user + system time of the whole process."
echo "\"Whole\" is the whole run over its frames, the program's start included; \"after 1 s\""
echo "is the run less the same route's run of the clip's first second, over the frames"
echo "after it: the rate a long clip settles at."
echo
python3 - "$times_out" <<'EOF'
import sys
best, frames = {}, {}
for line in open(sys.argv[1]):
    parts = line.split()
    route, length = parts[0], parts[1]
    if parts[2] == "frames":
        frames.setdefault((route, length), set()).add(int(parts[3]))
        continue
    wall, cpu = float(parts[2]), float(parts[3])
    b = best.setdefault((route, length), [wall, cpu])
    b[0], b[1] = min(b[0], wall), min(b[1], cpu)
names = {
    "quenvale": "`quenvale render clip.mp4 -o out.mp4`",
    "ffmpeg": "ffmpeg, `-vf` the frei0r filter `quenvale look` prints, `-c:a copy`",
    "melt": "melt, `-filter frei0r.quenvale_blur` as `quenvale look` prints it (AAC again)",
    "melt_frames": "the same melt line with `real_time=-4` (four frames in flight)",
}
routes = list(dict.fromkeys(r for r, _ in best))
n = {k: next(iter(f)) for k, f in frames.items()}
bad = [f"{r} ({l})" for (r, l), f in frames.items()
       if len(f) != 1 or next(iter(f)) != n[("quenvale", l)]]

def per_frame(route):
    (lw, lc), (sw, sc) = best[(route, "long")], best[(route, "short")]
    nl, ns = n[(route, "long")], n[(route, "short")]
    whole = (lw / nl, lc / nl)
    after = ((lw - sw) / (nl - ns), (lc - sc) / (nl - ns)) if nl > ns else (float("nan"),) * 2
    return whole, after

q_whole, q_after = per_frame("quenvale")
print("| route | frames | whole: wall ms a frame | CPU ms | after 1 s: wall ms a frame | CPU ms "
      "| whole: wall / quenvale | CPU / quenvale | after 1 s: wall / quenvale | CPU / quenvale |")
print("|---|---|---|---|---|---|---|---|---|---|")
for route in routes:
    whole, after = per_frame(route)
    print(f"| {names[route]} | {n[(route, 'long')]} | {whole[0] * 1e3:.1f} | {whole[1] * 1e3:.1f} | "
          f"{after[0] * 1e3:.1f} | {after[1] * 1e3:.1f} | {whole[0] / q_whole[0]:.2f}x | "
          f"{whole[1] / q_whole[1]:.2f}x | {after[0] / q_after[0]:.2f}x | {after[1] / q_after[1]:.2f}x |")
print()
if bad:
    print(f"**Frame counts differ from `quenvale render`'s: {', '.join(bad)}.**\n")
EOF
echo "Load average after the clips: $routes_load."
fi
echo "The whole run took $(elapsed)."
