#!/usr/bin/python3
"""Drives the real VESK application, signed in through a saved session, on the current X display.

    drive_build_extras.py --app PATH --out DIR --home DIR --script FILE --dropper PATH

The home folder must already hold the session (and anything else the run needs). Runs the steps
of the script like tests/ui/drive_app.py does, plus {"do": "drop", "at": [x, y], "paths": [...]},
which drags the paths onto the editor point with the dropper (tests/ui/XdndSource.cpp, a second X
client speaking XDND).
Writes window.json and the shots into DIR; exits non-zero when the window never appears, a step
fails, or the application's standard error (kept in DIR/application.stderr) holds a sanitizer's
report. --hold-at-corner S holds the application still for S seconds as its window first shows at
the screen's corner (drive_app.CornerHold).
"""

import argparse
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import drive_app  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--dropper", required=True)
    parser.add_argument("--hold-at-corner", type=float, default=0)
    args = parser.parse_args()

    errors = drive_app.errors_file(args.out)
    code = drive(args, errors)
    return code if drive_app.reported_nothing(errors) else 1


def drive(args, errors):
    app = drive_app.launch(args.app, args.home, errors=errors)
    hold = drive_app.CornerHold(app, args.hold_at_corner, args.out) if args.hold_at_corner else None
    try:
        geometry = drive_app.find_window()
        if geometry is None:
            print("no window", file=sys.stderr)
            return 1
        drive_app.record_editor_origin(geometry, args.out)

        # Past the splash, signed in: the top bar and the active BUILD tab show, looked for where
        # the window stands at each look.
        if not drive_app.wait_for_editor_screen(args.out, "probe", geometry["window"], drive_app.shows_signed_in):
            return 1
        # The window has painted where it stays: the steps place their clicks from here.
        geometry = drive_app.settled_geometry(geometry["window"])
        ex, ey = drive_app.record_editor_origin(geometry, args.out)

        with open(args.script) as f:
            steps = json.load(f)
        for step in steps:
            if step["do"] == "drop":
                x, y = ex + step["at"][0], ey + step["at"][1]
                result = subprocess.run([args.dropper, geometry["window"], str(x), str(y), str(step.get("hold", 300))]
                                        + step["paths"], capture_output=True, text=True,
                                        timeout=drive_app.SCREEN_WAIT_S)
                if result.returncode != 0:
                    print("drop failed: " + result.stderr, file=sys.stderr)
                    return 1
                time.sleep(step.get("settle", 0.5))
            elif not drive_app.run_script([step], ex, ey, geometry["window"], 0, args.out):
                return 1
        return 0
    finally:
        if hold is not None:
            hold.end()
        drive_app.stop(app)

if __name__ == "__main__":
    sys.exit(main())
