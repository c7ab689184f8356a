#!/usr/bin/env python3
"""What Shotcut's panel shows and stores, read back from Shotcut itself.

Shotcut (Debian's) starts under Xvfb with the project's filter folder beside
Debian's and a clip carrying the filter with stored values for the sliders
whose span does not start at 0. The Filters dock is floated and enlarged so
that every slider shows, and the panel is read from a screenshot by OCR (its
QML rows are not in the accessibility tree): every slider must show the value
stored (the effect's default where none is). Then values are typed into the
panel's number fields, the clip is saved with Ctrl+S, the panel must show
them, and the saved clip rendered by melt must give the bytes of `quenvale
render` with the typed values. Then keyframes, by the panel's stopwatches:
Amount's, Center X's and Radius's clicked at frame 0, values typed there
and at frame 4 (the playhead moved by typing into the player's time field),
Radius's stopwatch turned off at frame 2 (Shotcut asks: Yes) and Amount's
(No). The saved clip must hold the keyframes, Radius the value it had at
frame 2, the Keyframes dock must show Amount's and Center X's rows, and melt
must render frames 0, 2 and 4 as `quenvale render` with the values there.
Screenshots, OCR text, log and the saved clips stay in WORK_DIR.

usage: shotcut_panel_test.py QUENVALE PLUGIN_DIR SOURCE_DIR WORK_DIR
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
from editor_gui_test import (private_home, shotcut_setup, start_xvfb, stop,  # noqa: E402
                             wait_for_window)
from kdenlive_panel_test import read_panel, run, shows  # noqa: E402
from melt_run import run_melt  # noqa: E402

SKIP = 77
SCREEN = "1280x1200x24"
START_SECONDS = 60
W, H, FPS = 320, 180, 25
DOCK = (1000, 1100)  # the floated Filters dock, at 0,0
PANEL = (0, 280, 960, 560)  # its slider rows
COLUMNS = [(0, 112), (785, 125)]  # their labels and number fields
VALUE_X = 840  # the rows' number fields
THRESHOLD = 50  # grey level between the panel's text and its fields
# Stored in the clip (fractions of the slider's top) and what the panel must
# show for them; then typed into the panel.
STORED = {"Aspect": ("0.375", 150.0), "Detail": ("0.78125", 200.0),
          "Scale": ("0.075", 7.5), "Complexity": ("0.75", 6.0),
          "Diffusion": ("0.390625", 100.0), "Amount": ("0.3", 300.0)}
TYPED = {"Aspect": "250", "Detail": "64", "Scale": "12.5", "Complexity": "3",
         "Diffusion": "200", "Amount": "123"}
# Shotcut's first-run layout at this screen size, with the Filters dock
# floated at 0,0: the rows' stopwatches; the player's time field (under the
# dock, which is moved aside to reach it); the Keyframes dock's title
# (docked), then where it is floated and the column of its row names.
STOPWATCH_X = 944
TIME_FIELD = (684, 362)
KEYFRAMES_TITLE = (60, 427)
KEYFRAMES_DOCK = (0, 700, 900, 480)
KEYFRAMES_NAMES = (0, 760, 240, 420)
# Typed at frames 0 and 4 after the stopwatch: the values melt interpolates
# at frame 2 are exact (a + (b - a) / 2 of these fractions).
KEYED = {"Amount": ("250", "750"), "Center X": ("25", "75"), "Radius": ("500", "1000")}


def clip(work, card, path):
    props = "".join(f'   <property name="{k}">{v}</property>\n' for k, (v, _) in STORED.items())
    with open(path, "w") as f:
        f.write(f"""<?xml version="1.0" encoding="utf-8"?>
<mlt LC_NUMERIC="C" version="7.12.0">
 <producer id="producer0" in="0" out="49">
  <property name="length">50</property>
  <property name="resource">{escape(card)}</property>
  <property name="mlt_service">qimage</property>
  <filter id="filter0">
   <property name="mlt_service">frei0r.quenvale_blur</property>
   <property name="shotcut:filter">quenvale_blur</property>
{props}   <property name="Reference width">{W}</property>
   <property name="threads">1</property>
  </filter>
 </producer>
</mlt>
""")


def labels_of(ui_text):
    """{panel label: (frei0r name, decimals shown)} from the panel's slider table."""
    return {label: (prop, int(places)) for prop, label, places in
            re.findall(r"property: '([^']+)', label: qsTr\('([^']+)'\).*decimals: (\d+)",
                       ui_text)}


