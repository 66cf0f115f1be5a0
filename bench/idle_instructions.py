#!/usr/bin/env python3
"""The instructions an idle refresh executes in user space (the collector's
code and the libraries it calls), on one of the Linux desktops the tests
start, counted by callgrind: exact, and the same from one run and machine to
the next, where CPU time on a virtual machine varies with whatever else the
host does (and a wake-up alone can cost more than a refresh's own work).

Runs the collector and bench/idle_baseline.c (a program that only sleeps on
a 5 s timerfd and writes a line) under `valgrind --tool=callgrind`, zeroes
their counts once they have settled, lets REFRESHES refreshes pass, and
prints the instructions per refresh of each, and the collector's functions
that take the most of them (with what they call).

    /usr/bin/python3 bench/idle_instructions.py build-tests [sway|kwin|gnome|x11] [REFRESHES]

About 5 s per refresh, and half a minute more.
"""

import os
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import process_figures  # noqa: E402

BUILD, DESKTOP, REFRESHES, COLLECTOR = process_figures.desktop_arguments(24)


class Counted:
    """A program under callgrind, its lines read and timed as they come."""

    def __init__(self, program, env, work, name):
        self.out = os.path.join(work, f"{name}.callgrind")
        self.proc = subprocess.Popen(["valgrind", "--tool=callgrind", f"--callgrind-out-file={self.out}",
                                      f"--log-file={os.path.join(work, name + '.log')}", program],
                                     env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(time.monotonic())

    def control(self, option):
        subprocess.run(["callgrind_control", option, str(self.proc.pid)], check=True, capture_output=True)

    def end(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=120)
        self.reader.join(timeout=10)


def annotate(path, refreshes, count):
    """The total instructions per refresh, and the `count` functions with the
    most, inclusive of what they call."""
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", path], capture_output=True,
                          text=True, check=True).stdout
    total = int(re.search(r"^([\d,]+) \(100\.0%\)\s+PROGRAM TOTALS", text, re.M).group(1).replace(",", ""))
    rows = re.findall(r"^\s*([\d,]+) \([\d. ]+%\)\s+\S+?:(\S+)", text, re.M)
    functions, seen = [], set()
    for n, name in rows:
        name = name.split("(")[0].split("@")[0]
        if not name or name.startswith("0x") or name in seen or name in ("main", "__libc_start_main"):
            continue  # the same function in another file, an address without a name, the entry
        seen.add(name)
        functions.append((int(n.replace(",", "")) / refreshes, name))
    return total / refreshes, functions[:count]


def main():
    session, env = process_figures.linux_desktop(DESKTOP, BUILD)
    work = tempfile.mkdtemp(prefix="palvern-instructions-")
    try:
        counted = {"collector": Counted(COLLECTOR, env, work, "collector"),
                   "baseline": Counted(process_figures.baseline_program(), env, work, "baseline")}
        deadline = time.monotonic() + 120
        while not all(c.lines for c in counted.values()):
            if time.monotonic() > deadline:
                raise SystemExit("no first line under callgrind within 2 minutes")
            time.sleep(0.1)
        time.sleep(3)  # past start-up's work and the first idle notification
        zeroed = time.monotonic()
        for c in counted.values():
            c.control("--zero")
        time.sleep(REFRESHES * 5 + 1)
        for c in counted.values():
            c.control("--dump")
        dumped = time.monotonic()
        for name, c in counted.items():
            refreshes = sum(1 for t in c.lines if zeroed < t < dumped)
            dumps = sorted(p for p in os.listdir(work) if p.startswith(f"{name}.callgrind."))
            per_refresh, functions = annotate(os.path.join(work, dumps[-1]), max(refreshes, 1), 16)
            print(f"{name}: {per_refresh:,.0f} instructions per refresh in user space, over {refreshes} refreshes")
            if name == "collector":
                for n, function in functions:
                    print(f"  {n:>10,.0f}  {function}")
        for c in counted.values():
            c.end()
    finally:
        session.close()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
