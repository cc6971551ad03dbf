"""The command line of a test module: the programs under test, the tests it
names, run one by one with their outcome printed, and the marks and checks
the tests use."""

import argparse
import os
import sys


class Programs:
    """Paths of the programs under test and their helpers (None where not
    given); relative paths made absolute."""

    def __init__(self, zimbela, zimbela98, sound_probe=None, faults=None):
        absolute = lambda path: path and os.path.abspath(path)
        self.zimbela = absolute(zimbela)
        self.zimbela98 = absolute(zimbela98)
        self.sound_probe = absolute(sound_probe)
        self.faults = absolute(faults)  # the file_faults library to preload


def check(condition, message):
    if not condition:
        raise AssertionError(message)


class SkipTest(Exception):
    """Raised by a test that cannot run here (it says why)."""


def serial(test):
    """Marks a test that measures real time: CTest runs it alone
    (RUN_SERIAL), so that it never shares the CPUs with the rest of the
    suite."""
    test.serial = True
    return test


def run_tests(namespace, setup=None):
    """The command line of a test module: runs the named tests (after
    setup(programs), where given), or with --list names them (with "serial"
    after those marked so) for CMake."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--zimbela")
    parser.add_argument("--zimbela98")
    parser.add_argument("--sound-probe")
    parser.add_argument("--faults")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("tests", nargs="*")
    args = parser.parse_args()
    tests = {name[5:]: f for name, f in namespace.items() if name.startswith("test_") and callable(f)}
    if args.list:
        for name in sorted(tests):
            print(name + (" serial" if getattr(tests[name], "serial", False) else ""))
        return
    programs = Programs(args.zimbela, args.zimbela98, args.sound_probe, args.faults)
    if setup:
        setup(programs)
    failed = 0
    for name in args.tests or sorted(tests):
        if name not in tests:
            print("no test %s" % name)
            failed += 1
            continue
        try:
            tests[name](programs)
            print("ok   %s" % name)
        except SkipTest as e:
            print("ok   %s (skipped: %s)" % (name, e))
        except AssertionError as e:
            print("FAIL %s\n%s" % (name, e))
            failed += 1
    sys.exit(1 if failed else 0)