def xclick(xdo, x, y):
    xdo("mousemove", str(x), str(y), "click", "1")
    time.sleep(1)


def make_keyframes(xdo, env, work, dock, rows):
    """Clicks and types keyframes into the panel (rows: label -> y)."""

    def seek(frame):
        # The player's time field lies under the floated Filters dock.
        xdo("windowmove", dock, "1200", "0")
        time.sleep(1)
        xclick(xdo, *TIME_FIELD)
        xdo("key", "ctrl+a")
        xdo("type", str(frame))
        xdo("key", "Return")
        time.sleep(1)
        xdo("windowmove", dock, "0", "0")
        time.sleep(1)

    def type_into(label, text):
        xclick(xdo, VALUE_X, rows[label])
        xdo("key", "ctrl+a")
        xdo("type", text)
        xdo("key", "Return")
        time.sleep(1)

    def stopwatch_off(label, answer):
        xclick(xdo, STOPWATCH_X, rows[label])
        dialog = "^Confirm Removing Keyframes$"
        found = wait_for_window(env, dialog, 5, visible=True)
        if not found:
            print(f"{label}: turning its stopwatch off asked nothing")
            return False
        # No window manager here: the dialog's buttons are clicked where they
        # are, Yes then No along its bottom row.
        geometry = xdo("getwindowgeometry", "--shell", found[-1]).decode()
        g = dict(line.split("=") for line in geometry.split())
        x = int(g["X"]) + (258 if answer == "Yes" else 345)
        xclick(xdo, x, int(g["Y"]) + 81)
        if wait_for_window(env, dialog, 0, visible=True):
            print(f"{label}: the dialog did not take the click on {answer}")
            return False
        return True

    seek(0)
    for label, (first, _) in KEYED.items():
        xclick(xdo, STOPWATCH_X, rows[label])
        type_into(label, first)
    seek(4)
    for label, (_, last) in KEYED.items():
        type_into(label, last)
    seek(2)
    return stopwatch_off("Radius", "Yes") & stopwatch_off("Amount", "No")


def read_keyframes_dock(xdo, env, work, dock):
    """The Keyframes dock floated beside the panel: its rows' names by OCR."""
    xdo("windowmove", dock, "1200", "0")
    time.sleep(1)
    xdo("mousemove", *map(str, KEYFRAMES_TITLE), "click", "--repeat", "2", "--delay", "80", "1")
    time.sleep(2)
    found = wait_for_window(env, "^Keyframes$", 5)
    if not found:
        print("the Keyframes dock did not float")
        return False
    x, y, w, h = KEYFRAMES_DOCK
    xdo("windowmove", found[-1], str(x), str(y))
    xdo("windowsize", found[-1], str(w), str(h))
    time.sleep(3)
    read_panel(env, work, "keyframes_dock", KEYFRAMES_NAMES, None, THRESHOLD)
    text = open(os.path.join(work, "keyframes_dock.txt")).read()
    print(f"the Keyframes dock: {' / '.join(text.split())}")
    ok = True
    for name, shown in (("Amount", True), ("Center X", True), ("Radius", False)):
        if (name in text) != shown:
            print(f"the Keyframes dock {'lacks' if shown else 'still shows'} {name}'s row")
            ok = False
    return ok


def keyframes_of(text, fps):
    """{frame: value} of an MLT animation ("00:00:00.160=0.5;..."), or None for
    a plain value."""
    if "=" not in text:
        return None
    keys = {}
    for key in text.split(";"):
        when, value = key.split("=")
        h, m, sec = when.lstrip("~|!").split(":")
        keys[round((int(h) * 3600 + int(m) * 60 + float(sec)) * fps)] = float(value)
    return keys


