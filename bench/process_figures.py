"""What the benchmark scripts share: the collector started under a desktop,
and what they read of its process in /proc."""

import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
_baseline = None


def desktop_arguments(refreshes):
    """A desktop benchmark's arguments, BUILD-DIR [DESKTOP [REFRESHES]]:
    the build directory, the desktop (sway by default), the number of
    refreshes (`refreshes` by default) and the collector's executable."""
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-tests"))
    desktop = sys.argv[2] if len(sys.argv) > 2 else "sway"
    count = int(sys.argv[3]) if len(sys.argv) > 3 else refreshes
    return build, desktop, count, os.path.join(build, "PalvernCollector")


def linux_desktop(name, build):
    """One of the Linux desktops the tests start, with one window in front,
    its helpers from the build directory `build`: (the session, to close;
    its environment). `name`: sway, kwin, gnome or x11."""
    for variable, path in (("PALVERN_TEST_COMPOSITOR", "wayland/wayland_test_compositor"),
                           ("PALVERN_TEST_TOPLEVEL", "wayland/wayland_test_toplevel"),
                           ("PALVERN_TEST_ACTIVITY", "kwin/kwin_test_activity"),
                           ("PALVERN_TEST_WINDOW", "x11/x11_test_window")):
        os.environ.setdefault(variable, os.path.join(build, "tests", path))
    for suite in ("x11", "wayland", "kwin", "gnome"):
        if os.path.join(ROOT, "tests", suite) not in sys.path:
            sys.path.insert(0, os.path.join(ROOT, "tests", suite))
    if name == "sway":
        from wayland_e2e_test import Sway
        sway = Sway()
        sway.focus(sway.foot("alpha.term", "Alpha"))
        return sway, sway.env
    if name == "kwin":
        from kwin_e2e_test import KWin
        kwin = KWin()
        kwin.gtk("alpha.app", "Alpha")
        kwin.activate("Alpha")
        return kwin, kwin.env
    if name == "gnome":
        from gnome_e2e_test import GnomeShell
        shell = GnomeShell()
        shell.activate(shell.window("alpha.app", "Alpha window")[1])
        return shell, shell.env
    if name == "x11":
        from x11_e2e_test import XSession
        x = XSession()
        x.activate(x.xterm("Alpha window", "AlphaTerm"))
        return x, x.env
    raise SystemExit(f"no desktop {name!r}: sway, kwin, gnome or x11")


def baseline_program():
    """bench/idle_baseline.c (a program that only sleeps on a 5 s timerfd and
    writes a line), built once per run."""
    global _baseline
    if _baseline is None:
        folder = tempfile.mkdtemp(prefix="palvern-baseline-")
        atexit.register(shutil.rmtree, folder, True)
        _baseline = os.path.join(folder, "idle_baseline")
        subprocess.run(["cc", "-O2", "-o", _baseline, os.path.join(HERE, "idle_baseline.c")], check=True)
    return _baseline


def link_with_collector(build, source, binary):
    """`source` (a benchmark's own main) linked with the collector's libraries
    from the build directory `build`. The window systems' libraries are opened
    at run time: nothing more to link."""
    libraries = [os.path.join(build, path) for path in (
        "libcollector_core.a", "platform/linux/libplatform_linux.a", "platform/linux/libplatform_linux_desktop.a",
        "libplatform_window_accessibility.a", "libplatform_posix.a", "libplatform_text.a")]
    root = os.path.dirname(HERE)
    subprocess.run(["c++", "-std=c++20", "-O2", "-I", root, "-o", binary, source, *libraries, "-ldl", "-lpthread"],
                   check=True)
    return binary


def start(collector, env):
    """The collector running in `env`, its first line read; the process and
    that line."""
    proc = subprocess.Popen([collector], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    return proc, proc.stdout.readline()


def idle_figures(collector, env, seconds=30, settle=2.0):
    """Context switches of every thread over `seconds` idle, and the main
    thread's CPU time per refresh sample meanwhile, counted from `settle`
    seconds after the first line (by then the one-second idle notification
    has come); and the CPU time per refresh of bench/idle_baseline.c, run
    alongside over the same seconds with its timer half a period apart, which
    is what waking up at all costs on this machine at this time."""
    baseline, _ = start(baseline_program(), env)
    time.sleep(2.5)
    proc, _ = start(collector, env)
    time.sleep(settle)
    pids = (proc.pid, baseline.pid)
    before, cpu_before = context_switches(proc.pid), [cpu_ns(pid) for pid in pids]
    time.sleep(seconds)
    wakeups = context_switches(proc.pid) - before
    cpu, baseline_cpu = [(cpu_ns(pid) - was) / (seconds / 5) / 1e6 for pid, was in zip(pids, cpu_before)]
    for child in (proc, baseline):
        child.stdin.close()
        child.wait(timeout=10)
    return wakeups, cpu, baseline_cpu


def context_switches(pid):
    """Voluntary and involuntary context switches of every thread."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as status:
            for line in status:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def cpu_ns(pid):
    """CPU time of the main thread, which makes the samples."""
    with open(f"/proc/{pid}/schedstat") as schedstat:
        return int(schedstat.read().split()[0])


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def now_us():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1000
