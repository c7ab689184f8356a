#!/usr/bin/env python3
"""What Kdenlive's panel shows and stores, read back from Kdenlive itself.

Kdenlive (Debian's) starts under Xvfb with the project's description and a
project holding a clip with the effect. The clip is selected, and the effect
panel's sliders are read from a screenshot by OCR (their rows are painted, not
exposed to the accessibility tree): every slider must show the effect's own
default (Amount the project's 300 px). Then values are typed into the panel
(double-click, type, Return), the project is saved with Ctrl+S, the panel must
show them, and the saved project rendered by melt must give the bytes of
`quenvale render` with the typed values. Kdenlive's log must name no problem
with the description. The screenshots, the OCR text, the log and the saved
project stay in WORK_DIR.

usage: kdenlive_panel_test.py QUENVALE PLUGIN_DIR SOURCE_DIR WORK_DIR
Exits 77 (skipped) only when a program it needs is not installed or Xvfb
cannot start.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_gui_test import private_home, start_xvfb, stop, wait_for_window  # noqa: E402
from melt_run import run_melt  # noqa: E402

SKIP = 77
SCREEN = (1280, 2400)  # tall enough for every slider of the panel at once
START_SECONDS = 60
W, H, FPS, LENGTH = 320, 180, 25, 100
# The panel's column, right of the timeline at this window size.
PANEL = (880, 600, 400, 900)  # x, y, width, height
ZOOM = 4
# Values typed into the panel: the sliders whose span does not start at 0,
# and one that does. Complexity (1 to 8) is left out: on its short slider the
# double-click moves the value and opens no editor under xdotool.
TYPED = {"Aspect": "150", "Detail": "200", "Scale": "7.5", "Diffusion": "100",
         "Amount": "420"}


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120, **kw).stdout


def project(work, card, path):
    """A Kdenlive project: one still on V1 carrying the effect, Amount 300."""
    card = escape(card)
    clip = (f'  <property name="length">{LENGTH}</property>\n'
            f'  <property name="eof">pause</property>\n'
            f'  <property name="resource">{card}</property>\n'
            f'  <property name="ttl">25</property>\n'
            f'  <property name="mlt_service">qimage</property>\n'
            f'  <property name="kdenlive:id">2</property>\n'
            f'  <property name="kdenlive:clip_type">5</property>\n')
    last = LENGTH - 1
    doc = f"""<?xml version="1.0" encoding="utf-8"?>
<mlt LC_NUMERIC="C" version="7.12.0" producer="main_bin" root="{escape(work)}">
 <profile description="test" width="{W}" height="{H}" progressive="1" sample_aspect_num="1"
  sample_aspect_den="1" display_aspect_num="16" display_aspect_den="9" frame_rate_num="{FPS}"
  frame_rate_den="1" colorspace="709"/>
 <producer id="producer0" in="0" out="{last}">
{clip} </producer>
 <playlist id="main_bin">
  <property name="kdenlive:docproperties.version">1.04</property>
  <property name="xml_retain">1</property>
  <entry producer="producer0" in="0" out="{last}"/>
 </playlist>
 <producer id="black_track" in="0" out="{last}">
  <property name="length">{LENGTH}</property>
  <property name="resource">black</property>
  <property name="mlt_service">color</property>
 </producer>
 <producer id="producer1" in="0" out="{last}">
{clip} </producer>
 <playlist id="playlist0">
  <entry producer="producer1" in="0" out="{last}">
   <property name="kdenlive:id">2</property>
   <filter id="filter0">
    <property name="mlt_service">frei0r.quenvale_blur</property>
    <property name="kdenlive_id">frei0r.quenvale_blur</property>
    <property name="Amount">0.3</property>
    <property name="Reference width">{W}</property>
    <property name="threads">1</property>
   </filter>
  </entry>
 </playlist>
 <playlist id="playlist1"/>
 <tractor id="tractor0" in="0" out="{last}">
  <track producer="playlist0" hide="audio"/>
  <track producer="playlist1" hide="audio"/>
 </tractor>
 <tractor id="maintractor" in="0" out="{last}" global_feed="1">
  <track producer="black_track"/>
  <track producer="tractor0"/>
 </tractor>