def check_keyframed(quenvale, plugin_dir, work, card, profile, labels):
    ok = True
    tree = ET.parse(os.path.join(work, "keyframed.mlt"))
    root = tree.getroot()
    stored = {p.get("name"): p.text for p in root.iter("property")}
    prop_of = {label: labels[label][0] for label in KEYED}
    scale = {"Amount": 1000.0, "Center X": 100.0, "Radius": 2000.0}
    want = {"Amount": {0: 0.25, 4: 0.75}, "Center X": {0: 0.25, 4: 0.75}, "Radius": None}
    for label, keys in want.items():
        got = keyframes_of(stored.get(prop_of[label], ""), FPS)
        if got != keys:
            print(f"{label}: saved {stored.get(prop_of[label])!r}, wanted keyframes {keys}")
            ok = False
    # Turned off at frame 2, Radius keeps the value it had there.
    if stored.get(prop_of["Radius"]) is None or float(stored[prop_of["Radius"]]) != 0.375:
        print(f"Radius: saved {stored.get(prop_of['Radius'])!r} after its keyframes went, "
              "not frame 2's 0.375")
        ok = False
    print(f"keyframed: {', '.join(f'{k} {stored.get(v)}' for k, v in prop_of.items())}")
    for profile_element in root.findall("profile"):
        root.remove(profile_element)
    clip_path = os.path.join(work, "keyframed_card_size.mlt")
    tree.write(clip_path)
    out = os.path.join(work, "keyframed_melt.%d.png")
    run_melt(["-silent", "-profile", profile, clip_path, "in=0", "out=4"], out,
             dict(os.environ, FREI0R_PATH=plugin_dir))
    for frame, t in ((0, 0.0), (2, 0.5), (4, 1.0)):
        value = {label: (a + (b - a) * t) * scale[label]
                 for label, (a, b) in ((k, (v[0], v[4])) for k, v in want.items() if v)}
        sets = dict(TYPED, Amount=f"{value['Amount']:g}", Radius="750",
                    Center=f"{value['Center X']:g}%,50%")
        ref = os.path.join(work, f"keyframed_quenvale.{frame}.png")
        run([quenvale, "render", "-q", "-i", card, "-o", ref, "--time", f"{frame}/{FPS}"] +
            sum((["--set", f"{k}={v}"] for k, v in sets.items()), []))
        got = raw_rgba(out % (frame + 1))
        if got != raw_rgba(ref):
            print(f"keyframed clip, frame {frame}: melt differs from quenvale render {sets}")
            ok = False
        else:
            print(f"keyframed clip, frame {frame}: identical bytes")
    return ok


def raw_rgba(png):
    return run(["ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgba", "-"])


