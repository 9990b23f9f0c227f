"""Runs one browser test module under unittest for ctest:

    /usr/bin/python3 run.py MODULE

Exit 0 when every test passed; 1 on a failure; 77 (ctest's skip) when tests were
skipped because the private Apache or Chromium could not start, with a banner that
says so. Under CI (the CI variable set) such a skip fails the run: there the server
and the browser must start."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def main():
    if len(sys.argv) != 2:
        print("usage: run.py MODULE", file=sys.stderr)
        return 2
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        return 1
    if harness.START_FAILURES:
        banner = "!" * 78
        print(banner)
        print(f"!!! BROWSER TESTS SKIPPED ({len(result.skipped)} skipped):"
              " a server or the browser could not start")
        for failure in dict.fromkeys(harness.START_FAILURES):
            for line in failure.splitlines():
                print(f"!!!   {line}")
        print(banner)
        if os.environ.get("CI"):
            print("!!! CI is set: the server and the browser must start there; failing.")
            return 1
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
