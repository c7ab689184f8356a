#!/usr/bin/env python3
"""Renders small synthetic clips through the frei0r plug-in inside a real host
(ffmpeg's frei0r filter, or melt) and compares every frame, byte for byte,
with `quenvale render` of the same input frame at the same settings and time.

usage: host_clips_test.py ffmpeg|melt QUENVALE PLUGIN_DIR WORK_DIR
Exits 77 (skipped) when the host program is not installed.
"""
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from melt_run import run_melt  # noqa: E402

SKIP = 77
W, H, FPS, FRAMES = 64, 48, 25, 3


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


# One look in frei0r's terms: name -> value ([0, 1], a position, or an item).
# The effect's value for the same control, as `quenvale --set` takes it, is
# derived with the plug-in's own mapping: a fraction of the slider's top (no
# lower than its bottom), one turn, layer fraction.
SLIDERS = {  # name: (slider_min, slider_max, integer)
    "Amount": (0, 1000, False), "Radius": (0, 2000, False), "Falloff": (0, 100, False),
    "Aspect": (10, 400, False), "Preserve": (0, 100, False), "Detail": (16, 256, True),
    "Mix": (0, 100, False), "Flow/Strength": (0, 200, False), "Scale": (f32(0.1), 100, False),
    "Complexity": (1, 8, True), "Speed": (0, 200, False), "Seed": (0, 10000, False),
    "Scatter": (0, 100, False), "Diffusion": (1, 256, True), "Fade": (0, 100, False),
    "Wind/Strength": (0, 1000, False),
}
ANGLES = {"Rotation", "Evolution", "Direction"}
ORDER = ["Center", "Amount", "Radius", "Falloff", "Aspect", "Rotation", "Mode", "Preserve",
         "Detail", "Mix", "Edge", "Type", "Flow/Strength", "Scale", "Complexity", "Evolution",
         "Speed", "Seed", "Scatter", "Diffusion", "Fade", "Wind/Strength", "Direction"]
DEFAULTS = {"Center": (0.5, 0.5), "Amount": 0.25, "Radius": 0.25, "Falloff": 0.5,
            "Aspect": 100 / 400, "Rotation": 0.0, "Mode": 0.0, "Preserve": 0.5,
            "Detail": 128 / 256, "Mix": 1.0, "Edge": "Mirror", "Type": "Curl",
            "Flow/Strength": 0.5, "Scale": 3 / 100, "Complexity": 4 / 8, "Evolution": 0.0,
            "Speed": 0.0, "Seed": 0.0, "Scatter": 0.3, "Diffusion": 64 / 256, "Fade": 0.0,
            "Wind/Strength": 0.0, "Direction": 0.0}

LOOKS = {
    "defaults": {},
    "full": {"Center": (0.25, 0.75), "Amount": 0.125, "Radius": 0.375, "Aspect": 0.25,
             "Rotation": 0.125, "Mode": 1.0, "Preserve": 0.25, "Detail": 0.5, "Mix": 0.75,
             "Edge": "Wrap", "Type": "Cellular", "Flow/Strength": 0.75, "Scale": 0.25,
             "Evolution": 0.25, "Speed": 0.5, "Seed": 0.125, "Scatter": 0.5, "Fade": 0.25,
             "Wind/Strength": 0.5, "Direction": 0.125},
}


def effect_value(name, v):
    if name == "Center":
        return f"{v[0] * 100!r}%,{v[1] * 100!r}%"
    if name in ("Edge", "Type"):
        return v
    if name == "Mode":
        return "on" if v >= 0.5 else "off"
    if name in ANGLES:
        return repr(v * 360)
    lo, hi, integer = SLIDERS[name]
    x = max(lo, v * hi)
    return str(round(x)) if integer else repr(x)


def quenvale_sets(look):
    sets = []
    for name, v in look.items():
        sets += ["--set", f"{name}={effect_value(name, v)}"]
    return sets


def ffmpeg_params(look):
    full = dict(DEFAULTS, **look)
    out = []
    for name in ORDER:
        v = full[name]
        if name == "Center":
            out.append(f"{v[0]!r}/{v[1]!r}")
        elif name == "Mode":
            out.append("y" if v >= 0.5 else "n")
        elif isinstance(v, str):
            out.append(v)
        else:
            out.append(repr(v))
    # Reference width, Picture width, Center again as two doubles, and the
    # time unit: ffmpeg passes milliseconds.
    cx, cy = full["Center"]
    out += ["0", "0", repr(cx), repr(cy), "1000"]
    return "|".join(out)