def main():
    quenvale, plugin_dir, source, work = sys.argv[1:5]
    needed = ["shotcut", "Xvfb", "xdotool", "import", "convert", "tesseract", "melt",
              "ffmpeg"]
    missing = [p for p in needed if shutil.which(p) is None]
    if missing:
        print(f"not installed: {', '.join(missing)}: skipped")
        return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    home = private_home(work)
    command, _ = shotcut_setup(work, source, home)
    card = os.path.join(work, "card.png")  # made by shotcut_setup, 320x180
    path = command[1]
    clip(work, card, path)

    ui = open(os.path.join(source, "frei0r/shotcut/quenvale_blur/ui.qml")).read()
    labels = labels_of(ui)
    effect = {p["key"]: p for p in json.loads(run([quenvale, "params", "--json"]))}
    want = {}
    for label, (prop, _) in labels.items():
        if prop in STORED:
            want[label] = STORED[prop][1]
        elif prop in effect:
            want[label] = float(effect[prop]["default"].rstrip("%"))
    want.update({"Center X": 50.0, "Center Y": 50.0})

    xvfb, display = start_xvfb(work, SCREEN)
    if xvfb is None:
        print("Xvfb did not start: skipped")
        return SKIP
    env = dict(os.environ, DISPLAY=display, HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_RUNTIME_DIR=os.path.join(home, "run"), FREI0R_PATH=plugin_dir)
    env.pop("QT_QPA_PLATFORM", None)
    log_path = os.path.join(work, "shotcut.log")
    log = open(log_path, "w")
    app = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT)
    ok = True

    def xdo(*args):
        return subprocess.run(["xdotool"] + list(args), env=env, timeout=30, check=True,
                              stdout=subprocess.PIPE).stdout

    try:
        if not wait_for_window(env, "Shotcut$", START_SECONDS):
            print(f"Shotcut showed no window within {START_SECONDS} s")
            return 1
        time.sleep(6)
        # The Filters tab of the first-run layout, then its dock floated (a
        # double-click on its title) and enlarged to hold every slider.
        xdo("mousemove", "103", "397", "click", "1")

        def wait_for(name, panel, columns, rows):
            # The QML panel draws in software here: it may take a while.
            for _ in range(20):
                seen = read_panel(env, work, name, panel, columns, THRESHOLD)
                if len(seen) >= rows:
                    break
                time.sleep(2)
            return seen

        # The docked panel shows its first rows once it has loaded.
        wait_for("panel_docked", (260, 200, 340, 170), [(260, 110), (540, 60)], 4)
        dock = None
        for _ in range(8):
            xdo("mousemove", "40", "93", "click", "--repeat", "2", "--delay", "80", "1")
            time.sleep(2)
            found = wait_for_window(env, "^Filters$", 0)
            if found:
                dock = found[0]
                break
        if dock is None:
            print("the Filters dock did not float")
            return 1
        xdo("windowmove", dock, "0", "0")
        xdo("windowsize", dock, str(DOCK[0]), str(DOCK[1]))
        shown = wait_for("panel_stored", PANEL, COLUMNS, len(want))
        for label, value in want.items():
            got = shown.get(label, (None, 0))[0]
            if not shows(got, value, labels[label][1]):
                print(f"{label}: the panel shows {got}, not {value}")
                ok = False
        print(f"the panel: {', '.join(f'{k} {v[0]}' for k, v in shown.items())}")

        for prop, text in TYPED.items():
            label = next(k for k, v in labels.items() if v[0] == prop)
            if label not in shown:
                print(f"{label}: no row on the panel to type into")
                ok = False
                continue
            xdo("mousemove", str(VALUE_X), str(shown[label][1]), "click", "1")
            time.sleep(0.5)
            xdo("key", "ctrl+a")
            xdo("type", text)
            xdo("key", "Return")
            time.sleep(1)
        xdo("key", "ctrl+s")
        time.sleep(4)
        shutil.copy(path, os.path.join(work, "saved.mlt"))
        typed = read_panel(env, work, "panel_typed", PANEL, COLUMNS, THRESHOLD)
        for prop, text in TYPED.items():
            label = next(k for k, v in labels.items() if v[0] == prop)
            got = typed.get(label, (None, 0))[0]
            if not shows(got, float(text), labels[label][1]):
                print(f"{label}: typed {text}, the panel shows {got}")
                ok = False
        if all(label in typed for label in KEYED):
            ok &= make_keyframes(xdo, env, work, dock, {k: v[1] for k, v in typed.items()})
            # Back in the panel (a row's label) from the dialog, then saved.
            xclick(xdo, 40, typed["Amount"][1])
            xdo("key", "ctrl+s")
            time.sleep(4)
            shutil.copy(path, os.path.join(work, "keyframed.mlt"))
            ok &= read_keyframes_dock(xdo, env, work, dock)
        else:
            print(f"no rows for {', '.join(KEYED)} on the panel")
            ok = False
    finally:
        stop(app)
        stop(xvfb)
        log.close()

    saved = os.path.join(work, "saved.mlt")
    tree = ET.parse(saved)
    stored = {p.get("name"): p.text for p in tree.getroot().iter("property")
              if p.get("name") in TYPED}
    # The clip at the card's own size: Shotcut writes its session's profile
    # (1920x1080 here) into what it saves.
    for profile_element in tree.getroot().findall("profile"):
        tree.getroot().remove(profile_element)
    saved = os.path.join(work, "saved_card_size.mlt")
    tree.write(saved)
    print(f"stored: {stored}")
    profile = os.path.join(work, "profile")
    with open(profile, "w") as f:
        f.write(f"description=test\nframe_rate_num={FPS}\nframe_rate_den=1\nwidth={W}\n"
                f"height={H}\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                f"display_aspect_num={W}\ndisplay_aspect_den={H}\ncolorspace=709\n")
    out = os.path.join(work, "melt.png")
    run_melt(["-silent", "-profile", profile, saved, "out=0"], out,
             dict(os.environ, FREI0R_PATH=plugin_dir))
    want_png = os.path.join(work, "quenvale.png")
    run([quenvale, "render", "-q", "-i", card, "-o", want_png, "--time", "0"] +
        sum((["--set", f"{k}={v}"] for k, v in TYPED.items()), []))

    def raw(png):
        return run(["ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgba",
                    "-"])

    if raw(out) == raw(want_png):
        print("the saved clip renders the typed values: identical bytes")
    else:
        print("the saved clip does not render the typed values")
        ok = False
    if os.path.exists(os.path.join(work, "keyframed.mlt")):
        ok &= check_keyframed(quenvale, plugin_dir, work, card, profile, labels)
    problems = [line for line in open(log_path, errors="replace").read().splitlines()
                if "quenvale" in line.lower() and ("[Warning" in line or "rror" in line)]
    for line in problems:
        print("problem:", line)
    ok &= not problems
    print("the panel shows and stores the values" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