</mlt>
"""
    with open(path, "w") as f:
        f.write(doc)


def shows(text, value, decimals):
    """Whether a row's text is `value` as the panel writes it, with `decimals`
    places. The decimal point, OCR's weakest glyph, is left out: with the
    places fixed the digits alone tell the value; letter-for-digit slips
    (S for 5, O for 0) are mended."""
    if text is None:
        return False
    digits = re.sub(r"[^0-9]", "", text.translate(str.maketrans("SOoIl", "50011")))
    return digits == re.sub(r"[^0-9]", "", f"{value:.{decimals}f}")


def read_panel(env, work, name, panel=PANEL, columns=None, threshold=55):
    """{label: (value shown, row's y on screen)} from a screenshot of the panel
    (x, y, width, height on screen); `columns`, (x, width) pieces of it set
    side by side, leave out what lies between labels and values."""
    shot = os.path.join(work, f"{name}.png")
    run(["import", "-window", "root", shot], env=env)
    x, y, w, h = panel
    prepared = os.path.join(work, f"{name}_ocr.png")
    pieces = []
    for cx, cw in columns or [(x, w)]:
        pieces += ["(", "-clone", "0", "-crop", f"{cw}x{h}+{cx}+{y}", "+repage", ")"]
    # Light text on dark rows: grey, inverted, enlarged, thresholded.
    run(["convert", shot] + pieces + ["-delete", "0", "+append", "-colorspace", "Gray",
                                      "-negate", "-resize", f"{ZOOM * 100}%", "-threshold",
                                      f"{threshold}%", prepared])
    tsv = run(["tesseract", prepared, "-", "--psm", "6", "tsv"]).decode()
    lines = {}
    for row in tsv.splitlines()[1:]:
        f = row.split("\t")
        if len(f) < 12 or not f[11].strip():
            continue
        key = (f[2], f[3], f[4])  # block, paragraph, line
        lines.setdefault(key, []).append((int(f[6]), int(f[7]), int(f[9]), f[11]))
    rows = {}
    with open(os.path.join(work, f"{name}.txt"), "w") as out:
        for words in lines.values():
            words.sort()
            out.write(" ".join(t for *_, t in words) + "\n")
            # The value is the last word holding a digit (an editor's frame
            # may read as a stray bar after it).
            at = max((i for i, w in enumerate(words) if re.search(r"\d", w[3])), default=0)
            if at == 0:
                continue
            label = " ".join(t for *_, t in words[:at])
            value = words[at][3]
            top, height = words[0][1], words[0][2]
            rows[label] = (value, y + (top + height // 2) // ZOOM)
    return rows


def main():
    quenvale, plugin_dir, source, work = sys.argv[1:5]
    needed = ["kdenlive", "Xvfb", "xdotool", "import", "convert", "tesseract",
              "dbus-run-session", "melt", "ffmpeg"]
    missing = [p for p in needed if shutil.which(p) is None]
    if missing:
        print(f"not installed: {', '.join(missing)}: skipped")
        return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    home = private_home(work)
    effects = os.path.join(home, ".local/share/kdenlive/effects")
    os.makedirs(effects)
    description = os.path.join(source, "frei0r/kdenlive/frei0r_quenvale_blur.xml")
    shutil.copy(description, effects)
    card = os.path.join(work, "card.png")
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         f"testsrc2=s={W}x{H},format=rgba", "-frames:v", "1", card])
    path = os.path.join(work, "test.kdenlive")
    project(work, card, path)

    # What the panel should show: the effect's own defaults, by the labels
    # the description gives its parameters.
    effect = {p["key"]: p for p in json.loads(run([quenvale, "params", "--json"]))}
    labels, decimals = {}, {}
    for p in ET.parse(description).getroot().findall("parameter"):
        if p.get("type") == "animated":
            labels[p.find("name").text] = p.get("name")
            decimals[p.find("name").text] = int(p.get("decimals", "0"))
    want = {}
    for label, key in labels.items():
        if key in effect:
            want[label] = float(effect[key]["default"].rstrip("%"))
    want.update({"Center X": 50.0, "Center Y": 50.0, "Amount": 300.0})

    xvfb, display = start_xvfb(work, "x".join(map(str, SCREEN)) + "x24")
    if xvfb is None:
        print("Xvfb did not start: skipped")
        return SKIP
    env = dict(os.environ, DISPLAY=display, HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_RUNTIME_DIR=os.path.join(home, "run"), FREI0R_PATH=plugin_dir,
               TMPDIR=os.path.join(home, "tmp"))
    env.pop("QT_QPA_PLATFORM", None)
    log_path = os.path.join(work, "kdenlive.log")
    log = open(log_path, "w")
    app = subprocess.Popen(["dbus-run-session", "kdenlive", path], env=env, stdout=log,
                           stderr=subprocess.STDOUT)
    ok = True
    try:
        def xdo(*args):
            subprocess.run(["xdotool"] + list(args), env=env, timeout=30, check=True,
                           stdout=subprocess.PIPE)

        windows = wait_for_window(env, "^test / ", START_SECONDS)
        if not windows:
            print(f"Kdenlive showed no project window within {START_SECONDS} s")
            return 1
        window = windows[0]
        time.sleep(8)
        # The whole screen, so the panel holds every slider; then the clip
        # on V1 is selected and its effects fill the panel.
        xdo("windowsize", window, str(SCREEN[0]), str(SCREEN[1]))
        time.sleep(3)
        xdo("mousemove", "190", "590", "click", "1")
        time.sleep(4)
        shown = read_panel(env, work, "panel_defaults")
        for label, value in want.items():
            got = shown.get(label, (None, 0))[0]
            if not shows(got, value, decimals[label]):
                print(f"{label}: the panel shows {got}, not {value}")
                ok = False
        print(f"the panel at the defaults: {', '.join(f'{k} {shown[k][0]}' for k in shown)}")

        # Typed into the panel: double-click opens a row's value for editing.
        for name, text in TYPED.items():
            label = next(k for k, v in labels.items() if v == name)
            if label not in shown:
                print(f"{label}: no row on the panel to type into")
                ok = False
                continue
            row_y = shown[label][1]
            xdo("mousemove", str(PANEL[0] + PANEL[2] - 40), str(row_y), "click", "--repeat",
                "2", "--delay", "80", "1")
            time.sleep(1)
            xdo("key", "ctrl+a")
            xdo("type", text)
            xdo("key", "Return")
            time.sleep(1)
        xdo("key", "ctrl+s")
        time.sleep(4)
        typed = read_panel(env, work, "panel_typed")
        for name, text in TYPED.items():
            label = next(k for k, v in labels.items() if v == name)
            got = typed.get(label, (None, 0))[0]
            if not shows(got, float(text), decimals[label]):
                print(f"{label}: typed {text}, the panel shows {got}")
                ok = False
    finally:
        stop(app)
        stop(xvfb)
        log.close()

    # The saved project through melt against quenvale with the typed values.
    saved = os.path.join(work, "saved.kdenlive")
    shutil.copy(path, saved)
    stored = {}
    for prop in ET.parse(saved).getroot().iter("property"):
        if prop.get("name") in TYPED:
            stored[prop.get("name")] = prop.text
    print(f"stored: {stored}")
    out = os.path.join(work, "melt.png")
    melt_env = dict(os.environ, FREI0R_PATH=plugin_dir)
    run_melt(["-silent", saved, "out=0"], out, melt_env,
             consumer=["frame_rate_num=25", "frame_rate_den=1"])
    want_png = os.path.join(work, "quenvale.png")
    run([quenvale, "render", "-q", "-i", card, "-o", want_png, "--time", "0"] +
        sum((["--set", f"{k}={v}"] for k, v in TYPED.items()), []))

    def raw(png):
        return run(["ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgba",
                    "-"])

    if raw(out) == raw(want_png):
        print("the saved project renders the typed values: identical bytes")
    else:
        print("the saved project does not render the typed values")
        ok = False

    text = open(log_path, errors="replace").read()
    # Kdenlive logs every parameter it parses and sets; a problem says so.
    for line in text.splitlines():
        low = line.lower()
        if "quenvale" in low and re.search(r"error|warning|invalid|unknown|not found|cannot|fail",
                                           low):
            print("problem:", line)
            ok = False
    print("the panel shows and stores the values" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
