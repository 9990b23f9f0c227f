#!/usr/bin/python3
"""Where a browser test entry's time goes: runs one test as its ctest entry does and
prints, per phase (the game made, the server started and stopped, Chromium started,
each kind of browser step, each program run), how often it ran and its wall time,
then the processor time of the whole process tree.

    bench/browser_steps.py MODULE.CLASS.METHOD      e.g. test_flows.LogInTest.test_wrong_password_gets_the_log_in_page_again

It needs the environment of a ctest entry: VANTREL_TEST_DB_DIR (a running test
MariaDB, scripts/testdb.sh start build/testdb), VANTREL_UMPIRE (build/umpire.cgi)
and VANTREL_BROWSER_CGI_SO (1 or 0). Run it alone and under load (busy loops, or
another test run) to see which phases grow with the load: processor time does,
waits for the page's Refresh and for a server to stop do not."""

import collections
import os
import resource
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "browser"))

import harness  # noqa: E402
import test_flows  # noqa: E402

TIMES = collections.defaultdict(lambda: [0, 0.0])


def timed(owner, name, label=None):
    original = getattr(owner, name)

    def wrapper(*args, **kwargs):
        began = time.monotonic()
        try:
            return original(*args, **kwargs)
        finally:
            entry = TIMES[label or name]
            entry[0] += 1
            entry[1] += time.monotonic() - began

    setattr(owner, name, wrapper)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    for name in ("act", "next_page", "open_page", "act_in_tab", "chromium"):
        timed(harness, name, f"harness.{name}")
    timed(harness, "_state", "harness poll")
    timed(harness.Site, "start", "server start")
    timed(harness.Site, "remove", "server stop and removal")
    timed(test_flows.BrowserTest, "make_game", "make_game")
    run = subprocess.run

    def program(args, *rest, **kwargs):
        began = time.monotonic()
        try:
            return run(args, *rest, **kwargs)
        finally:
            first = args[0] if isinstance(args, (list, tuple)) else str(args).split()[0]
            entry = TIMES[f"run {os.path.basename(str(first))}"]
            entry[0] += 1
            entry[1] += time.monotonic() - began

    subprocess.run = program
    began = time.monotonic()
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1])
    result = unittest.TextTestRunner(verbosity=1, stream=sys.stderr).run(suite)
    total = time.monotonic() - began
    print(f"{'phase':32} {'times':>6} {'seconds':>8}")
    for label, (count, seconds) in sorted(TIMES.items(), key=lambda item: -item[1][1]):
        print(f"{label:32} {count:6d} {seconds:8.2f}")
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    own = resource.getrusage(resource.RUSAGE_SELF)
    print(f"{'the test':32} {1:6d} {total:8.2f}")
    # Apache runs detached: its processor time and its programs' are not counted.
    print(f"processor time: {children.ru_utime + children.ru_stime:.1f} s in programs and "
          f"Chromium, {own.ru_utime + own.ru_stime:.1f} s in this process; "
          f"load {os.getloadavg()[0]:.1f}")
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
