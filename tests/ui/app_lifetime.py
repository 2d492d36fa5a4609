#!/usr/bin/python3
"""Starts the real VESK application on the current X display, waits until its window shows the
sign-in panel with the splash gone, and then either

    app_lifetime.py --app PATH --home DIR --out FILE remap --cycles N
        unmaps and maps the window N times from this X client of its own, sending the
        application nothing else, and after each map waits until the window shows the panel
        again; or

    app_lifetime.py --app PATH --home DIR --out FILE end --by close|TERM|INT
        ends the application by a window manager's close request or by that signal, and
        waits for the process to end and for its shared-memory segments to go.

Writes what it saw to FILE as JSON (with --hold-at-corner, also "held": whether the application
was held), for remap {"cycles": maps done, "painted": maps after which the window showed the
panel, "longestSeconds": the longest wait for it}; for end {"exitCode",
"seconds": from the request to the exit, "segmentsWhileRunning": shared-memory segments the
application had created, "segmentsLeft": those still there after it ended}. Exits non-zero when
the application never showed the panel, or when its standard error (kept beside FILE as
application.stderr) holds a sanitizer's report. Every look reads where the window stands at that
moment; --hold-at-corner S holds the application still for S seconds as its window first shows at
the screen's corner (drive_app.CornerHold)."""

import argparse
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive_app  # noqa: E402

# Caps far above a healthy run on a busy machine: a window repaints in milliseconds, a quit saves
# one settings file and closes one window.
PAINT_WAIT_S = 30.0
EXIT_WAIT_S = 120.0


def wait_until(check, cap):
    """Seconds until check() held, or None when it never did within `cap`."""
    start = time.monotonic()
    while not check():
        if time.monotonic() - start > cap:
            return None
        time.sleep(0.005)
    return time.monotonic() - start


def segments_of(pid):
    """The ids of the shared-memory segments that process `pid` created and that still exist."""
    lines = subprocess.run(["ipcs", "-m", "-p"], capture_output=True, text=True, timeout=30).stdout.splitlines()
    found = []
    for line in lines:
        fields = line.split()
        # shmid, owner, cpid, lpid
        if len(fields) == 4 and fields[0].isdigit() and fields[2] == str(pid):
            found.append(int(fields[0]))
    return found


def remap(x11, display, wid, shows_panel, cycles):
    result = {"cycles": 0, "painted": 0, "longestSeconds": 0.0}
    for _ in range(cycles):
        x11.XUnmapWindow(display, wid)
        x11.XSync(display, 0)
        # The server paints what lay beneath at once; waiting for it proves the panel went.
        if wait_until(lambda: not shows_panel(), PAINT_WAIT_S) is None:
            print("the window still showed after it was unmapped", file=sys.stderr)
            break
        x11.XMapWindow(display, wid)
        x11.XSync(display, 0)
        result["cycles"] += 1
        seconds = wait_until(shows_panel, PAINT_WAIT_S)
        if seconds is None:
            print("the window stayed unpainted after map %d" % result["cycles"], file=sys.stderr)
            break
        result["painted"] += 1
        result["longestSeconds"] = max(result["longestSeconds"], seconds)
    return result


def end(app, wid, by):
    # The window's image lives in shared memory once it has been painted; on a busy machine the
    # segment may come a little after the panel's pixels were first read.
    wait_until(lambda: segments_of(app.pid), PAINT_WAIT_S)
    result = {"segmentsWhileRunning": len(segments_of(app.pid))}
    start = time.monotonic()
    if by == "close":
        drive_app.ask_to_close(wid)
    else:
        app.send_signal(getattr(signal, "SIG" + by))
    try:
        result["exitCode"] = app.wait(timeout=EXIT_WAIT_S)
    except subprocess.TimeoutExpired:
        result["exitCode"] = None
    result["seconds"] = time.monotonic() - start
    # A segment marked for removal goes once the X server has let go of it as well.
    wait_until(lambda: not segments_of(app.pid), PAINT_WAIT_S)
    result["segmentsLeft"] = len(segments_of(app.pid))
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--hold-at-corner", type=float, default=0)
    modes = parser.add_subparsers(dest="mode", required=True)
    modes.add_parser("remap").add_argument("--cycles", type=int, default=100)
    modes.add_parser("end").add_argument("--by", choices=("close", "TERM", "INT"), required=True)
    args = parser.parse_args()

    errors = drive_app.errors_file(os.path.dirname(args.out))
    code = watch(args, errors)
    return code if drive_app.reported_nothing(errors) else 1


def watch(args, errors):
    # The close request's atoms must exist before the application starts (see the driver).
    atoms = drive_app.hold_window_manager_atoms()  # noqa: F841
    folder = os.path.dirname(args.out)
    app = drive_app.launch(args.app, args.home, errors=errors)
    screen = drive_app.Screen()
    x11 = drive_app.xlib()
    x11.XUnmapWindow.argtypes = x11.XMapWindow.argtypes = [drive_app.ctypes.c_void_p, drive_app.ctypes.c_ulong]
    x11.XSync.argtypes = [drive_app.ctypes.c_void_p, drive_app.ctypes.c_int]
    display = x11.XOpenDisplay(None)
    hold = drive_app.CornerHold(app, args.hold_at_corner, folder) if args.hold_at_corner else None
    try:
        geometry = drive_app.find_window()
        if geometry is None:
            print("no window", file=sys.stderr)
            return 1
        ex, ey = drive_app.record_editor_origin(geometry, folder)
        wid = int(geometry["window"])

        def shows_panel():
            # Where the window stands as it is looked at, shown or not: an unmapped window's place
            # shows what lies beneath it.
            now = screen.geometry(wid)
            return bool(now) and drive_app.shows_sign_in(screen.pixel, *drive_app.editor_corner(now))

        # Past the splash, the window is idle: only the application's own timers run.
        if not drive_app.catch_splash(folder, ex, ey, wid) or wait_until(shows_panel, drive_app.SCREEN_WAIT_S) is None:
            print("the sign-in panel never showed", file=sys.stderr)
            drive_app.shot(folder, "lifetime-no-panel")
            now = screen.geometry(wid)
            if now:
                drive_app.record_editor_origin(dict(now, window=wid), folder)
            return 1
        result = remap(x11, display, wid, shows_panel, args.cycles) if args.mode == "remap" else end(app, wid, args.by)
        if hold is not None:
            hold.end()
            with open(os.path.join(folder, "held.json")) as f:
                result["held"] = json.load(f)["held"]
        with open(args.out, "w") as f:
            json.dump(result, f)
        return 0
    finally:
        if hold is not None:
            hold.end()
        x11.XCloseDisplay(display)
        screen.close()
        drive_app.stop(app)


if __name__ == "__main__":
    sys.exit(main())
