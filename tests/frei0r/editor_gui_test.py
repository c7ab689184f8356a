#!/usr/bin/env python3
"""Starts Kdenlive or Shotcut from Debian under Xvfb with the project's
description of the frei0r plug-in, saves a screenshot as a test artefact and
checks the editor's log: it must name no problem with the description, and
Shotcut must list the filter.

usage: editor_gui_test.py kdenlive|shotcut PLUGIN_DIR SOURCE_DIR WORK_DIR
Exits 77 (skipped) only when the editor, Xvfb or the screenshot tools are not
installed.
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import time
from xml.sax.saxutils import escape

SKIP = 77
START_SECONDS = 40  # until the main window shows
SETTLE_SECONDS = 6  # after it shows, before the screenshot


def socket_owners(number):
    """The process ids serving display `number`'s local sockets."""
    pids = []
    for address in (f"\0/tmp/.X11-unix/X{number}", f"/tmp/.X11-unix/X{number}"):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            try:
                s.connect(address)
            except OSError:
                continue
            creds = s.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
            pids.append(struct.unpack("3i", creds)[0])
    return pids


def _xvfb_once(work, screen):
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen,
                             "-nolisten", "tcp"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(work, "xvfb.log"), "a"))
    os.close(write)
    number = b""
    with os.fdopen(read, "rb") as f:
        while not number.endswith(b"\n"):
            c = f.read(1)
            if not c:
                break
            number += c
    number = number.decode().strip()
    if not number.isdigit():
        stop(xvfb)
        return None, None
    # Two servers started together may both be handed one free display: the
    # loser exits, and its clients would talk to the winner. The display is
    # ours only when every socket a client tries (the abstract one first, as
    # libxcb does, then the file) is served by our process.
    owners = socket_owners(number) if xvfb.poll() is None else []
    if not owners or any(pid != xvfb.pid for pid in owners):
        stop(xvfb)
        return None, None
    return xvfb, ":" + number


def start_xvfb(work, screen="1280x800x24"):
    """An Xvfb server on a display it picks itself and checked to be its own;
    returns (process, display), or (None, None) when none starts."""
    for attempt in range(5):
        xvfb, display = _xvfb_once(work, screen)
        if xvfb is not None:
            return xvfb, display
        time.sleep(0.5 * (attempt + 1))
    return None, None


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def wait_for_window(env, pattern, seconds, visible=False):
    """The ids of the windows whose name matches `pattern`, once one shows;
    empty after `seconds`. xdotool's own --sync fails at once with BadWindow
    when a window (a splash screen) closes while it walks the tree: each
    failed look is taken as "not yet"."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            r = subprocess.run(["xdotool", "search"] + (["--onlyvisible"] if visible else []) +
                               ["--name", pattern], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
            if r.returncode == 0 and r.stdout.split():
                return [w.decode() for w in r.stdout.split()]
        except subprocess.TimeoutExpired:
            pass
        if time.monotonic() >= deadline:
            return []
        time.sleep(0.5)


def private_home(work):
    home = os.path.join(work, "home")
    for d in ("", ".config", ".local/share", "run", "tmp"):
        os.makedirs(os.path.join(home, d), exist_ok=True)
    os.chmod(os.path.join(home, "run"), 0o700)
    return home


def kdenlive_setup(work, source, home):
    effects = os.path.join(home, ".local/share/kdenlive/effects")
    os.makedirs(effects, exist_ok=True)
    shutil.copy(os.path.join(source, "frei0r/kdenlive/frei0r_quenvale_blur.xml"), effects)
    # Kdenlive needs a session bus.
    # The main window's title names the new project; the splash screen's does not.
    return ["dbus-run-session", "kdenlive"], "Untitled"


def shotcut_setup(work, source, home):
    """Shotcut reads filters only from <its program folder>/../share/shotcut/qml:
    a copy of the program in a tree whose filter folder holds ours beside
    Debian's."""
    root = os.path.join(work, "usr")
    os.makedirs(os.path.join(root, "bin"))
    program = os.path.join(root, "bin", "shotcut")
    shutil.copy("/usr/bin/shotcut", program)
    share = os.path.join(root, "share", "shotcut")
    filters = os.path.join(share, "qml", "filters")
    os.makedirs(filters)
    for entry in os.listdir("/usr/share/shotcut"):
        if entry != "qml":
            os.symlink(os.path.join("/usr/share/shotcut", entry), os.path.join(share, entry))
    for entry in os.listdir("/usr/share/shotcut/qml"):
        if entry != "filters":
            os.symlink(os.path.join("/usr/share/shotcut/qml", entry),
                       os.path.join(share, "qml", entry))
    # Debian's filters, not an installed copy of ours, which the build's
    # own replaces.
    for entry in os.listdir("/usr/share/shotcut/qml/filters"):
        if entry == "quenvale_blur":
            continue
        os.symlink(os.path.join("/usr/share/shotcut/qml/filters", entry),
                   os.path.join(filters, entry))
    shutil.copytree(os.path.join(source, "frei0r/shotcut/quenvale_blur"),
                    os.path.join(filters, "quenvale_blur"))
    # A clip carrying the filter, so that its panel loads once the Filters
    # tab shows.
    card = os.path.join(work, "card.png")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=s=320x180,format=rgba", "-frames:v", "1", card], check=True,
                   timeout=60)
    clip = os.path.join(work, "clip.mlt")
    with open(clip, "w") as f:
        f.write(f"""<?xml version="1.0" encoding="utf-8"?>
<mlt LC_NUMERIC="C" version="7.12.0">
 <producer id="producer0" in="0" out="49">
  <property name="length">50</property>
  <property name="resource">{escape(card)}</property>
  <property name="mlt_service">qimage</property>
  <filter id="filter0">
   <property name="mlt_service">frei0r.quenvale_blur</property>
   <property name="shotcut:filter">quenvale_blur</property>
   <property name="Amount">0.3</property>
   <property name="Type">Cellular</property>
  </filter>
 </producer>
</mlt>
""")
    return [program, clip], "Shotcut"


