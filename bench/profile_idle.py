#!/usr/bin/env python3
"""Where an idle refresh's CPU time goes, on one of the Linux desktops the
tests start (headless sway, KWin or GNOME Shell, or Xvfb with openbox).

Runs the collector and bench/idle_baseline.c (a program that only sleeps on a
5 s timerfd and writes a line) side by side for REFRESHES refreshes each: the
first third untraced, for the CPU time of each per refresh; the rest with
`perf record` sampling both on a software clock, and `perf stat` counting
their page faults and context switches, for where that time goes (kernel or
user, by library and by function).

    /usr/bin/python3 bench/profile_idle.py build-tests [sway|kwin|gnome|x11] [REFRESHES]

About 5 s per refresh: 300 refreshes take 25 minutes.
"""

import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import process_figures  # noqa: E402
from process_figures import cpu_ns  # noqa: E402

BUILD, DESKTOP, REFRESHES, COLLECTOR = process_figures.desktop_arguments(120)
FREQUENCY = 20000  # samples per second of CPU time: one per 50 us


def perf(args, work, name):
    return subprocess.Popen(["perf", *args, "-o", os.path.join(work, name)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop(proc):
    proc.send_signal(2)
    proc.wait(timeout=60)


def shares(data):
    """Percent of samples per library (the kernel as "[kernel]")."""
    report = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children", "--sort", "dso",
                             "--percent-limit", "2"], capture_output=True, text=True).stdout
    rows = re.findall(r"^\s+([\d.]+)%\s+(\S+)", report, flags=re.M)
    return ", ".join(f"{name} {share}%" for share, name in rows)


def symbols(data):
    """The functions of at least 2% of samples, the kernel's marked [k]."""
    report = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children", "--sort", "sym",
                             "--percent-limit", "2"], capture_output=True, text=True).stdout
    rows = re.findall(r"^\s+([\d.]+)%\s+\[([k.])\]\s+(\S+)", report, flags=re.M)
    return ", ".join(f"{name}{' [k]' if kind == 'k' else ''} {share}%" for share, kind, name in rows[:16])


def counted(path):
    with open(path) as text:
        found = dict((event, int(value.replace(",", ""))) for value, event in
                     re.findall(r"^\s+([\d,]+)\s+(page-faults|context-switches)", text.read(), flags=re.M))
    return found


def main():
    session, env = process_figures.linux_desktop(DESKTOP, BUILD)
    work = tempfile.mkdtemp(prefix="palvern-profile-")
    try:
        baseline, _ = process_figures.start(process_figures.baseline_program(), env)
        time.sleep(2.5)  # the two timers half a period apart
        collector, _ = process_figures.start(COLLECTOR, env)
        time.sleep(2)  # past the first idle notification, where there is one
        pids = {"collector": collector.pid, "baseline": baseline.pid}
        # The first third untraced: the CPU time per refresh as it is. perf's
        # sampling costs each wake-up far more than the wake-up itself on a
        # virtual machine, so the traced rest says where the time goes, not
        # how much there is.
        plain = max(1, REFRESHES // 3)
        cpu_before = {name: cpu_ns(pid) for name, pid in pids.items()}
        time.sleep(plain * 5)
        for name, pid in pids.items():
            print(f"{name}: {(cpu_ns(pid) - cpu_before[name]) / plain / 1e6:.3f} ms of CPU per refresh "
                  f"over {plain}, untraced")
        traced = max(1, REFRESHES - plain)
        tracers = []
        for name, pid in pids.items():
            tracers.append(perf(["record", "-q", "-e", "cpu-clock", "-F", str(FREQUENCY), "-p", str(pid)],
                                work, f"{name}.data"))
            tracers.append(perf(["stat", "-e", "page-faults,context-switches", "-p", str(pid)], work, f"{name}.stat"))
        time.sleep(traced * 5)
        for tracer in tracers:
            stop(tracer)
        for name, pid in pids.items():
            stat = counted(os.path.join(work, f"{name}.stat"))
            print(f"{name}, traced over {traced} refreshes: per refresh "
                  f"{stat.get('page-faults', 0) / traced:.2f} page faults, "
                  f"{stat.get('context-switches', 0) / traced:.2f} context switches")
            data = os.path.join(work, f"{name}.data")
            print(f"  by library: {shares(data)}")
            print(f"  by function: {symbols(data)}")
        for child in (collector, baseline):
            child.stdin.close()
            child.wait(timeout=10)
    finally:
        session.close()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
