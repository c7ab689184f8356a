#!/usr/bin/env python3
"""The frei0r plug-in as the editors and hosts use it, against `quenvale render`
of the same frames, byte for byte:

  look        each string `quenvale look` prints, fed to its program (ffmpeg,
              melt, gst-launch-1.0 when installed)
  padded      ffmpeg's chain for widths that are not a multiple of 16, at 1080
  times       24 frames of H.264 clips and a looped still through ffmpeg, at the
              sizes where ffmpeg 5.1 hands no time and where it does, against
              quenvale render --frames 0-23 of the same decoded frames
  resolution  a 960x540 frame with Reference width 1920 against quenvale
              --downsample 2 of the 1920x1080 frame, and the sampling
              difference against the full render downscaled
  kdenlive    the Kdenlive description checked against the plug-in, its
              defaults through melt, and a Kdenlive-style project in melt
  shotcut     the Shotcut panel's defaults and a Shotcut-style project in melt

usage: editors_test.py CASE QUENVALE PLUGIN_DIR SOURCE_DIR WORK_DIR
Exits 77 (skipped) when a program the case needs is not installed.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from melt_run import ATTEMPTS, run_melt  # noqa: E402

SKIP = 77
W, H, FPS = 64, 48, 25


def run(cmd, env=None, check=True):
    r = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    if check and r.returncode != 0:
        sys.stderr.write(f"failed: {cmd}\n{r.stderr.decode(errors='replace')}\n")
        sys.exit(1)
    return r.stdout


def raw(png):
    return run(["ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgba", "-"])


def compare(got, want, what):
    if got == want:
        print(f"{what}: identical")
        return True
    diffs = sum(1 for a, b in zip(got, want) if a != b)
    print(f"{what}: {diffs} of {len(want)} bytes differ, sizes {len(got)} and {len(want)}")
    return False


class Case:
    def __init__(self, quenvale, plugin_dir, source, work):
        self.q, self.source, self.work = quenvale, source, work
        self.env = dict(os.environ, FREI0R_PATH=plugin_dir, QT_QPA_PLATFORM="offscreen",
                        GST_REGISTRY=os.path.join(work, "gst-registry.bin"),
                        GST_PLUGIN_FEATURE_RANK="")

    def path(self, name):
        return os.path.join(self.work, name)

    def clip(self, name, w, h, alpha=True):
        src = f"testsrc2=s={w}x{h}:r={FPS},format=rgba"
        if alpha:
            src += (",geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':"
                    "a='if(lt(X,W/2),255,clip((X-W/2)*8+Y-8,0,255))'")
        run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", src, "-frames:v", "1",
             self.path(name)])
        return self.path(name)

    def quenvale(self, inp, sets, extra=()):
        out = self.path("q.png")
        args = [self.q, "render", "-q", "-i", inp, "-o", out] + list(extra)
        for s in sets:
            args += ["--set", s]
        run(args)
        return raw(out)

    def look(self, sets, size=None):
        args = [self.q, "look", "--json", "--fps", str(FPS)] + (["--size", size] if size else [])
        for s in sets:
            args += ["--set", s]
        return json.loads(run(args))

    def profile(self, w, h):
        p = self.path(f"profile{w}x{h}")
        with open(p, "w") as f:
            f.write(f"description=test\nframe_rate_num={FPS}\nframe_rate_den=1\nwidth={w}\n"
                    f"height={h}\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                    f"display_aspect_num={w}\ndisplay_aspect_den={h}\ncolorspace=709\n")
        return p

    def melt_frame(self, args, frame, w=W, h=H):
        """Frame `frame` of a melt render, as RGBA bytes."""
        out = self.path("melt_%d.png")
        # melt now and then ends with success having written fewer frames
        # than its project holds (seen in the project renders, with the other
        # editor tests running beside them, never alone); the files it wrote
        # are named, and it runs again, so a frame that is truly missing still
        # fails.
        for attempt in range(1, ATTEMPTS + 1):
            for old in os.listdir(self.work):
                if old.startswith("melt_"):
                    os.remove(self.path(old))
            run_melt(["-silent", "-profile", self.profile(w, h)] + args, out, self.env)
            if os.path.exists(out % (frame + 1)) or attempt == ATTEMPTS:
                break
            wrote = sorted(f for f in os.listdir(self.work) if f.startswith("melt_"))
            print(f"melt wrote {wrote} but not frame {frame}, attempt {attempt} of {ATTEMPTS}")
        return raw(out % (frame + 1))


# A look away from the defaults, Center included, moving over time (Speed and
# Evolution), with every control whose slider does not start at 0 moved.
LOOK = ["Amount=300", "Radius=700", "Center=25%,75%", "Type=Cellular", "Edge=Wrap", "Mode=on",
        "Rotation=45", "Scale=7.5", "Flow/Strength=150", "Speed=40", "Evolution=30",
        "Detail=200", "Aspect=150", "Complexity=6", "Diffusion=100", "Scatter=50", "Fade=25",
        "Wind/Strength=500", "Direction=90", "Mix=75", "Seed=17"]
FRAMES = 3


def frames_of(data):
    size = W * H * 4
    return [data[i * size:(i + 1) * size] for i in range(len(data) // size)]


def case_look(c):
    """Frames 0-2 of a looped still through each printed string against
    quenvale render --frames 0-2 --fps 25: each host's time reaches the effect
    as quenvale's."""
    ok = True
    still = c.clip("still.png", W, H)
    strings = c.look(LOOK)
    out = c.path("q.#.png")
    run([c.q, "render", "-q", "-i", still, "-o", out, "--frames", f"0-{FRAMES - 1}", "--fps",
         str(FPS)] + sum((["--set", s] for s in LOOK), []))
    want = [raw(out.replace("#", f"{i:04d}")) for i in range(FRAMES)]
    if want[0] == want[1]:
        print("the look does not move between frames")
        ok = False

    def each(got, what):
        got = frames_of(got) if isinstance(got, bytes) else got
        if len(got) != FRAMES:
            print(f"{what}: {len(got)} frames")
            return False
        return all([compare(g, w, f"{what}, frame {i}") for i, (g, w) in
                    enumerate(zip(got, want))])

    ok &= each(run(["ffmpeg", "-v", "error", "-loop", "1", "-framerate", str(FPS), "-i", still,
                    "-frames:v", str(FRAMES), "-vf", strings["ffmpeg"], "-f", "rawvideo",
                    "-pix_fmt", "rgba", "-"], env=c.env), "ffmpeg filter string")
    ok &= each([c.melt_frame([still, "in=0", f"out={FRAMES - 1}"] + strings["melt"], i)
                for i in range(FRAMES)], "melt arguments")
    # The preset round-trips to the same render.
    preset = c.path("look.json")
    with open(preset, "w") as f:
        json.dump(strings["preset"], f)
    again = c.path("again.png")
    run([c.q, "render", "-q", "-i", still, "-o", again, "--preset", preset, "--frame", "2",
         "--fps", str(FPS)])
    ok &= compare(raw(again), want[2], "preset")
    # Values across the slider spans find a fraction that maps back exactly
    # (look refuses a look it cannot give exactly).
    for good in (["Scale=0.1", "Aspect=10", "Amount=0.1", "Falloff=33.3", "Detail=16",
                  "Rotation=359.99", "Speed=0.001", "Seed=9999.5", "Center=33.3%,66.7%",
                  "Wind/Strength=123.456"],
                 ["Scale=99.9", "Aspect=399.9", "Amount=999.9", "Detail=256", "Rotation=0.01",
                  "Direction=12.345"]):
        r = subprocess.run([c.q, "look"] + sum((["--set", g] for g in good), []),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if r.returncode != 0:
            print(f"look {good}: exit {r.returncode}, {r.stderr.decode().strip()}")
            ok = False
    # What the plug-in cannot take is refused, naming the value.
    for bad in ("Amount=2000", "Rotation=-90", "Center=960,540"):
        r = subprocess.run([c.q, "look", "--set", bad], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
        if r.returncode != 2 or bad.split("=")[0] not in r.stderr.decode():
            print(f"look --set {bad}: exit {r.returncode}, {r.stderr.decode().strip()}")
            ok = False
    if shutil.which("gst-launch-1.0") is None:
        print("gst-launch-1.0 is not installed: the GStreamer element is not run")
        return ok
    out = c.path("gst.raw")
    pipeline = (f"filesrc location={still} ! pngdec ! imagefreeze num-buffers={FRAMES} ! "
                f"video/x-raw,framerate={FPS}/1 ! videoconvert ! video/x-raw,format=RGBA ! "
                f"{strings['gstreamer']} ! video/x-raw,format=RGBA ! filesink location={out}")
    run(["gst-launch-1.0", "-q"] + pipeline.split(" "), env=c.env)
    with open(out, "rb") as f:
        ok &= each(f.read(), "GStreamer element")
    return ok


def case_padded(c):
    # A row of 1080 RGBA pixels is not a multiple of 64 bytes.
    still = c.clip("wide.png", 1080, 24)
    sets = ["Amount=60", "Radius=300", "Type=Turbulent"]
    want = c.quenvale(still, sets)
    strings = c.look(sets, "1080x24")
    chain = strings["ffmpeg_padded"]
    assert chain.startswith("pad=ceil(iw/16)*16"), chain
    got = run(["ffmpeg", "-v", "error", "-i", still, "-vf", chain, "-f", "rawvideo", "-pix_fmt",
               "rgba", "-"], env=c.env)
    ok = compare(got, want, "ffmpeg at width 1080 through " + chain[:40] + "...")
    # The printed look has one ffmpeg line: the one that works at the size
    # given; without a size, a line says which widths need one.
    for size, line in (("1080x24", chain), ("1088x24", strings["ffmpeg"]), (None, None)):
        text = run([c.q, "look", "--fps", str(FPS)] + (["--size", size] if size else []) +
                   sum((["--set", s] for s in sets), [])).decode()
        lines = [t for t in text.splitlines() if "-vf " in t]
        if len(lines) != 1 or (line is not None and not lines[0].endswith(f"-vf '{line}'")):
            print(f"look --size {size}: ffmpeg lines {lines}")
            ok = False
        if size is None and "--size" not in text:
            print("look without --size says nothing of the widths that need it")
            ok = False
    return ok


# Frame sizes and sources through ffmpeg. Debian 12's ffmpeg hands frei0r the
# time of its "no value" (the same for every frame) on the first group; the
# plug-in must then count frames at the rate `look --fps` printed.
TIMES = [("720x480", "h264"), ("720x576", "h264"), ("854x480", "h264"), ("1366x768", "h264"),
         ("400x400", "h264"), ("200x200", "h264"), ("144x80", "still"),
         # ffmpeg's times are right here: they must stay the host's.
         ("1920x1080", "h264"), ("640x360", "h264")]
TIME_LOOK = ["Amount=300", "Radius=400", "Speed=60", "Evolution=45", "Type=Turbulent"]
TIME_FRAMES = 24


def case_times(c):
    ok = True
    fell_back = []
    for size, kind in TIMES:
        w, h = map(int, size.split("x"))
        src = c.path(f"{size}.mp4" if kind == "h264" else f"{size}.png")
        if kind == "h264":
            run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=s={size}:r={FPS}",
                 "-frames:v", str(TIME_FRAMES), "-c:v", "libx264", "-pix_fmt", "yuv420p", src])
            inp = ["-i", src]
        else:
            src = c.clip(f"{size}.png", w, h)
            inp = ["-loop", "1", "-framerate", str(FPS), "-i", src]
        # quenvale renders the frames ffmpeg decodes, as ffmpeg hands them on.
        decoded = c.path(f"{size}_in.%04d.png")
        run(["ffmpeg", "-v", "error", "-y"] + inp + ["-frames:v", str(TIME_FRAMES), "-pix_fmt",
             "rgba", "-start_number", "0", decoded])
        out = c.path(f"{size}_q.#.png")
        run([c.q, "render", "-q", "-i", decoded.replace("%04d", "#"), "-o", out, "--frames",
             f"0-{TIME_FRAMES - 1}", "--fps", str(FPS)] + sum((["--set", s] for s in TIME_LOOK),
                                                              []))
        strings = c.look(TIME_LOOK, size)
        chain = strings.get("ffmpeg_padded", strings["ffmpeg"])
        r = subprocess.run(["ffmpeg", "-v", "error"] + inp + ["-frames:v", str(TIME_FRAMES),
                           "-vf", chain, "-f", "rawvideo", "-pix_fmt", "rgba", "-"], env=c.env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        said = r.stderr.decode(errors="replace").count("counting frames at")
        if r.returncode != 0 or said > 1:
            print(f"{size} {kind}: exit {r.returncode}, said {said} times that it counts\n"
                  f"{r.stderr.decode(errors='replace')}")
            ok = False
            continue
        if said:
            fell_back.append(size)
        n = w * h * 4
        got = [r.stdout[i * n:(i + 1) * n] for i in range(len(r.stdout) // n)]
        want = [raw(out.replace("#", f"{i:04d}")) for i in range(TIME_FRAMES)]
        differ = [i for i in range(TIME_FRAMES) if i >= len(got) or got[i] != want[i]]
        if want[0] == want[-1] or len(got) != TIME_FRAMES or differ:
            print(f"{size} {kind}: {len(got)} frames, frames {differ} differ from quenvale's")
            ok = False
        else:
            print(f"{size} {kind}: {TIME_FRAMES} frames identical"
                  f"{' (the plug-in counted frames)' if said else ''}")
    print(f"ffmpeg handed no time at {', '.join(fell_back) or 'no size'}")
    return ok


def mean_abs(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def case_resolution(c):
    ok = True
    sets = ["Amount=200", "Radius=600", "Flow/Strength=150"]
    # A full frame whose 2x2 blocks are equal: its proxy is the half frame exactly.
    half = c.clip("half.png", 960, 540, alpha=False)
    full = c.path("full.png")
    run(["ffmpeg", "-v", "error", "-y", "-i", half, "-vf", "scale=1920:1080:flags=neighbor",
         full])
    want = c.quenvale(full, sets, ["--downsample", "2"])
    strings = c.look(sets)

    def frei0r_at(reference):
        values = strings["ffmpeg"].split("|")
        values[23] = str(reference)  # Reference width
        return run(["ffmpeg", "-v", "error", "-i", half, "-vf", "|".join(values), "-f",
                    "rawvideo", "-pix_fmt", "rgba", "-"], env=c.env)

    scaled = frei0r_at(1920)
    ok &= compare(scaled, want, "960x540 at Reference width 1920 against --downsample 2")
    # The full render downscaled: the same look, sampled at twice the density.
    run([c.q, "render", "-q", "-i", full, "-o", c.path("full_out.png")] +
        sum((["--set", s] for s in sets), []))
    down = run(["ffmpeg", "-v", "error", "-i", c.path("full_out.png"), "-vf",
                "scale=960:540:flags=area", "-f", "rawvideo", "-pix_fmt", "rgba", "-"])
    with_ref, without = mean_abs(scaled, down), mean_abs(frei0r_at(0), down)
    print(f"mean absolute difference to the full render downscaled: {with_ref:.3f} levels "
          f"with Reference width 1920, {without:.3f} without")
    if not (with_ref < 2.0 and with_ref * 3 < without):
        print("the half-size render does not follow the full render")
        ok = False
    return ok


def kdenlive_params(source):
    tree = ET.parse(os.path.join(source, "frei0r", "kdenlive", "frei0r_quenvale_blur.xml"))
    return tree.getroot(), tree.getroot().findall("parameter")


# The effect's slider spans and defaults, as `quenvale params --json` gives them.
def effect_params(c):
    return {p["key"]: p for p in json.loads(run([c.q, "params", "--json"]))}


def case_kdenlive(c):
    ok = True
    root, params = kdenlive_params(c.source)
    assert root.get("tag") == "frei0r.quenvale_blur", root.get("tag")
    info = run(["melt", "-query", "filter=frei0r.quenvale_blur"], env=c.env).decode()
    names = set(re.findall(r"identifier: (.+)", info)) | set(re.findall(r"title: (.+)", info))
    effect = effect_params(c)
    defaults = {}
    # One slice: MLT's slices would each melt on their own.
    fixed = {p.get("name"): p.get("default") for p in params if p.get("type") == "fixed"}
    if fixed.get("threads") != "1" or fixed.get("Reference width") != "%width":
        print(f"fixed parameters {fixed}: threads must be 1, Reference width %width")
        ok = False
    for p in params:
        name, kind = p.get("name"), p.get("type")
        if name == "threads":
            continue
        if name not in names:
            print(f"{name}: no such parameter of the plug-in")
            ok = False
        defaults[name] = p.get("default")
        if kind != "animated":
            continue
        # Kdenlive shows value x factor and stores shown / factor; the
        # offset attribute is not honoured everywhere, so none is used.
        if p.get("offset") is not None:
            print(f"{name}: an offset, which Kdenlive 22.12 ignores")
            ok = False
        factor = float(p.get("factor", "1"))
        lo, hi = float(p.get("min")), float(p.get("max"))
        # The slider's top is the plug-in's 1.
        if hi / factor != 1.0:
            print(f"{name}: the slider's top maps to {hi / factor}, not 1")
            ok = False
        e = effect.get(name)
        if e is not None and "slider" in e:
            if abs(lo - e["slider"][0]) > 1e-6 or abs(hi - e["slider"][1]) > 1e-6:
                print(f"{name}: {lo} to {hi}, the effect's slider {e['slider']}")
                ok = False
            shown = float(p.get("default")) * factor
            if abs(shown - float(e["default"].rstrip("%"))) > 1e-9:
                print(f"{name}: Kdenlive shows {shown} at the default, the effect's is "
                      f"{e['default']}")
                ok = False
    # The defaults, set through melt as Kdenlive sets them, are the effect's own.
    still = c.clip("still.png", W, H)
    props = [f"{k}={str(W) if v == '%width' else v}" for k, v in defaults.items()]
    ok &= compare(c.melt_frame([still, "in=0", "out=0", "-filter", "frei0r.quenvale_blur"] +
                               props, 0), c.quenvale(still, [], ["--time", "0"]),
                  "Kdenlive defaults through melt")
    ok &= project(c, "kdenlive", still)
    return ok


def project(c, editor, still):
    """An editor's project file in melt: Amount keyframed from 0.25 to 0.5 over
    frames 0 to 4, Center moved, Type Cellular."""
    if editor == "kdenlive":
        extra = ('<property name="kdenlive_id">frei0r.quenvale_blur</property>\n'
                 '<property name="kdenlive:collapsed">0</property>\n')
    else:
        extra = '<property name="shotcut:filter">quenvale_blur</property>\n'
    doc = f"""<?xml version="1.0" encoding="utf-8"?>
<mlt LC_NUMERIC="C" version="7.12.0" producer="main_bin">
 <profile description="test" width="{W}" height="{H}" progressive="1" sample_aspect_num="1"
  sample_aspect_den="1" display_aspect_num="{W}" display_aspect_den="{H}" frame_rate_num="{FPS}"
  frame_rate_den="1" colorspace="709"/>
 <producer id="producer0" in="00:00:00.000" out="00:00:00.200">
  <property name="length">6</property>
  <property name="resource">{still}</property>
  <property name="mlt_service">qimage</property>
 </producer>
 <playlist id="playlist0">
  <entry producer="producer0" in="00:00:00.000" out="00:00:00.200">
   <filter id="filter0">
    <property name="mlt_service">frei0r.quenvale_blur</property>
    {extra}<property name="Amount">00:00:00.000=0.25;00:00:00.160=0.5</property>
    <property name="Center horizontal">0.25</property>
    <property name="Center vertical">0.625</property>
    <property name="Type">Cellular</property>
    <property name="Speed">0.25</property>
    <property name="Mode">1</property>
    <property name="Reference width">{W}</property>
    <property name="threads">1</property>
   </filter>
  </entry>
 </playlist>
 <tractor id="tractor0" in="00:00:00.000" out="00:00:00.200">
  <track producer="playlist0"/>
 </tractor>
</mlt>
"""
    path = c.path(f"{editor}.mlt")
    with open(path, "w") as f:
        f.write(doc)
    ok = True
    for frame, amount in ((0, 250), (2, 375), (4, 500)):
        want = c.quenvale(still, [f"Amount={amount}", "Center=25%,62.5%", "Type=Cellular",
                                  "Speed=50", "Mode=on"], ["--time", f"{frame}/{FPS}"])
        ok &= compare(c.melt_frame([path], frame), want, f"{editor} project, frame {frame}")
    return ok


def case_shotcut(c):
    ok = True
    ui = open(os.path.join(c.source, "frei0r", "shotcut", "quenvale_blur", "ui.qml")).read()
    for line in ("filter.set('threads', 1)", "filter.set('Reference width', profile.width)"):
        if line not in ui:
            print(f"the panel does not {line} on new filters")
            ok = False
    rows = re.findall(r"property: '([^']+)', label: [^,]+, low: ([^,]+), high: ([^,]+), "
                      r"fraction: ([^,]+),", ui)
    props = [f"{p}={f}" for p, lo, hi, f in rows] + ["Mode=0", "Edge=Mirror", "Type=Curl",
                                                     f"Reference width={W}", "threads=1"]
    # Every slider has a stopwatch: the Keyframes dock must have its row, its
    # curve spanning the slider's.
    meta = open(os.path.join(c.source, "frei0r", "shotcut", "quenvale_blur", "meta.qml")).read()
    curves = dict(re.findall(r"property: '([^']+)'\s+isCurve: true\s+minimum: ([^\s]+)", meta))
    for p, lo, hi, _ in rows:
        if p not in curves or float(curves[p]) != float(lo) / float(hi):
            print(f"{p}: the Keyframes dock has {curves.get(p, 'no row')}, the slider starts "
                  f"at {float(lo) / float(hi)}")
            ok = False
    still = c.clip("still.png", W, H)
    ok &= compare(c.melt_frame([still, "in=0", "out=0", "-filter", "frei0r.quenvale_blur"] +
                               props, 0), c.quenvale(still, [], ["--time", "0"]),
                  "Shotcut panel defaults through melt")
    ok &= project(c, "shotcut", still)
    return ok


CASES = {"look": case_look, "padded": case_padded, "times": case_times,
         "resolution": case_resolution,
         "kdenlive": case_kdenlive, "shotcut": case_shotcut}


def main():
    case, quenvale, plugin_dir, source, work = sys.argv[1:6]
    for program in ("ffmpeg", "melt"):
        if shutil.which(program) is None:
            print(f"{program} is not installed: skipped")
            return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    ok = CASES[case](Case(quenvale, plugin_dir, source, work))
    print("identical bytes" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
