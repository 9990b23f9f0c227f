#!/usr/bin/env python3
"""Runs a command and writes the peak of its whole process tree's resident memory
(the sum over the process and every descendant alive at one moment, sampled every
20 ms from /proc) in kB to the file named by --out. GNU time gives only the largest
single process; renderings run side by side need the sum.

  treepeak.py --out FILE -- command [args...]
"""

import os
import subprocess
import sys
import time


def children():
    """Parent pid -> child pids, from /proc."""
    kids = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        kids.setdefault(ppid, []).append(int(name))
    return kids


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    args = sys.argv[1:]
    if len(args) < 4 or args[0] != "--out" or args[2] != "--":
        sys.exit(__doc__)
    out, command = args[1], args[3:]
    proc = subprocess.Popen(command)
    peak = 0
    while proc.poll() is None:
        kids = children()
        total, todo = 0, [proc.pid]
        while todo:
            pid = todo.pop()
            total += rss_kb(pid)
            todo += kids.get(pid, [])
        peak = max(peak, total)
        time.sleep(0.02)
    with open(out, "w") as f:
        f.write("%d\n" % peak)
    sys.exit(proc.returncode)


if __name__ == "__main__":
    main()
