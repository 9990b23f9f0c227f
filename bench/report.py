#!/usr/bin/env python3
"""Turns bench/out/results.tsv (from bench/run.sh) into the benchmark table.

Per command and N: the median wall time of the timed runs and their spread
(min-max), the ratio to the command's floor, the growth of the median from the
previous N (with the factor N grew by), peak memory (median of the runs' maximum
resident sets: GNU time's, which is the larger of the process and its children,
and the process's own), and the statements the server counted per run. The
targets are checked and every miss listed under the table.

Rows named "before: <command>" (bench/run.sh with BENCH_BEFORE) are the compared
build's, timed in the same rounds: each is shown under this build's row, with its
ratios to its own runs of the floors it has (generate-mail to its dump-state) and to
the shared floors otherwise. Targets are judged for this build only.

    bench/report.py results.tsv [label of the compared build]
"""

import statistics
import sys
from collections import defaultdict

FLOORS = {
    "dump-state": ["floor: table read"],
    "update-state": ["floor: table read"],
    # Not a floor: generate-mail is held against the state build it starts with.
    "generate-mail": ["dump-state"],
    "dump-killtree": ["floor: table read"],
    "engine: state build": ["floor: table read"],
    "generate-pages": ["floor: table read", "floor: xsltproc"],
    "generate-pages serial": ["floor: table read", "floor: xsltproc"],
    "engine: news run": ["floor: table read", "floor: xsltproc"],
}
ORDER = ["dump-state", "update-state", "generate-mail", "dump-killtree", "generate-pages",
         "generate-pages serial",
         "engine: state build", "engine: news run", "floor: table read", "floor: xsltproc"]
MAX_GROWTH = 11.0             # per tenfold N
# command: (largest ratio to its floor, from which N on)
RATIO_TARGETS = {"dump-state": (1.5, 1000), "generate-mail": (1.5, 1000),
                 "generate-pages": (1.2, 10000)}
OWN_PEAK_TARGETS_MB = {"generate-pages": (150, 10000)}
# command: (the command of the same run it is held against, largest ratio, from which N on)
SAME_RUN_TARGETS = {"generate-pages": ("generate-pages serial", 0.6, 10000)}
# Commands that may grow no faster than another one.
GROWS_NO_FASTER = {"generate-mail": "dump-state"}
# The compared build's rows (bench/run.sh with BENCH_BEFORE).
BEFORE = "before: "


def main():
    rows = defaultdict(list)
    with open(sys.argv[1]) as f:
        next(f)
        for line in f:
            n, cmd, run, wall, rss, q, *own = line.rstrip("\n").split("\t")
            if not (wall and rss and q):
                continue  # a run that ended without GNU time's figures (killed from outside)
            own_kb = int(own[0]) if own and own[0] else None
            tree_kb = int(own[1]) if len(own) > 1 and own[1] else None
            note = own[2] if len(own) > 2 else ""
            rows[(cmd, int(n))].append((int(wall), int(rss), int(q), own_kb, tree_kb, note))

    sizes = sorted({n for _, n in rows})
    label = sys.argv[2] if len(sys.argv) > 2 else "before"
    commands = [name for c in ORDER for name in (c, BEFORE + c) if any((name, n) in rows for n in sizes)]
    median = {k: statistics.median(r[0] for r in v) for k, v in rows.items()}

    out = ["| command | N | median ms | spread ms | ratio to floor | growth | peak MB | own peak MB | tree peak MB | queries/run |",
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    misses = []
    for cmd in commands:
        # The compared build's rows: its own runs of a floor where it has them, and
        # no target judged.
        compared = cmd.startswith(BEFORE)
        base = cmd[len(BEFORE):] if compared else cmd
        judge = not compared

        def mine(name, n):
            return BEFORE + name if compared and (BEFORE + name, n) in median else name

        prev = None
        for n in sizes:
            if (cmd, n) not in rows:
                continue
            runs = rows[(cmd, n)]
            walls = [r[0] for r in runs]
            m = median[(cmd, n)]
            ratio = ""
            floors = [mine(fl, n) for fl in FLOORS.get(base, [])]
            if floors and all((fl, n) in median for fl in floors):
                floor = sum(median[(fl, n)] for fl in floors)
                r = m / floor if floor else float("inf")
                ratio = "%.1f×" % r
                target = RATIO_TARGETS.get(cmd) if judge else None
                if target and n >= target[1] and r > target[0]:
                    misses.append("%s at N=%d: %.1f× its floor (target %g×)" % (cmd, n, r, target[0]))
            growth = ""
            if prev is not None:
                g = m / median[(cmd, prev)] if median[(cmd, prev)] else float("inf")
                factor = n / prev
                growth = "%.1f× (N ×%g)" % (g, factor)
                allowed = MAX_GROWTH ** (1 if factor == 10 else __import__("math").log10(factor))
                if judge and not cmd.startswith("floor") and g > allowed:
                    misses.append("%s from N=%d to N=%d: grew %.1f× (target %.0f×)" % (cmd, prev, n, g, allowed))
                other = GROWS_NO_FASTER.get(cmd) if judge else None
                if other and (other, n) in median and (other, prev) in median and median[(other, prev)]:
                    g_other = median[(other, n)] / median[(other, prev)]
                    if g > g_other * 1.1:
                        misses.append("%s from N=%d to N=%d: grew %.1f×, %s %.1f×" %
                                      (cmd, prev, n, g, other, g_other))
            rss = statistics.median(r[1] for r in runs) / 1024
            owns = [r[3] for r in runs if r[3] is not None]
            own = "%.0f" % (statistics.median(owns) / 1024) if owns else ""
            own_target = OWN_PEAK_TARGETS_MB.get(cmd) if judge else None
            if owns and own_target and n >= own_target[1] and statistics.median(owns) / 1024 > own_target[0]:
                misses.append("%s at N=%d: own peak %s MB (target %d MB)" % (cmd, n, own, own_target[0]))
            same = SAME_RUN_TARGETS.get(base)
            if same and n >= same[2] and (mine(same[0], n), n) in median:
                r = m / median[(mine(same[0], n), n)]
                ratio += " %.2f× %s" % (r, same[0])
                if judge and r > same[1]:
                    misses.append("%s at N=%d: %.2f× %s (target %g×)" % (cmd, n, r, same[0], same[1]))
            trees = [r[4] for r in runs if r[4] is not None]
            tree = "%.0f" % (statistics.median(trees) / 1024) if trees else ""
            notes = sorted({r[5] for r in runs if r[5]})
            name = (label + ": " + base if compared else cmd) + (" (%s)" % ", ".join(notes) if notes else "")
            q = statistics.median(r[2] for r in runs)
            out.append("| %s | %d | %d | %d–%d | %s | %s | %.0f | %s | %s | %d |" %
                       (name, n, m, min(walls), max(walls), ratio, growth, rss, own, tree, q))
            prev = n
    out.append("")
    out.append("Floors: dump-state, update-state, dump-killtree and the engine's state build against the "
               "table read; generate-pages and the engine's news run against the table read plus xsltproc; "
               "generate-mail against dump-state. "
               "The engine rows are bench/statecheck.cc: the library alone, no console." +
               (" The %s rows: that build's console, each command run right after this build's in the "
                "same rounds, held against its own dump-state." % label
                if any(c.startswith(BEFORE) for c in commands) else ""))
    if misses:
        out.append("")
        out.append("Targets missed:")
        out += ["- " + m for m in misses]
    else:
        out.append("")
        out.append("All targets met.")
    print("\n".join(out))


if __name__ == "__main__":
    main()
