"""melt rendering PNG frames, its own rare crashes told apart from the plug-in's.

The consumer renders every frame (real_time=-1), as an editor's export does:
melt's default drops frames when the machine is busy.

melt itself has been seen, rarely, to die of a signal or to stall before
exiting, once with nothing but its main thread left. A run that dies or
stalls leaves a core, and its backtrace is printed. With the plug-in on the
stack, or when every attempt fails, the test fails; otherwise melt is run
again. A render takes a second or two: a minute is a stall.
"""
import glob
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

PLUGIN = "quenvale_blur"
ATTEMPTS = 3


def _allow_core():
    _, hard = resource.getrlimit(resource.RLIMIT_CORE)
    resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


def _backtrace(core_dir):
    """Every thread's stack from the core left in `core_dir`, or None."""
    cores = glob.glob(os.path.join(core_dir, "core*"))
    gdb, melt = shutil.which("gdb"), shutil.which("melt")
    if not cores or gdb is None:
        return None
    r = subprocess.run([gdb, "-batch", "-nx", "-ex", "thread apply all bt", melt, cores[0]],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    return r.stdout.decode(errors="replace")


def run_melt(args, out, env, consumer=(), timeout=60):
    """Renders melt's `args` to the PNG file or pattern `out`, with the further
    consumer properties `consumer`; exits the test with 1 when melt fails."""
    args = list(args) + ["-consumer", f"avformat:{out}", "vcodec=png", "pix_fmt=rgba",
                         "real_time=-1"] + list(consumer)
    for attempt in range(1, ATTEMPTS + 1):
        # Paths in `args` are absolute: the working directory only keeps a core.
        with tempfile.TemporaryDirectory(prefix="melt-") as cwd:
            p = subprocess.Popen(["melt"] + args, cwd=cwd, env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 preexec_fn=_allow_core)
            stalled = False
            try:
                _, err = p.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                stalled = True
                p.send_signal(signal.SIGABRT)  # for a core of where it stalled
                _, err = p.communicate()
            if p.returncode == 0 and not stalled:
                return
            err = err.decode(errors="replace")
            if p.returncode > 0:
                sys.stderr.write(f"failed ({p.returncode}): melt {' '.join(args)}\n{err}\n")
                sys.exit(1)
            what = "stalled" if stalled else f"died of signal {-p.returncode}"
            print(f"melt {what}, attempt {attempt} of {ATTEMPTS}: melt {' '.join(args)}")
            print(err[-4000:])
            trace = _backtrace(cwd)
            if trace is None:
                print("no core to read: the plug-in cannot be ruled out")
            else:
                print("\n".join(line for line in trace.splitlines()
                                if line.startswith(("#", "Thread", "Program terminated"))))
            if trace is not None and PLUGIN in trace:
                print("the plug-in was on melt's stack")
                sys.exit(1)
    print(f"melt failed {ATTEMPTS} times")
    sys.exit(1)
