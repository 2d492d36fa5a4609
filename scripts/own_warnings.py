#!/usr/bin/python3
"""Finds compiler warnings from our own files (src/, tests/, bench/, fuzz/) in a build's log.

    own_warnings.py forget BUILD     removes the objects compiled from our own files in BUILD, so
                                     that the next build compiles each of them again
    own_warnings.py check LOG BUILD  prints every warning in LOG whose file is one of ours and
                                     exits 1 when there is one

A build only compiles what changed, and a warning is printed only when its file is compiled:
`forget` before the build makes the log hold the warnings of every one of our files. ccache hands
a compile it has seen back with the warnings the compiler printed then, so this costs little.
Warnings from the framework's files, and from files the build generates, are not ours.
"""

import json
import os
import re
import shlex
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
OWN_FOLDERS = ("src", "tests", "bench", "fuzz")
# "FILE:LINE:COLUMN: warning: TEXT", the column left out by some tools; the compiler runs in the
# build folder, so FILE may be relative to it.
WARNING = re.compile(r"^(?P<file>[^\s:][^:]*):(?P<line>\d+):(?:\d+:)? warning: ")
# Colours a compiler may put in its diagnostics (clang does under Ninja).
COLOUR = re.compile(r"\x1b\[[0-9;]*m")


def is_ours(path):
    path = os.path.realpath(path)
    return any(path.startswith(os.path.join(ROOT, folder) + os.sep) for folder in OWN_FOLDERS)


def object_of(entry):
    """The object file a compile command of compile_commands.json writes, or None."""
    words = shlex.split(entry.get("command", "")) if "command" in entry else entry.get("arguments", [])
    for flag, value in zip(words, words[1:]):
        if flag == "-o":
            return os.path.join(entry["directory"], value)
    return None


def forget(build):
    commands = os.path.join(build, "compile_commands.json")
    if not os.path.exists(commands):
        return 0  # nothing was configured yet, so nothing was compiled
    with open(commands) as f:
        entries = json.load(f)
    removed = 0
    for entry in entries:
        source = os.path.join(entry["directory"], entry["file"])
        built = object_of(entry)
        if built and is_ours(source) and os.path.exists(built):
            os.remove(built)
            removed += 1
    print("own_warnings: %d objects of our own files will be compiled again" % removed)
    return 0


def check(log, build):
    found = []
    with open(log, errors="replace") as f:
        for text in f:
            text = COLOUR.sub("", text)
            match = WARNING.match(text)
            if match and is_ours(os.path.join(build, match.group("file"))):
                found.append(text.rstrip("\n"))
    unique = list(dict.fromkeys(found))
    if unique:
        print("The build printed %d compiler warnings from our own files (%s):" % (len(unique), ", ".join(OWN_FOLDERS)),
              file=sys.stderr)
        for text in unique:
            print("  " + text, file=sys.stderr)
        return 1
    print("own_warnings: no compiler warning from our own files")
    return 0


def main(args):
    if len(args) == 2 and args[0] == "forget":
        return forget(args[1])
    if len(args) == 3 and args[0] == "check":
        return check(args[1], args[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
