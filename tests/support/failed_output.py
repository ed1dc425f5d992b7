#!/usr/bin/env python3
"""Prints the end of the output of every test that failed in the last CTest
run of a build folder, so the reasons stand together at the end of a long
test log. Also names the tests that failed once and passed when run again.

Usage: failed_output.py BUILD_FOLDER [LINES]"""

import os
import re
import sys


def runs(log_text):
    """(name, output, passed) for every test run in CTest's LastTest.log, in order."""
    pattern = re.compile(
        r'^\d+/\d+ Test: (?P<name>.+?)\n.*?^Output:\n-+\n(?P<output>.*?)^<end of output>\n'
        r'.*?^Test (?P<result>Passed|Failed)', re.S | re.M)
    for match in pattern.finditer(log_text):
        yield match["name"], match["output"], match["result"] == "Passed"


def main():
    folder = sys.argv[1]
    lines = int(sys.argv[2]) if len(sys.argv) > 2 else 80
    try:
        with open(os.path.join(folder, "Testing", "Temporary", "LastTest.log"),
                  errors="replace") as log:
            text = log.read()
    except OSError:
        return
    outcome, failed_once, last_output = {}, set(), {}
    for name, output, passed in runs(text):
        outcome[name] = passed
        last_output[name] = output
        if not passed:
            failed_once.add(name)
    for name in sorted(n for n in failed_once if outcome[n]):
        print(f"-- {folder}: {name} failed once and passed when run again")
    for name in (n for n in outcome if not outcome[n]):
        tail = last_output[name].rstrip("\n").split("\n")[-lines:]
        print(f"-- {folder}: {name} failed; the end of its output:")
        print("\n".join(tail))


if __name__ == "__main__":
    main()