def main():
    editor, plugin_dir, source, work = sys.argv[1:5]
    needed = [editor, "Xvfb", "xdotool", "import"] + (["dbus-run-session"]
                                                      if editor == "kdenlive" else [])
    missing = [p for p in needed if shutil.which(p) is None]
    if missing:
        print(f"not installed: {', '.join(missing)}: skipped")
        return SKIP
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    home = private_home(work)
    setup = kdenlive_setup if editor == "kdenlive" else shotcut_setup
    command, title = setup(work, source, home)

    xvfb, display = start_xvfb(work)
    if xvfb is None:
        print("Xvfb did not start: skipped")
        return SKIP
    env = dict(os.environ, DISPLAY=display, HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_RUNTIME_DIR=os.path.join(home, "run"), FREI0R_PATH=plugin_dir,
               # Kdenlive keeps its crash lock in the temporary folder.
               TMPDIR=os.path.join(home, "tmp"))
    env.pop("QT_QPA_PLATFORM", None)
    log_path = os.path.join(work, f"{editor}.log")
    shot = os.path.join(work, f"{editor}.png")
    log = open(log_path, "w")
    app = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT)
    shown = bool(wait_for_window(env, title, START_SECONDS))
    if shown:
        time.sleep(SETTLE_SECONDS)
        if editor == "kdenlive":
            # The Effects tab under the Project Bin of Kdenlive's first-run
            # layout at 1280x800, then its search field.
            for args in (["mousemove", "186", "433", "click", "1"],
                         ["mousemove", "200", "76", "click", "1"], ["type", "quenvale"]):
                subprocess.run(["xdotool"] + args, env=env, timeout=10)
                time.sleep(2)
        if editor == "shotcut":
            # The Filters tab under the Playlist dock of Shotcut's first-run
            # layout at 1280x800.
            subprocess.run(["xdotool", "mousemove", "103", "397", "click", "1"], env=env,
                           timeout=10)
            time.sleep(3)
        subprocess.run(["import", "-display", display, "-window", "root", shot], env=env,
                       timeout=30)
    started = app.poll() is None
    stop(app)
    stop(xvfb)
    log.close()
    text = open(log_path, errors="replace").read()
    print(f"log: {log_path}\nscreenshot: {shot if shown else '(none)'}")
    if not shown:
        if not started and "cannot connect to X server" in text:
            print(f"{editor} cannot start here: skipped")
            return SKIP
        print(f"{editor} showed no window within {START_SECONDS} s")
        return 1
    # A problem with the description names it: a file that does not parse,
    # the plug-in not found, a QML error in the filter folder.
    ours = [line for line in text.splitlines() if "quenvale" in line.lower()]
    problems = [line for line in ours
                if editor == "kdenlive" or "[Warning" in line or "rror" in line]
    for line in problems:
        print("problem:", line)
    ok = not problems
    if editor == "shotcut" and not any('added filter "Quenvale Blur"' in l for l in ours):
        print("Shotcut did not list the filter")
        ok = False
    print("the description loaded without warnings" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
