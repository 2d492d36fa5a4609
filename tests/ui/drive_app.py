#!/usr/bin/python3
"""Drives the real VESK application on the current X display and captures the screen.

    drive_app.py --app PATH --out DIR --home DIR [--sign-in EMAIL:PASSWORD]

Writes splash-0.png to splash-5.png, sign-in.png and window.json (the window's geometry) into DIR; with --sign-in
it types the e-mail address and password into the sign-in panel, presses Return and writes
signed-in.png and about.png. Exits non-zero when the window never appears.
"""

import argparse
import json
import os
import subprocess
import sys
import time

EDITOR_W, EDITOR_H = 1280, 800
SPLASH_FRAMES = 6


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=30)


def shot(out, name):
    run("import", "-window", "root", os.path.join(out, name + ".png"))


def click(x, y):
    run("xdotool", "mousemove", str(x), str(y), "click", "1")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--sign-in")
    args = parser.parse_args()

    env = dict(os.environ)
    env["HOME"] = args.home
    env["XDG_CONFIG_HOME"] = os.path.join(args.home, ".config")
    env["TMPDIR"] = os.path.join(args.home, "tmp")
    os.makedirs(env["TMPDIR"], exist_ok=True)

    started = time.monotonic()
    app = subprocess.Popen([args.app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        found = run("xdotool", "search", "--sync", "--limit", "1", "--name", "^VESK$")
        if found.returncode != 0 or not found.stdout.strip():
            print("no window", file=sys.stderr)
            return 1
        wid = found.stdout.split()[0]
        geometry = {}
        for line in run("xdotool", "getwindowgeometry", "--shell", wid).stdout.splitlines():
            key, _, value = line.partition("=")
            if key in ("X", "Y", "WIDTH", "HEIGHT"):
                geometry[key.lower()] = int(value)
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
        time.sleep(4.0)
        shot(args.out, "sign-in")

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
        return 0
    finally:
        app.terminate()
        try:
            app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            app.kill()


if __name__ == "__main__":
    sys.exit(main())