def run(cmd, env=None):
    r = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.stderr.write(f"failed: {' '.join(cmd)}\n{r.stderr.decode(errors='replace')}\n")
        sys.exit(1)
    return r.stdout


def raw_rgba(png):
    return run(["ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgba", "-"])


def make_clip(work):
    """One sequence: FRAMES opaque frames, then FRAMES with straight alpha (a
    ramp across the right half, transparent pixels included)."""
    sources = [f"testsrc2=s={W}x{H}:r={FPS},format=rgba",
               f"testsrc2=s={W}x{H}:r={FPS},format=rgba,"
               "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(X,W/2),255,(X-W/2)*8+Y-8)'"]
    for k, src in enumerate(sources):
        run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", src, "-frames:v", str(FRAMES),
             "-start_number", str(k * FRAMES), os.path.join(work, "clip_%d.png")])
    return os.path.join(work, "clip_%d.png"), 2 * FRAMES


def compare(got, want, what):
    if got == want:
        return True
    diffs = [i for i in range(min(len(got), len(want))) if got[i] != want[i]]
    worst = max((abs(got[i] - want[i]) for i in diffs), default=0)
    print(f"{what}: {len(diffs)} of {len(want)} bytes differ (largest {worst}), "
          f"sizes {len(got)} and {len(want)}")
    return False


def test_ffmpeg(quenvale, env, work):
    ok = True
    size = W * H * 4
    clip, count = make_clip(work)
    for name, look in LOOKS.items():
        frames = run(["ffmpeg", "-v", "error", "-framerate", str(FPS), "-start_number", "0",
                      "-i", clip, "-vf", f"frei0r=quenvale_blur:{ffmpeg_params(look)}", "-f",
                      "rawvideo", "-pix_fmt", "rgba", "-"], env=env)
        # ffmpeg passes milliseconds; Time units 1000 makes them seconds.
        out = os.path.join(work, f"q_{name}_%d.png")
        run([quenvale, "render", "-i", clip, "-o", out, "--frames", f"0-{count - 1}", "--fps",
             str(FPS)] + quenvale_sets(look))
        want = run(["ffmpeg", "-v", "error", "-start_number", "0", "-i", out, "-f", "rawvideo",
                    "-pix_fmt", "rgba", "-"])
        if len(frames) != size * count or len(want) != size * count:
            print(f"{name}: {len(frames)} and {len(want)} bytes, not {size * count}")
            ok = False
            continue
        for n in range(count):
            kind = "opaque" if n < FRAMES else "alpha"
            ok &= compare(frames[n * size:(n + 1) * size], want[n * size:(n + 1) * size],
                          f"{name} look, {kind} frame {n}")
    return ok


def test_melt(quenvale, env, work):
    profile = os.path.join(work, "profile")
    with open(profile, "w") as f:
        f.write(f"description=test\nframe_rate_num={FPS}\nframe_rate_den=1\nwidth={W}\n"
                f"height={H}\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                f"display_aspect_num={W}\ndisplay_aspect_den={H}\ncolorspace=709\n")
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         f"testsrc2=s={W}x{H}:r={FPS},format=rgba,"
         "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(X,W/2),255,(X-W/2)*8+Y-8)'",
         "-frames:v", "1", os.path.join(work, "still.png")])
    # MLT sets positions only through its own property types: Center stays
    # at its default there.
    look = {k: v for k, v in LOOKS["full"].items() if k != "Center"}
    props = [f"{k}={'1' if k == 'Mode' else v}" for k, v in look.items()]
    position = 2
    out = os.path.join(work, "melt_%d.png")
    run_melt(["-silent", "-profile", profile, os.path.join(work, "still.png"), "in=0",
              f"out={position}", "-filter", "frei0r.quenvale_blur"] + props, out, env)
    got = raw_rgba(out % (position + 1))
    # melt hands the plug-in the position in seconds.
    q = os.path.join(work, "q_melt.png")
    run([quenvale, "render", "-i", os.path.join(work, "still.png"), "-o", q, "--time",
         f"{position}/{FPS}"] + quenvale_sets(look))
    want = raw_rgba(q)
    return compare(got, want, f"melt frame {position}")


def main():
    host, quenvale, plugin_dir, work = sys.argv[1:5]
    program = "ffmpeg" if host == "ffmpeg" else "melt"
    if shutil.which(program) is None or shutil.which("ffmpeg") is None:
        print(f"{program} is not installed: skipped")
        return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, FREI0R_PATH=plugin_dir, QT_QPA_PLATFORM="offscreen")
    ok = test_ffmpeg(quenvale, env, work) if host == "ffmpeg" else test_melt(quenvale, env, work)
    print("identical bytes" if ok else "frames differ")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
