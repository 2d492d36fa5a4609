#!/usr/bin/python3
"""Starts the real VESK application on the current X display with a stand-in JACK library first
on its library path (tests/fixtures/silentjack), behaving as `--mode` says, and ends it by SIGTERM.
Without --libdir it starts with the system's own JACK library, and a JACK server name that no
server runs under.

    jack_silent.py --app PATH --home DIR --out FILE [--libdir DIR] --mode MODE --pill X Y W H [--window]

With --window the run waits for the window and for the sign-in panel past the splash, and then
reads the notice pill's row across the area where the banner's pill would lie (X Y W H, from the
editor's top-left corner) and keeps the screen as banner.png beside FILE. Without it the run
waits until the stand-in reports that the application itself is held in the library. Either way
it then sends SIGTERM and waits for the process to end.

Writes to FILE as JSON: {"windowSeconds": from the start to the window (null without one),
"pillRun": the accent pixels in a row of the pill's area, "pillOutside": accent pixels just
beside it, "exitCode", "quitSeconds": from the signal to the exit, "held": the programs the
library held, in order}. The application's standard error is kept as application.stderr beside
FILE. Exits non-zero when something awaited never came, or when the application's standard error
holds a sanitizer's report."""

import argparse
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_lifetime  # noqa: E402
import drive_app  # noqa: E402

# Caps far above a healthy run on a busy machine; they only end a run that went wrong.
HELD_WAIT_S = 60.0
EXIT_WAIT_S = 120.0
# A row of the pill above its text, inside its rounded corners.
PILL_ROW = 6


def held_programs(path):
    try:
        with open(path) as f:
            return [line.strip() for line in f if line.strip()]
    except OSError:
        return []


def wait_until(check, cap):
    return app_lifetime.wait_until(check, cap) is not None


def accent_run(frame, left, right, y):
    return sum(1 for x in range(left, right) if drive_app.near(frame.pixel(x, y), drive_app.ACCENT, 40))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--libdir")
    parser.add_argument("--mode", required=True)
    parser.add_argument("--pill", type=int, nargs=4, required=True)
    parser.add_argument("--window", action="store_true")
    args = parser.parse_args()

    folder = os.path.dirname(args.out)
    errors = drive_app.errors_file(folder)
    held = os.path.join(folder, "held.txt")
    if args.libdir:
        os.environ["LD_LIBRARY_PATH"] = args.libdir + os.pathsep + os.environ.get("LD_LIBRARY_PATH", "")
    else:
        os.environ["JACK_DEFAULT_SERVER"] = "vesk-nobody-%d" % os.getpid()
    os.environ["VESK_STANDIN_JACK"] = args.mode
    os.environ["VESK_STANDIN_JACK_HUNG"] = held

    code = run(args, held, errors)
    return code if drive_app.reported_nothing(errors) else 1


def run(args, held, errors):
    result = {"windowSeconds": None, "pillRun": 0, "pillOutside": 0}
    folder = os.path.dirname(args.out)
    started = time.monotonic()
    app = drive_app.launch(args.app, args.home, errors=errors)
    try:
        if args.window:
            geometry = drive_app.find_window()
            if geometry is None:
                print("no window", file=sys.stderr)
                return 1
            result["windowSeconds"] = time.monotonic() - started
            wid = geometry["window"]
            # The banner comes with the first frames and lasts several seconds; the panel shows
            # once the splash has gone, with the banner still above it.
            drive_app.catch_splash(folder, *drive_app.editor_corner(geometry), wid=wid)
            screen = drive_app.Screen()
            look = {}

            def shows_panel():
                # The window may still move: its place is read around each look, and a look during
                # which it moved is not judged.
                before = screen.geometry(wid)
                grabbed = screen.grab()
                after = screen.geometry(wid)
                if not after or before != after:
                    return False
                look["frame"] = grabbed
                look["corner"] = drive_app.record_editor_origin(dict(after, window=wid), folder)
                return drive_app.shows_sign_in(grabbed.pixel, *look["corner"])

            try:
                if not wait_until(shows_panel, drive_app.SCREEN_WAIT_S):
                    if "frame" in look:
                        look["frame"].save_png(os.path.join(folder, "banner.png"))
                    print("the sign-in panel never showed", file=sys.stderr)
                    return 1
                frame = look["frame"]
                ex, ey = look["corner"]
            finally:
                screen.close()
            frame.save_png(os.path.join(folder, "banner.png"))
            x, y, w, _ = args.pill
            row = ey + y + PILL_ROW
            result["pillRun"] = accent_run(frame, ex + x - 12, ex + x + w + 12, row)
            result["pillOutside"] = (accent_run(frame, ex + x - 12, ex + x - 2, row)
                                     + accent_run(frame, ex + x + w + 2, ex + x + w + 12, row))
        elif not wait_until(lambda: "VESK" in held_programs(held), HELD_WAIT_S):
            print("the application was never held in the library", file=sys.stderr)
            return 1

        signalled = time.monotonic()
        app.send_signal(signal.SIGTERM)
        try:
            result["exitCode"] = app.wait(timeout=EXIT_WAIT_S)
        except subprocess.TimeoutExpired:
            result["exitCode"] = None
        result["quitSeconds"] = time.monotonic() - signalled
        result["held"] = held_programs(held)
        with open(args.out, "w") as f:
            json.dump(result, f)
        return 0
    finally:
        drive_app.stop(app)


if __name__ == "__main__":
    sys.exit(main())
