#!/usr/bin/env python3
"""Lists every include in src/ that points up a layer, and every source file that
sits in no layer.

    python3 scripts/layer-check.py [ROOT]

ROOT is the repository (default: the one this script is in). Each folder of src/ is
one layer, bottom to top as LAYERS lists them; a file may include headers of its
own layer and of the layers below (LAYOUT.md draws them). The rule plugins'
folders belong to the rules layer with their loader, which names each of them.
Prints one line per finding and exits 1 when there is any, 0 when there is none."""

import os
import re
import sys

# Bottom to top.
LAYERS = ["exceptions", "base", "xml", "cgi", "store", "records", "records/kinds", "state",
          "plugin", "forms", "publish", "rules", "console", "web", "main"]
SOURCE = re.compile(r"\.(h|hh|hpp|cc|cpp|c)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(folder):
    """The layer index of a folder relative to src/, or None outside the layers."""
    if folder in LAYERS:
        return LAYERS.index(folder)
    if folder.startswith("rules/"):
        return LAYERS.index("rules")
    return None


def check(root):
    src = os.path.join(root, "src")
    findings = []
    for here, dirs, files in os.walk(src):
        dirs.sort()
        folder = os.path.relpath(here, src).replace(os.sep, "/")
        for name in sorted(files):
            if not SOURCE.search(name):
                continue
            path = os.path.join(here, name)
            shown = os.path.relpath(path, root)
            own = layer_of(folder)
            if own is None:
                findings.append(f"{shown}: in no layer (src/{folder} is not one of LAYOUT.md's folders)")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if os.path.exists(os.path.join(src, target)):
                        other = os.path.dirname(target)
                    elif os.path.exists(os.path.join(here, target)):
                        # Relative to the including file, as the compiler finds it first.
                        other = os.path.normpath(os.path.join(folder, os.path.dirname(target)))
                        other = "" if other == "." else other.replace(os.sep, "/")
                    else:
                        continue  # not ours (a system or generated header)
                    theirs = layer_of(other)
                    if theirs is None:
                        findings.append(f"{shown}:{number}: includes {target}, which is in no layer")
                    elif theirs > own:
                        findings.append(f"{shown}:{number}: includes {target}: {other} is above "
                                        f"{folder}")
    return findings


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(
        os.path.abspath(__file__)), "..")
    if not os.path.isdir(os.path.join(root, "src")):
        print(f"layer-check: no src/ in {root}", file=sys.stderr)
        return 2
    findings = check(root)
    for line in findings:
        print(line)
    print(f"layer-check: {len(findings)} finding(s)" if findings else
          "layer-check: every include points to its own layer or below")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
