#!/usr/bin/python3
"""Drives the real VESK application on the current X display and captures the screen.

    drive_app.py --app PATH --out DIR --home DIR [--sign-in EMAIL:PASSWORD [--standin PORT] [--script FILE]]

Writes splash-0.png to splash-5.png, sign-in.png and window.json (the window's geometry) into DIR; with --sign-in
it starts the stand-in service (tests/standin/standin.py) on the given port (0: any free one) with
that one user, points the application at it through VESK_SERVICE_URL, types the e-mail address and
password into the sign-in panel, presses Return and writes signed-in.png and about.png. With
--script it then runs the steps of a JSON list, each an object with "do" one of click,
doubleclick, type, key, scroll, resize, shot, wait, requests, waitcolour, waitchange, droptarget
and drag, and coordinates relative to the editor's top-left corner (see
tests/ui/AppWindowTest.cpp). "requests" waits until the stand-in has received a request to a path
and writes every request it received to NAME.json. "waitcolour" shoots NAME.png until the pixel
at "at" is near "colour"; "waitchange" shoots NAME.png until at least "pixels" pixels within
"radius" of "at" differ from the earlier shot "from". "droptarget" starts "program", a window of
the test's own that accepts file drops, at "at"; "drag" presses at "at", moves in steps to "to"
(shooting "heldshot".png, when given, before it lets go) and lets go, then waits for that window
to report its drop to NAME.txt. A step with "window" (a regular expression for a window's title)
takes "at" and "to" relative to that window's top-left corner instead of the editor's, once the
window shows; "findwindow" waits for it and writes its geometry to NAME.json. "waitgone" waits
until no window's title matches "window" any more; "waitfile" waits until the file at "path"
exists and is not empty. Every step waits for what it needs to see, up to a generous cap. Exits
non-zero when the window never appears or a step fails.

The application runs as on a clean Debian 12 machine, where no desktop dialog program is
installed: where zenity or kdialog is on the PATH, the application gets a PATH without them, so
that its file dialogs are always the framework's own.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import time
import urllib.request

EDITOR_W, EDITOR_H = 1280, 800
SPLASH_FRAMES = 6
# Caps, far above what an idle machine needs: an application slowed by a sanitizer, several at once
# on a busy machine, takes over a minute to take a sign-in typed key by key.
WINDOW_WAIT_S = 60.0
SERVICE_WAIT_S = 15.0
SCREEN_WAIT_S = 150.0
DIALOG_PROGRAMS = ("zenity", "kdialog")  # what the framework would open file dialogs with
# Colours (red, green, blue) the steps wait for, and how far a pixel may stray from them.
CARD_BODY, ACCENT, SURFACE = (0x15, 0x18, 0x1E), (0x12, 0xC9, 0x8A), (0x1C, 0x20, 0x27)


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=30)


def shot(out, name):
    run("import", "-window", "root", os.path.join(out, name + ".png"))


def pixel(png, x, y):
    """The red, green and blue of one pixel."""
    text = run("convert", png, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-").stdout
    for line in text.splitlines():
        if line.startswith("0,0:"):
            values = line.split("(")[1].split(")")[0].split(",")
            return tuple(int(float(v)) for v in values[:3])
    return (0, 0, 0)


def near(colour, target, tolerance):
    return sum(abs(a - b) for a, b in zip(colour, target)) <= tolerance


def changed_pixels(before, after, x, y, radius):
    """How many pixels of the square of half-side `radius` around (x, y) differ between two shots
    by more than a faint change of shade."""
    area = "[%dx%d+%d+%d]" % (2 * radius, 2 * radius, max(0, x - radius), max(0, y - radius))
    result = run("compare", "-metric", "AE", "-fuzz", "5%", before + area, after + area, "null:")
    try:
        return float(result.stderr.split()[0])
    except (IndexError, ValueError):
        return 0


# The application's main window, once found: what wake() nudges.
woken_window = None


def wake():
    """Sets a property that means nothing to the application on its window. The framework's X11
    loop reads events only when its connection has new data, so events that came in while it was
    painting (keys typed, a click) can wait in its queue until some later event arrives; a slowed
    application (under a sanitizer) held a typed sign-in that way for a minute. The property's
    change notice is such a later event, and changes nothing else."""
    if woken_window is not None:
        run("xdotool", "set_window", "--role", "vesk-driver", woken_window)


def wait_for_screen(out, name, looks_right):
    """Shoots the screen into NAME.png until looks_right(png) holds or the cap runs out, waking
    the application before each shot."""
    png = os.path.join(out, name + ".png")
    deadline = time.monotonic() + SCREEN_WAIT_S
    while True:
        wake()
        shot(out, name)
        if looks_right(png):
            return True
        if time.monotonic() > deadline:
            print("%s never showed" % name, file=sys.stderr)
            return False
        time.sleep(0.3)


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
                global woken_window
                geometry["window"] = woken_window = wid
                return geometry
        time.sleep(0.2)
    return None


def program_path_without(programs, home):
    """A PATH that holds every program of the current one but `programs`: a folder of links in
    `home`. None when none of them is on the PATH, so that the PATH can stay as it is."""
    folders = [f for f in os.environ.get("PATH", "").split(os.pathsep) if f and os.path.isdir(f)]
    if not any(os.path.exists(os.path.join(f, p)) for f in folders for p in programs):
        return None
    links = os.path.join(home, ".programs")
    os.makedirs(links, exist_ok=True)
    for folder in folders:
        for name in os.listdir(folder):
            target, link = os.path.join(folder, name), os.path.join(links, name)
            if name in programs or os.path.lexists(link) or not os.access(target, os.X_OK):
                continue
            os.symlink(target, link)
    return links


def start_standin(port, user, out):
    """Starts the stand-in service; its log goes to a file, so it never blocks on a full pipe.
    Returns the process and the port it listens on."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "standin", "standin.py")
    log = open(os.path.join(out, "standin.log"), "w")
    service = subprocess.Popen(["/usr/bin/python3", script, "--port", str(port), "--user", user],
                               stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    deadline = time.monotonic() + SERVICE_WAIT_S
    while time.monotonic() < deadline:
        with open(log.name) as f:
            first = f.readline()
            if first.startswith("PORT"):
                return service, int(first.split()[1])
        if service.poll() is not None:
            return None, 0
        time.sleep(0.1)
    service.kill()
    return None, 0


def click(x, y):
    run("xdotool", "mousemove", str(x), str(y), "click", "1")


def standin_requests(port):
    url = "http://127.0.0.1:%d/__standin/requests" % port
    with urllib.request.urlopen(url, timeout=10) as reply:
        return json.loads(reply.read().decode("utf-8"))


def start_drop_target(step, x, y, out):
    """Starts the test's drop target at (x, y) and waits until it shows."""
    ready = os.path.join(out, step["name"] + ".ready")
    target = subprocess.Popen([step["program"], "--out", os.path.join(out, step["name"] + ".txt"), "--ready", ready,
                               "--x", str(x), "--y", str(y), "--size", str(step.get("size", 200)),
                               "--timeout", str(int(SCREEN_WAIT_S))],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + WINDOW_WAIT_S
    while time.monotonic() < deadline and not os.path.exists(ready):
        time.sleep(0.1)
    return target if os.path.exists(ready) else None


def drag(x, y, tx, ty, steps=20, held=None):
    """A press, a slow move and a release, as a hand would drag; `held` runs just before the
    release."""
    run("xdotool", "mousemove", str(x), str(y))
    time.sleep(0.2)
    run("xdotool", "mousedown", "1")
    time.sleep(0.2)
    for i in range(1, steps + 1):
        run("xdotool", "mousemove", str(x + (tx - x) * i // steps), str(y + (ty - y) * i // steps))
        time.sleep(0.05)
    time.sleep(0.3)
    if held is not None:
        held()
    run("xdotool", "mouseup", "1")


def visible_windows(title):
    """The shown windows whose title matches the regular expression `title`, with their geometry,
    newest last (X hands out window ids in increasing order)."""
    found = []
    for wid in run("xdotool", "search", "--onlyvisible", "--name", title).stdout.split():
        name = run("xdotool", "getwindowname", wid).stdout.rstrip("\n")
        if re.search(title, name) is None:
            continue
        geometry = geometry_of(wid)
        if geometry.get("width", 0) > 1 and geometry.get("height", 0) > 1:
            geometry["window"] = wid
            found.append(geometry)
    return sorted(found, key=lambda g: int(g["window"]))


def poll(check):
    """The first true result of check(), looked for every 0.2 s up to the cap, waking the
    application before each look; None when none came."""
    deadline = time.monotonic() + SCREEN_WAIT_S
    while time.monotonic() < deadline:
        wake()
        result = check()
        if result:
            return result
        time.sleep(0.2)
    return None


def wait_for_window(title):
    """The newest shown window titled so, once it shows; None when it never did."""
    window = poll(lambda: (visible_windows(title) or [None])[-1])
    if window is None:
        print("no window titled %r showed" % title, file=sys.stderr)
    return window


def wait_until_gone(title):
    """True once no shown window's title matches `title`; False when one still does at the cap."""
    if poll(lambda: not visible_windows(title)):
        return True
    print("the window titled %r never went" % title, file=sys.stderr)
    return False


def wait_for_file(path):
    deadline = time.monotonic() + SCREEN_WAIT_S
    while time.monotonic() < deadline:
        wake()
        if os.path.isfile(path) and os.path.getsize(path) > 0:
            return True
        time.sleep(0.2)
    print("%s never arrived" % path, file=sys.stderr)
    return False


def run_script(steps, ex, ey, wid, port, out):
    """Runs the test's steps; returns False when one of them could not be done."""
    drop_target = None
    for step in steps:
        kind = step["do"]
        at = step.get("at", [0, 0])
        ox, oy = ex, ey
        if "window" in step and kind != "waitgone":
            window = wait_for_window(step["window"])
            if window is None:
                return False
            ox, oy = window["x"], window["y"]
        x, y = ox + at[0], oy + at[1]
        if kind == "click":
            click(x, y)
        elif kind == "doubleclick":
            run("xdotool", "mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "80", "1")
        elif kind == "type":
            run("xdotool", "type", "--delay", "40", step["text"])
        elif kind == "key":
            run("xdotool", "key", step["key"])
        elif kind == "scroll":
            run("xdotool", "mousemove", str(x), str(y))
            for _ in range(step.get("count", 1)):
                run("xdotool", "click", str(step["button"]))
        elif kind == "resize":
            geometry = geometry_of(wid)
            run("xdotool", "windowsize", wid, str(geometry["width"] + step["dw"]), str(geometry["height"] + step["dh"]))
        elif kind == "shot":
            shot(out, step["name"])
        elif kind == "wait":
            time.sleep(step["s"])
        elif kind == "requests":
            deadline = time.monotonic() + step.get("timeout", 20.0)
            records = []
            while time.monotonic() < deadline:
                records = standin_requests(port)
                if any(r["path"].startswith(step["path"]) for r in records):
                    break
                time.sleep(0.2)
            with open(os.path.join(out, step["name"] + ".json"), "w") as f:
                json.dump(records, f)
        elif kind == "waitcolour":
            colour, tolerance = tuple(step["colour"]), step.get("tolerance", 40)
            if not wait_for_screen(out, step["name"], lambda png: near(pixel(png, x, y), colour, tolerance)):
                return False
        elif kind == "waitchange":
            before, radius, pixels = os.path.join(out, step["from"] + ".png"), step["radius"], step["pixels"]
            if not wait_for_screen(out, step["name"], lambda png: changed_pixels(before, png, x, y, radius) >= pixels):
                return False
        elif kind == "droptarget":
            drop_target = start_drop_target(step, x, y, out)
            if drop_target is None:
                print("the drop target never showed", file=sys.stderr)
                return False
        elif kind == "drag":
            held = (lambda: shot(out, step["heldshot"])) if "heldshot" in step else None
            drag(x, y, ox + step["to"][0], oy + step["to"][1], held=held)
            if drop_target is not None:
                try:
                    drop_target.wait(timeout=SCREEN_WAIT_S)
                except subprocess.TimeoutExpired:
                    drop_target.kill()
                drop_target = None
        elif kind == "findwindow":
            with open(os.path.join(out, step["name"] + ".json"), "w") as f:
                json.dump(window, f)
        elif kind == "waitgone":
            if not wait_until_gone(step["window"]):
                return False
        elif kind == "waitfile":
            if not wait_for_file(step["path"]):
                return False
        else:
            print("unknown step %r" % kind, file=sys.stderr)
            return False
        # Each step's effect (a repaint, a call-out) reaches the screen before the next one.
        time.sleep(step.get("settle", 0.3))
    return True


def launch(app, home, service_url=None):
    """Starts the application with `home` as its HOME, configuration and temporary folder, talking
    to `service_url` (None: the address it was built with)."""
    env = dict(os.environ)
    env.pop("VESK_SERVICE_URL", None)
    if service_url:
        env["VESK_SERVICE_URL"] = service_url
    env["HOME"] = home
    env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    env["TMPDIR"] = os.path.join(home, "tmp")
    os.makedirs(env["TMPDIR"], exist_ok=True)
    programs = program_path_without(DIALOG_PROGRAMS, home)
    if programs is not None:
        env["PATH"] = programs
    return subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def record_editor_origin(geometry, out):
    """The editor's top-left corner on the screen, also written with the window's geometry to
    window.json. The editor fills the window below its title bar, inside an equal border on three
    sides."""
    border = max(0, (geometry["width"] - EDITOR_W) // 2)
    ex = geometry["x"] + border
    ey = geometry["y"] + geometry["height"] - EDITOR_H - border
    geometry["editorX"], geometry["editorY"] = ex, ey
    with open(os.path.join(out, "window.json"), "w") as f:
        json.dump(geometry, f)
    return ex, ey


def stop(process):
    if process is None:
        return
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--sign-in")
    parser.add_argument("--standin", type=int, default=0)
    parser.add_argument("--script")
    args = parser.parse_args()

    service, port = None, 0
    service_url = None
    if args.sign_in:
        service, port = start_standin(args.standin, args.sign_in, args.out)
        if service is None:
            print("the stand-in service did not start", file=sys.stderr)
            return 1
        service_url = "http://127.0.0.1:%d" % port

    app = launch(args.app, args.home, service_url)
    try:
        geometry = find_window()
        if geometry is None:
            print("no window", file=sys.stderr)
            return 1
        ex, ey = record_editor_origin(geometry, args.out)

        # The splash fades in over half a second, so a few frames are kept.
        for frame in range(SPLASH_FRAMES):
            time.sleep(0.4)
            shot(args.out, "splash-%d" % frame)
        # The sign-in panel shows once the splash has gone: its card and its accent button.
        wait_for_screen(args.out, "sign-in", lambda png: near(pixel(png, ex + 640, ey + 600), CARD_BODY, 12)
                        and near(pixel(png, ex + 485, ey + 520), ACCENT, 40))

        if args.sign_in:
            email, _, password = args.sign_in.partition(":")
            click(ex + 640, ey + 355)
            run("xdotool", "type", "--delay", "15", email)
            click(ex + 640, ey + 427)
            run("xdotool", "type", "--delay", "15", password)
            run("xdotool", "key", "Return")
            # Signed in: the panel's Sign In button has gone and the whole window shows what the
            # tests check on this screen: the top bar, the active BUILD tab, the account button and
            # the Build page's Drums card. A slowed application (under a sanitizer) paints these
            # one after another, so each is awaited.
            wait_for_screen(args.out, "signed-in", lambda png: near(pixel(png, ex + 1064, ey + 36), ACCENT, 40)
                            and not near(pixel(png, ex + 485, ey + 520), ACCENT, 40)
                            and near(pixel(png, ex + 600, ey + 10), CARD_BODY, 4)
                            and near(pixel(png, ex + 760, ey + 36), SURFACE, 20)
                            and near(pixel(png, ex + 640, ey + 500), CARD_BODY, 12))
            click(ex + 1004, ey + 36)
            wait_for_screen(args.out, "about", lambda png: near(pixel(png, ex + 1000, ey + 300), CARD_BODY, 8))
            if args.script:
                with open(args.script) as f:
                    steps = json.load(f)
                if not run_script(steps, ex, ey, geometry["window"], port, args.out):
                    return 1
        return 0
    finally:
        for process in (app, service):
            stop(process)


if __name__ == "__main__":
    sys.exit(main())
