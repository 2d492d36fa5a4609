#!/usr/bin/python3
"""Drives the real VESK application on the current X display and captures the screen.

    drive_app.py --app PATH --out DIR --home DIR [--sign-in EMAIL:PASSWORD --standin PORT]
                 [--compose --drop-target PATH]

Writes splash-0.png to splash-5.png, sign-in.png and window.json (the window's geometry) into DIR; with --sign-in
it starts the stand-in service (tests/standin/standin.py) on the given port with that one user,
types the e-mail address and password into the sign-in panel, presses Return and writes
signed-in.png and about.png. Exits non-zero when the window never appears.

With --compose (after signing in) it presses COMPOSE, waits for the Output page and writes
output-separating.png and output-ready.png; with --drop-target it then starts that program (a
window that accepts file drops) beside the application, drags the "FULL WAV" chip onto it with
the pointer and writes the received paths to dropped.txt.
"""

import argparse
import json
import os
import subprocess
import sys
import time

EDITOR_W, EDITOR_H = 1280, 800
SPLASH_FRAMES = 6
WINDOW_WAIT_S = 30.0
SERVICE_WAIT_S = 15.0
SPLASH_WAIT_S = 20.0
TRACK_GONE = 70  # red + green + blue: the canvas there is about 45, the splash's track about 146
COMPOSE_X, COMPOSE_Y = 640, 764      # the Build page's COMPOSE button, across the page's foot
CHIP_X, CHIP_Y = 1111, 134           # the Output page's "FULL WAV" chip at the default size
OUTPUT_TAB_X, OUTPUT_TAB_Y = 1219, 36    # the OUTPUT tab, accent-coloured once the page shows
TAB_ACTIVE = 250                     # red + green + blue: the accent is about 357, a plain tab about 99
OUTPUT_WAIT_S = 60.0
DROP_X, DROP_Y, DROP_SIZE = 1320, 200, 200


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=30)


def shot(out, name):
    run("import", "-window", "root", os.path.join(out, name + ".png"))


