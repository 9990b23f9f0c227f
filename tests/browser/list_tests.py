"""Lists the browser tests as ctest entries, one line each:

    NAME<TAB>TEST<TAB>CGI_SO

TEST is what run.py takes (module.Class.method, or module.Class for a class whose
methods share what setUpClass starts); CGI_SO is "1" or "0" for a run against the
real program with or without ./CGI.so beside it, "-" for a test that needs neither
the program nor the test MariaDB. The ctest entries are made from this list each
time ctest runs (tests/browser/entries.cmake), so a test method or class added to a
test_*.py file gets its entry without anyone editing a list.

A method has an entry of its own: a class run whole ran one game, one server and one
browser after another in a single entry, and on a busy machine the sum passed any
sensible limit. A module says which runs of the program it needs with
CGI_SO_VARIANTS (default both, "1" then "0"; () for none)."""

import importlib
import os
import sys
import unittest

# Importing the test modules must leave no compiled files in the source tree.
sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_VARIANTS = ("1", "0")


def shares_a_fixture(cls):
    return cls.setUpClass.__func__ is not unittest.TestCase.setUpClass.__func__


def entries(module_name):
    module = importlib.import_module(module_name)
    variants = tuple(getattr(module, "CGI_SO_VARIANTS", DEFAULT_VARIANTS)) or ("-",)
    loader = unittest.TestLoader()
    found = []
    # Classes in the order of the file; a class imported from another module is
    # listed there, not here, so nothing runs twice.
    classes = [value for value in vars(module).values()
               if isinstance(value, type) and issubclass(value, unittest.TestCase)
               and value.__module__ == module_name]
    for cls in classes:
        methods = loader.getTestCaseNames(cls)
        if not methods:
            continue
        if shares_a_fixture(cls):
            tests = [(cls.__name__, f"{module_name}.{cls.__name__}")]
        else:
            tests = [(f"{cls.__name__}.{method}", f"{module_name}.{cls.__name__}.{method}")
                     for method in methods]
        for cgi_so in variants:
            for shown, test in tests:
                cls_name, _, method = shown.partition(".")
                name = f"browser_{cls_name}" + ("" if cgi_so == "-" else f"_cgiso_{cgi_so}")
                found.append((name + (f".{method}" if method else ""), test, cgi_so))
    return found


def main():
    sys.path.insert(0, HERE)
    modules = sorted(name[:-3] for name in os.listdir(HERE)
                     if name.startswith("test_") and name.endswith(".py"))
    lines = []
    for module_name in modules:
        for entry in entries(module_name):
            lines.append("\t".join(entry))
    names = [line.split("\t")[0] for line in lines]
    twice = sorted({name for name in names if names.count(name) > 1})
    if twice:
        print(f"list_tests: two browser tests would share the ctest name {twice[0]}",
              file=sys.stderr)
        return 1
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