def brightness(png, x, y):
    """The sum of red, green and blue of one pixel."""
    text = run("convert", png, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-").stdout
    for line in text.splitlines():
        if line.startswith("0,0:"):
            values = line.split("(")[1].split(")")[0].split(",")
            return sum(int(float(v)) for v in values[:3])
    return 0


def geometry_of(wid):
    geometry = {}
    for line in run("xdotool", "getwindowgeometry", "--shell", wid).stdout.splitlines():
        key, _, value = line.partition("=")
        if key in ("X", "Y", "WIDTH", "HEIGHT"):
            geometry[key.lower()] = int(value)
    return geometry


def find_window():
    """The application's main window, once it has its full size (smaller helper windows share
    its name)."""
    deadline = time.monotonic() + WINDOW_WAIT_S
    while time.monotonic() < deadline:
        for wid in run("xdotool", "search", "--name", "^VESK$").stdout.split():
            geometry = geometry_of(wid)
            if geometry.get("width", 0) >= EDITOR_W and geometry.get("height", 0) >= EDITOR_H:
                return geometry
        time.sleep(0.2)
    return None


def start_standin(port, user, out):
    """Starts the stand-in service; its log goes to a file, so it never blocks on a full pipe."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin", "standin.py")
    log = open(os.path.join(out, "standin.log"), "w")
    service = subprocess.Popen(["/usr/bin/python3", script, "--port", str(port), "--user", user],
                               stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    deadline = time.monotonic() + SERVICE_WAIT_S
    while time.monotonic() < deadline:
        with open(log.name) as f:
            if f.readline().startswith("PORT"):
                return service
        if service.poll() is not None:
            return None
        time.sleep(0.1)
    service.kill()
    return None


def click(x, y):
    run("xdotool", "mousemove", str(x), str(y), "click", "1")


def pixel_sum(png, x, y):
    return brightness(png, x, y)


def compose_and_drag(args, ex, ey):
    """Presses COMPOSE, captures the Output page while the stems separate and after, and drags
    the mix chip onto a drop target of our own when one is given."""
    click(ex + COMPOSE_X, ey + COMPOSE_Y)
    # The Output page shows once the instrumental is in; its separation card then runs.
    deadline = time.monotonic() + OUTPUT_WAIT_S
    while time.monotonic() < deadline:
        shot(args.out, "output-separating")
        if pixel_sum(os.path.join(args.out, "output-separating.png"), ex + OUTPUT_TAB_X, ey + OUTPUT_TAB_Y) > TAB_ACTIVE:
            break
        time.sleep(0.3)
    time.sleep(0.5)
    shot(args.out, "output-separating")
    time.sleep(8.0)  # separation ends and the card gives way to the remix card
    shot(args.out, "output-ready")

    if not args.drop_target:
        return
    received = os.path.join(args.out, "dropped.txt")
    ready = os.path.join(args.out, "drop-ready")
    target = subprocess.Popen([args.drop_target, "--out", received, "--ready", ready, "--x", str(DROP_X),
                               "--y", str(DROP_Y), "--size", str(DROP_SIZE), "--timeout", "30"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + WINDOW_WAIT_S
    while time.monotonic() < deadline and not os.path.exists(ready):
        time.sleep(0.1)
    time.sleep(0.5)
    fx, fy = ex + CHIP_X, ey + CHIP_Y
    tx, ty = DROP_X + DROP_SIZE // 2, DROP_Y + DROP_SIZE // 2
    run("xdotool", "mousemove", str(fx), str(fy))
    time.sleep(0.2)
    run("xdotool", "mousedown", "1")
    time.sleep(0.2)
    for step in range(1, 21):
        run("xdotool", "mousemove", str(fx + (tx - fx) * step // 20), str(fy + (ty - fy) * step // 20))
        time.sleep(0.05)
    time.sleep(0.3)
    run("xdotool", "mouseup", "1")
    try:
        target.wait(timeout=30)
    except subprocess.TimeoutExpired:
        target.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--sign-in")
    parser.add_argument("--standin", type=int, default=0)
    parser.add_argument("--compose", action="store_true")
    parser.add_argument("--drop-target")
    args = parser.parse_args()

    service = None
    if args.sign_in:
        service = start_standin(args.standin, args.sign_in, args.out)
        if service is None:
            print("the stand-in service did not start", file=sys.stderr)
            return 1

    env = dict(os.environ)
    env["HOME"] = args.home
    env["XDG_CONFIG_HOME"] = os.path.join(args.home, ".config")
    env["TMPDIR"] = os.path.join(args.home, "tmp")
    os.makedirs(env["TMPDIR"], exist_ok=True)

    app = subprocess.Popen([args.app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        geometry = find_window()
        if geometry is None:
            print("no window", file=sys.stderr)
            return 1
        # The editor fills the window below its title bar, inside an equal border on three sides.
        border = max(0, (geometry["width"] - EDITOR_W) // 2)
        ex = geometry["x"] + border
        ey = geometry["y"] + geometry["height"] - EDITOR_H - border
        geometry["editorX"], geometry["editorY"] = ex, ey
        with open(os.path.join(args.out, "window.json"), "w") as f:
            json.dump(geometry, f)

        # The splash fades in over half a second of its own clock, which runs slower on a busy
        # machine, so a few frames are kept.
        for frame in range(SPLASH_FRAMES):
            time.sleep(0.4)
            shot(args.out, "splash-%d" % frame)
        # The splash has gone once its progress track no longer shows over the canvas.
        deadline = time.monotonic() + SPLASH_WAIT_S
        while time.monotonic() < deadline:
            shot(args.out, "sign-in")
            if brightness(os.path.join(args.out, "sign-in.png"), ex + 540, ey + EDITOR_H - 73) < TRACK_GONE:
                break
            time.sleep(0.5)

        if args.sign_in:
            email, _, password = args.sign_in.partition(":")
            click(ex + 640, ey + 355)
            run("xdotool", "type", "--delay", "15", email)
            click(ex + 640, ey + 427)
            run("xdotool", "type", "--delay", "15", password)
            run("xdotool", "key", "Return")
            time.sleep(2.0)
            shot(args.out, "signed-in")
            click(ex + 1004, ey + 36)
            time.sleep(1.0)
            shot(args.out, "about")
            click(ex + 1004, ey + 36)  # the call-out closes on a click outside it
            time.sleep(0.5)

        if args.compose:
            compose_and_drag(args, ex, ey)
        return 0
    finally:
        for process in (app, service):
            if process is None:
                continue
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()


if __name__ == "__main__":
    sys.exit(main())
