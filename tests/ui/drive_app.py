#!/usr/bin/python3
"""Drives the real VESK application on the current X display and captures the screen.

    drive_app.py --app PATH --out DIR --home DIR [--jack [--jack-later] [--jack-kill-after S]] [--no-audio] [--busy N]
                 [--loop-report] [--sign-in EMAIL:PASSWORD | --sign-up EMAIL:PASSWORD]
                 [--standin PORT] [--standin-config JSON] [--script FILE] [--run-script PATH]

Writes splash.png (the frame that showed most of the splash's wordmark), sign-in.png and window.json (the
window's geometry) into DIR; with --sign-in
it starts the stand-in service (tests/standin/standin.py) on the given port (0: any free one) with
that one user, points the application at it through VESK_SERVICE_URL, types the e-mail address and
password into the sign-in panel, presses Return and writes signed-in.png and about.png. With
--sign-up the stand-in starts without users and the account is created through the panel's
create-account path (sign-up.png shows the panel filled in before Return). --standin-config
posts a JSON object to the stand-in's /__standin/config before the application starts. With
--script it then runs the steps of a JSON list, each an object with "do" one of click,
doubleclick, type, key, scroll, resize, shot, wait, requests, waitcolour, waitchange, droptarget
and drag, and coordinates relative to the editor's top-left corner (see
tests/ui/AppWindowTest.cpp). "shot" with "steady" keeps shooting until two shots in a row are
the same. "requests" waits until the stand-in has received a request to a path
and writes every request it received to NAME.json. "waitcolour" shoots NAME.png until the pixel
at "at" is near "colour" (with "unlike", until it is not); "waitcount" until at least "count"
pixels of the area are near "colour"; "waitchange" until at least "pixels" pixels of the area
differ from the earlier shot "from"; "waitsame" until none does, keeping the last shot and going
on when none came by the cap. An area is "size" [w, h] from "at", or the square within "radius"
of "at". "droptarget" starts "program", a window of
the test's own that accepts file drops, at "at"; "drag" presses at "at", moves in steps to "to"
(shooting "heldshot".png, when given, before it lets go; with "heldcount", an object like a
"waitcount" step, once the screen shows that) and lets go, then waits for that window
to report its drop to NAME.txt. A step with "window" (a regular expression for a window's title:
"^$" for the untitled call-out box, "^menu$" for menus; "windowsize" [w, h] tells it from others
of that title) takes "at" and "to" relative to that window's top-left corner instead of the
editor's, once the window shows; "findwindow" waits for it and writes its geometry to NAME.json, with "waitedS", how long it
waited;
"closewindow" asks it to close as a window manager's close button would (there is no window
manager under Xvfb) and waits until it has gone; "waitgone" waits until no window's title matches
"window" any more; "waitfile" waits until the file at "path" exists and is not empty. "process"
writes what the application holds to NAME.json: the files its descriptors name ("files") and its
resident memory now and at most, in kilobytes ("rssKb", "peakRssKb"). "hover"
only moves the pointer to "at". "requests" takes an optional "count": it then waits for that many
requests to the path (of "method" when given). "standinrules" queues the scripted answers
"rules" (see standin.py) on the running stand-in. "quit" sends the application's main window the
same close and waits for the process to end; it writes {"seconds": from the close to the exit,
"exitCode": ...} to NAME.json. "loopreport" (with --loop-report, which starts the application with its message thread watched)
asks it for the longest stretch its message thread spent away from its event loop since the last
such step, in the thread's CPU time, and writes {"longestMs", "doing", "stretches", "sequence"}
to NAME.json. "relaunch" starts the application again with the same home,
configuration, service and JACK server, waits past the splash until it shows signed in and writes
NAME.png. With --jack the application plays through a JACK server on its dummy driver (48 kHz, 512
frames) of this run's own, in a /dev/shm of the run's own (see private_jack_folder), and
"jackrec" records the application's JACK output for "s" seconds into NAME.wav; "jackkill" ends
that server, "jackstart" starts it again at "rate", "jackclient" waits for the application's
client to be back on it and connected, "jackclients" writes the clients with ports on it to
NAME.json (a jack_lsp that the server holds is reported, see JackServer.lsp), and "watch" looks at the screen many times a second until
what it asks for shows, timed from such a moment (see jack_step and watch_screen). "jackkill" with
"after" ends the server that many seconds after the last "jackstart"; "jackstart" with "playback"
starts it with that many playback ports. --jack-later names the server but leaves it to the
script's "jackstart" to start it, after the application; --jack-kill-after S kills it S seconds
after the application was started (and writes jackkill.json). --no-audio starts the application
with no JACK server and an ALSA configuration without devices, as on a machine without a sound
card. --busy N keeps N processors busy (each for at most BUSY_S seconds) from before the start. Every step waits for what it needs to see, up to a generous cap. Exits non-zero
when the window never appears, a step fails, a "quit" ends the application with a code other than
0, or the application's standard error (kept in DIR/application.stderr) holds a sanitizer's report.
Every look reads where the window stands at that moment (the framework maps it at the screen's
corner and moves it as it first paints); a run that fails keeps its last picture and, in
window.json, the geometry that look used. --hold-at-corner S stops the application for S seconds
the moment its window shows at the corner, as a busy machine may, and writes held.json (see
CornerHold). --run-script starts the application through PATH (scripts/run.sh) as a user would,
pointed at the build folder of --app: the script starts the stand-in itself, and the driver signs
in with the account the script prints (kept in run-script.out) and writes run-script.json (the
account, the stand-in's port and process, and the seconds from the start to the printed account
and to the window). "quit" then waits for the script to end, "interrupt" sends the script SIGINT
as Ctrl-C would and writes {"exitCode", "app", "appRunning"} to NAME.json once it has ended (the
application it had started, and whether that still runs), and "servicegone" writes
{"pid", "running", "answers"} to NAME.json: the stand-in's process and whether it still runs, and
whether anything still answers on its port. "relaunch" runs the script again, which starts a
stand-in of its own, and writes {"account", "port", "standin"} of that second run to NAME.json.

The application runs as on a clean Debian 12 machine, where no desktop dialog program is
installed: where zenity or kdialog is on the PATH, the application gets a PATH without them, so
that its file dialogs are always the framework's own.
"""

import argparse
import ctypes
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import struct
import threading
import urllib.request
import xml.etree.ElementTree as ElementTree
import zlib

EDITOR_W, EDITOR_H = 1280, 800
# The splash's wordmark: its white strokes cross this row of the editor (from x, to x, at y); about
# a hundred of the row's pixels are bright once it shows in full, and this many make a clear picture.
WORDMARK_ROW = (520, 760, 388)
WORDMARK_SHOWN = 60
# Caps, far above what an idle machine needs: an application slowed by a sanitizer, several at once
# on a busy machine, takes over a minute to take a sign-in typed key by key.
WINDOW_WAIT_S = 60.0
SERVICE_WAIT_S = 15.0
SCREEN_WAIT_S = 150.0
SPLASH_MISSED_S = 6.0
DIALOG_PROGRAMS = ("zenity", "kdialog")  # what the framework would open file dialogs with
# Colours (red, green, blue) the steps wait for, and how far a pixel may stray from them.
CARD_BODY, ACCENT, SURFACE = (0x15, 0x18, 0x1E), (0x12, 0xC9, 0x8A), (0x1C, 0x20, 0x27)
# The sign-in panel, from the editor's corner: a point of its card and one of its Sign In button.
SIGN_IN_CARD, SIGN_IN_BUTTON = (640, 600), (485, 520)


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=30)


STARTED = time.monotonic()


def progress(text):
    """Says on stderr how far the run has got and when: a run that fails or is cut off by its
    cap then tells where it was and what took the time."""
    print("%7.1f s  %s" % (time.monotonic() - STARTED, text), file=sys.stderr, flush=True)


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


def square(x, y, radius):
    """The area (left, top, width, height) of the square of half-side `radius` around (x, y)."""
    return (max(0, x - radius), max(0, y - radius), 2 * radius, 2 * radius)


def changed_pixels(before, after, area):
    """How many pixels of the area (left, top, width, height) differ between two shots by more
    than a faint change of shade."""
    crop = "[%dx%d+%d+%d]" % (area[2], area[3], area[0], area[1])
    result = run("compare", "-metric", "AE", "-fuzz", "5%", before + crop, after + crop, "null:")
    try:
        return float(result.stderr.split()[0])
    except (IndexError, ValueError):
        return 0


def count_near(png, area, colour, tolerance):
    """How many pixels of the area (left, top, width, height) are within `tolerance` of `colour`."""
    text = run("convert", png, "-crop", "%dx%d+%d+%d" % (area[2], area[3], area[0], area[1]), "-depth", "8", "txt:-").stdout
    count = 0
    for line in text.splitlines():
        if line.startswith("#") or "(" not in line:
            continue
        values = line.split("(")[1].split(")")[0].split(",")
        count += 1 if near(tuple(int(float(v)) for v in values[:3]), colour, tolerance) else 0
    return count


STEADY_WAIT_S = 20.0  # a cap on waiting for the screen to settle; a screen that never does is shot as it is


def steady_shot(out, name):
    """Shoots NAME.png until two shots in a row are the same, so a slowed application has done
    all it was asked (a run of wheel steps, a rebuilt form) before the picture is kept."""
    png = os.path.join(out, name + ".png")
    previous = os.path.join(out, name + ".previous.png")
    deadline = time.monotonic() + STEADY_WAIT_S
    shot(out, name)
    while time.monotonic() < deadline:
        os.replace(png, previous)
        time.sleep(0.3)
        shot(out, name)
        result = run("compare", "-metric", "AE", previous, png, "null:")
        if result.stderr.split()[:1] == ["0"]:
            break
    if os.path.exists(previous):
        os.remove(previous)


def wait_for_screen(out, name, looks_right):
    """Shoots the screen into NAME.png until looks_right(png) holds or the cap runs out, waking
    the application before each shot."""
    png = os.path.join(out, name + ".png")
    deadline = time.monotonic() + SCREEN_WAIT_S
    while True:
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
    """The application's main window, once it shows (is mapped) at its full size: smaller helper
    windows share its name, and the framework creates the window some time before it maps it. Its
    place is not final yet: the framework maps it at the screen's corner and moves it only as it
    first paints, so every look reads the place again (see `wait_for_editor_screen`)."""
    deadline = time.monotonic() + WINDOW_WAIT_S
    while time.monotonic() < deadline:
        for wid in run("xdotool", "search", "--onlyvisible", "--name", "^VESK$").stdout.split():
            geometry = geometry_of(wid)
            if geometry.get("width", 0) >= EDITOR_W and geometry.get("height", 0) >= EDITOR_H:
                geometry["window"] = wid
                return geometry
        time.sleep(0.05)  # soon after it shows: the splash runs on from its first frame
    return None


def settled_geometry(wid):
    """The window's geometry once it has painted and holds still. The framework gives its window
    its frame only around the first paint, so a geometry read as soon as the window shows can be a
    few pixels narrower than the one the editor ends up in: the same read twice in a row is kept."""
    previous = geometry_of(wid)
    deadline = time.monotonic() + SERVICE_WAIT_S
    while time.monotonic() < deadline:
        time.sleep(0.3)
        current = geometry_of(wid)
        if current == previous:
            break
        previous = current
    previous["window"] = wid
    return previous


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
    users = ["--user", user] if user else []
    service = subprocess.Popen(["/usr/bin/python3", script, "--port", str(port)] + users,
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


def post_standin(port, control, body):
    request = urllib.request.Request("http://127.0.0.1:%d/__standin/%s" % (port, control), data=body.encode("utf-8"),
                                     headers={"Content-Type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, timeout=10) as reply:
        return reply.status == 200


def configure_standin(port, config):
    return post_standin(port, "config", config)


# The running application and how to start it again; "quit" and "relaunch" steps change it.
SESSION = {"app": None, "launch": None, "loop_report": None, "standin": None, "marks": {}, "errors": None,
           "run_script": False}
QUIT_WAIT_S = 30.0  # a cap on the wait for the process to end; the test judges the time it took


def quit_app(step, wid, out):
    """Closes the window as a window manager would and times the process's exit."""
    app = SESSION["app"]
    start = time.monotonic()
    if not ask_to_close(wid):
        print("the close was not sent", file=sys.stderr)
        return False
    deadline = start + QUIT_WAIT_S
    while True:
        try:
            code = app.wait(timeout=0.25)
            break
        except subprocess.TimeoutExpired:
            if time.monotonic() > deadline:
                print("the application did not quit", file=sys.stderr)
                return False
    with open(os.path.join(out, step["name"] + ".json"), "w") as f:
        json.dump({"seconds": time.monotonic() - start, "exitCode": code}, f)
    SESSION["app"] = None
    if code != 0:
        # Asked to close, it has nothing to end with but success: a sanitizer's report at exit
        # ends it with another code.
        print("the application quit with exit code %d" % code, file=sys.stderr)
        return False
    return True


LOOP_REPORT_VARIABLE = "VESK_LOOP_REPORT"
SYS_TGKILL = 234  # x86-64


def loop_report(step, out):
    """Asks the application for the report of its message thread's longest stretch away from its
    event loop since the last report, waits for it and keeps it as NAME.json. The signal goes to
    the main thread, the message thread, so that it leaves its wait for events at once."""
    path, app = SESSION["loop_report"], SESSION["app"]
    if path is None or app is None:
        print("loopreport needs --loop-report and a running application", file=sys.stderr)
        return False

    def sequence():
        try:
            with open(path) as f:
                return json.load(f).get("sequence", 0)
        except (OSError, ValueError):
            return 0

    before = sequence()
    ctypes.CDLL(None, use_errno=True).syscall(SYS_TGKILL, app.pid, app.pid, signal.SIGUSR1)
    if poll(lambda: sequence() > before) is None:
        print("the application wrote no loop report", file=sys.stderr)
        return False
    with open(path) as f, open(os.path.join(out, step["name"] + ".json"), "w") as kept:
        kept.write(f.read())
    return True


def write_process(app, path):
    """Writes what the application holds now to `path`: {"files": what its open descriptors name,
    "rssKb": its resident memory, "peakRssKb": the most it has held}."""
    if app is None or app.poll() is not None:
        print("process needs a running application", file=sys.stderr)
        return False
    files = []
    fds = "/proc/%d/fd" % app.pid
    for fd in os.listdir(fds):
        try:
            files.append(os.readlink(os.path.join(fds, fd)))
        except OSError:
            pass  # closed meanwhile
    memory = {}
    with open("/proc/%d/status" % app.pid) as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                memory[key] = int(value.split()[0])
    with open(path, "w") as f:
        json.dump({"files": sorted(files), "rssKb": memory.get("VmRSS", 0), "peakRssKb": memory.get("VmHWM", 0)}, f)
    return True


def signed_in_screen(ex, ey):
    """Past the splash and the sign-in panel: the top bar and the active BUILD tab show."""
    return lambda png: near(pixel(png, ex + 600, ey + 10), CARD_BODY, 4) and near(pixel(png, ex + 1064, ey + 36), ACCENT, 40)


def shows_signed_in(png, ex, ey):
    """signed_in_screen for a look at the editor's corner (ex, ey)."""
    return signed_in_screen(ex, ey)(png)


def relaunch(step, out):
    """Starts the application again; returns its window's geometry and editor corner, or None.
    Started through the run script, the script starts a stand-in of its own again: what it prints
    this time (the account, the port) and its stand-in's process go to NAME.json, and the driver
    talks to that stand-in from now on."""
    printed_before = printed_size(SESSION["errors"]) if SESSION["run_script"] else 0
    SESSION["app"] = SESSION["launch"]()
    if SESSION["run_script"]:
        printed = account_printed(SESSION["app"], SESSION["errors"], printed_before)
        if printed is None:
            return None
        SESSION["account"], SESSION["port"] = printed
        SESSION["standin"] = next(iter(children_running(SESSION["app"].pid, "standin.py")), None)
        with open(os.path.join(out, step["name"] + ".json"), "w") as f:
            json.dump({"account": SESSION["account"], "port": SESSION["port"], "standin": SESSION["standin"]}, f)
    geometry = find_window()
    if geometry is None:
        print("no window after the relaunch", file=sys.stderr)
        return None
    if not wait_for_editor_screen(out, step["name"], geometry["window"], shows_signed_in):
        return None
    geometry = settled_geometry(geometry["window"])
    ex, ey = record_editor_origin(geometry, out)
    return geometry, ex, ey


def visible_windows(title):
    """The shown windows whose title matches the regular expression `title`, with their geometry,
    newest last (X hands out window ids in increasing order)."""
    found = []
    root = run("xdotool", "search", "--maxdepth", "0", "--name", ".*").stdout.split()
    for wid in run("xdotool", "search", "--onlyvisible", "--name", title).stdout.split():
        if wid in root:
            continue
        name = run("xdotool", "getwindowname", wid).stdout.rstrip("\n")
        if re.search(title, name) is None:
            continue
        geometry = geometry_of(wid)
        if geometry.get("width", 0) > 1 and geometry.get("height", 0) > 1:
            geometry["window"] = wid
            found.append(geometry)
    return sorted(found, key=lambda g: int(g["window"]))


def poll(check):
    """The first true result of check(), looked for every 0.2 s up to the cap; None when none
    came."""
    deadline = time.monotonic() + SCREEN_WAIT_S
    while time.monotonic() < deadline:
        result = check()
        if result:
            return result
        time.sleep(0.2)
    return None


def wait_for_window(title, size=None):
    """The newest shown window titled so (and of `size` [width, height] when given), once it
    shows; None when it never did."""
    window = poll(lambda: ([w for w in visible_windows(title) if size is None or [w["width"], w["height"]] == list(size)]
                           or [None])[-1])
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
        if os.path.isfile(path) and os.path.getsize(path) > 0:
            return True
        time.sleep(0.2)
    print("%s never arrived" % path, file=sys.stderr)
    return False


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XMapRequestEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong)]


class XConfigureRequestEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("above", ctypes.c_ulong), ("detail", ctypes.c_int),
                ("value_mask", ctypes.c_ulong)]


class XWindowChanges(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("sibling", ctypes.c_ulong), ("stack_mode", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent), ("xmaprequest", XMapRequestEvent),
                ("xconfigurerequest", XConfigureRequestEvent), ("pad", ctypes.c_long * 24)]


class XTextProperty(ctypes.Structure):
    _fields_ = [("value", ctypes.c_void_p), ("encoding", ctypes.c_ulong), ("format", ctypes.c_int), ("nitems", ctypes.c_ulong)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def xlib():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                              ctypes.c_ulong, ctypes.c_int]
    x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
    x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                          ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
    x11.XGetWMName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XTextProperty)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XConfigureWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.POINTER(XWindowChanges)]
    x11.XSetErrorHandler.restype = ctypes.c_void_p
    x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
    return x11


X_IS_VIEWABLE = 2
# A window that goes while it is being read raises an X error, which by default ends the reading
# process; errors are ignored instead and the read reports the window as gone.
X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)


WINDOW_MANAGER_ATOMS = (b"WM_PROTOCOLS", b"WM_DELETE_WINDOW")


def hold_window_manager_atoms():
    """Creates the atoms of the close request on the display and keeps them there for the run.
    The framework looks them up only if they exist when the application starts, as they do where
    a window manager runs, and the server forgets them when its last client leaves. Returns the
    connection that holds them."""
    x11 = xlib()
    display = x11.XOpenDisplay(None)
    if display:
        for atom in WINDOW_MANAGER_ATOMS:
            x11.XInternAtom(display, atom, 0)
        x11.XFlush(display)
    return display


def ask_to_close(wid):
    """Sends the window the close request a window manager's close button sends (WM_DELETE_WINDOW)."""
    x11 = xlib()
    display = x11.XOpenDisplay(None)
    if not display:
        return False
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(wid)
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, int(wid), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)
    return True


X_ALL_PLANES, X_Z_PIXMAP = 0xFFFFFFFF, 2


class Frame:
    """A picture of part of the screen, from (left, top), as the X server holds it: four bytes a
    pixel, blue first."""

    def __init__(self, left, top, width, height, stride, data):
        self.left, self.top, self.width, self.height, self.stride, self.data = left, top, width, height, stride, data

    def pixel(self, x, y):
        """The red, green and blue of the screen's pixel (x, y)."""
        o = (y - self.top) * self.stride + 4 * (x - self.left)
        return (self.data[o + 2], self.data[o + 1], self.data[o])

    def save_png(self, path):
        raw = bytearray()
        for y in range(self.height):
            row = self.data[y * self.stride:y * self.stride + 4 * self.width]
            rgb = bytearray(3 * self.width)
            rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]
            raw += b"\0" + rgb

        def chunk(tag, body):
            return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(bytes(raw), 1)) + chunk(b"IEND", b""))


class Screen:
    """The screen read straight from the X server. A grab takes milliseconds where a shot through
    `import` takes a good part of a second on a busy machine, so a picture that lasts a moment
    (the splash) is caught whatever the machine's speed."""

    def __init__(self):
        self.x11 = xlib()
        self.x11.XSetErrorHandler(ctypes.cast(X_ERROR_HANDLER, ctypes.c_void_p))
        self.display = self.x11.XOpenDisplay(None)

    def grab(self, left=0, top=0, width=None, height=None):
        """Part of the screen (all of it by default) as a Frame, or None when the server gives no
        picture of a kind read here."""
        if not self.display:
            return None
        x11 = self.x11
        width = x11.XDisplayWidth(self.display, 0) if width is None else width
        height = x11.XDisplayHeight(self.display, 0) if height is None else height
        image = x11.XGetImage(self.display, x11.XDefaultRootWindow(self.display), left, top, width, height, X_ALL_PLANES,
                              X_Z_PIXMAP)
        if not image:
            return None
        i = image.contents
        frame = None
        if i.bits_per_pixel == 32 and i.byte_order == 0:  # LSBFirst: blue, green, red, pad
            frame = Frame(left, top, i.width, i.height, i.bytes_per_line, ctypes.string_at(i.data, i.bytes_per_line * i.height))
        x11.XDestroyImage(image)
        return frame

    def pixel(self, x, y):
        frame = self.grab(x, y, 1, 1)
        return frame.pixel(x, y) if frame is not None else (0, 0, 0)

    def geometry(self, wid):
        """The window's place and size on the screen as it is now, as `geometry_of` gives it, with
        "mapped" telling whether it shows; {} when it has gone. A read takes a fraction of a
        millisecond, so a look can be framed by two of them."""
        if not self.display:
            return {}
        x11 = self.x11
        attributes = XWindowAttributes()
        if not x11.XGetWindowAttributes(self.display, int(wid), ctypes.byref(attributes)):
            return {}
        root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x11.XQueryTree(self.display, int(wid), ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                              ctypes.byref(count)):
            return {}
        if children:
            x11.XFree(children)
        x, y = attributes.x, attributes.y
        if parent.value != attributes.root:
            # Inside a frame: its place on the screen, as the xdotool reading gives it.
            sx, sy, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
            x11.XTranslateCoordinates(self.display, int(wid), attributes.root, attributes.x, attributes.y,
                                      ctypes.byref(sx), ctypes.byref(sy), ctypes.byref(child))
            x, y = sx.value, sy.value
        return {"x": x, "y": y, "width": attributes.width, "height": attributes.height,
                "mapped": attributes.map_state == X_IS_VIEWABLE}

    def windows_named(self, name):
        """The ids of the top-level windows titled exactly `name`, mapped or not."""
        if not self.display:
            return []
        x11 = self.x11
        root, parent, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x11.XQueryTree(self.display, x11.XDefaultRootWindow(self.display), ctypes.byref(root), ctypes.byref(parent),
                              ctypes.byref(children), ctypes.byref(count)):
            return []
        ids = [children[i] for i in range(count.value)]
        if children:
            x11.XFree(children)
        found = []
        for wid in ids:
            # The framework writes the title as UTF-8 text, which XFetchName does not read.
            title = XTextProperty()
            if x11.XGetWMName(self.display, wid, ctypes.byref(title)) and title.value:
                if ctypes.string_at(title.value, title.nitems).decode("utf-8", "replace") == name:
                    found.append(str(wid))
                x11.XFree(title.value)
        return found

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None


def shows_sign_in(pixel_at, ex, ey):
    """The sign-in panel shows: its card and its accent Sign In button. `pixel_at(x, y)` reads the screen."""
    return (near(pixel_at(ex + SIGN_IN_CARD[0], ey + SIGN_IN_CARD[1]), CARD_BODY, 12)
            and near(pixel_at(ex + SIGN_IN_BUTTON[0], ey + SIGN_IN_BUTTON[1]), ACCENT, 40))


def wordmark_pixels(frame, ex, ey):
    """How many pixels of the row the splash's wordmark crosses are bright, as its white strokes are."""
    x0, x1, y = WORDMARK_ROW
    return sum(1 for x in range(x0, x1) if max(frame.pixel(ex + x, ey + y)) > 204)


def catch_splash(out, ex, ey, wid=None):
    """Reads the row the splash's wordmark crosses over and over from the moment the window shows
    until it shows the wordmark in full, the sign-in panel shows again after some of the wordmark
    did (the splash has gone) or the cap runs out, and keeps the clearest picture of the whole
    screen as splash.png. The splash runs for about three seconds of the application's clock
    however busy the machine is; a row is read in a millisecond where a shot through `import` can
    take a second, so no fixed number of shots can miss it.

    With the window's id `wid`, each look first reads where the window is and reads it again
    after, and a look during which it moved counts for nothing: the framework maps its window at
    the screen's corner and moves it only as it first paints, which a busy machine can put off
    for seconds. (ex, ey) then only says where the editor was first seen. Whatever the outcome,
    splash.png holds the picture kept (the last one looked at when nothing showed) and
    window.json the geometry that look used."""
    x0, x1, y = WORDMARK_ROW
    screen = Screen()
    best, most, best_geometry = None, -1, None
    geometry = None
    panel_since, panel_seen = None, False
    started = time.monotonic()
    deadline = started + SCREEN_WAIT_S

    def keep(frame, used):
        frame = frame or screen.grab()
        if frame is not None:
            frame.save_png(os.path.join(out, "splash.png"))
        if used:
            record_editor_origin(dict(used, window=wid), out)

    try:
        while time.monotonic() < deadline:
            # A window that has shown nothing at all for this long was never painted.
            if most <= 0 and not panel_seen and time.monotonic() - started > WINDOW_WAIT_S:
                keep(None, geometry)
                return False
            if wid is not None:
                geometry = screen.geometry(wid)
                if not geometry:
                    time.sleep(0.01)
                    continue
                ex, ey = editor_corner(geometry)
            row = screen.grab(ex + x0, ey + y, x1 - x0, 1)
            if row is None:
                if screen.grab(0, 0, 1, 1) is None:
                    print("the screen could not be read", file=sys.stderr)
                    return True
                time.sleep(0.01)  # the row lies off the screen where the window stands now
                continue
            # Clearer than any picture kept: the whole screen, counted again as it is now.
            frame = screen.grab() if wordmark_pixels(row, ex, ey) > most else None
            panel = shows_sign_in(screen.pixel, ex, ey)
            if wid is not None and screen.geometry(wid) != geometry:
                continue  # the window moved while it was looked at
            if frame is not None:
                count = wordmark_pixels(frame, ex, ey)
                if count > most:
                    best, most, best_geometry = frame, count, geometry
                if most >= WORDMARK_SHOWN:
                    break
            # The sign-in panel shows through the splash before it fades in, so only once the
            # wordmark has been seen does the panel mean that the splash has gone.
            panel_seen = panel_seen or panel
            if most > 0 and panel:
                break
            # The splash starts with the panel's first frame and runs for about three seconds.
            # A panel seen unbroken for longer, with nothing of the wordmark, means this driver
            # was starved while the splash ran: waiting on would only use up the cap.
            panel_since = (panel_since or time.monotonic()) if panel else None
            if most <= 0 and panel_since is not None and time.monotonic() - panel_since > SPLASH_MISSED_S:
                print("the splash was never seen", file=sys.stderr)
                keep(None, geometry)
                return True
            time.sleep(0.01)  # leaves the processor to the application between looks
        keep(best if most > 0 else None, best_geometry if most > 0 else geometry)
        return most > 0 or panel_seen
    finally:
        screen.close()


def close_window(title):
    window = wait_for_window(title)
    if window is None or not ask_to_close(window["window"]):
        return False
    deadline = time.monotonic() + SCREEN_WAIT_S
    while time.monotonic() < deadline:
        if all(w["window"] != window["window"] for w in visible_windows(title)):
            return True
        time.sleep(0.2)
    print("the window titled %r did not close" % title, file=sys.stderr)
    return False


JACK_RATE, JACK_PERIOD = 48000, 512
# A new client of a server that runs opens, lists and closes within a few hundred milliseconds even
# beside a loaded machine; one that takes seconds is held by the server (a client that does not
# answer a notification costs it a read timeout). Past the cap a call is given up.
JACK_SLOW_S, JACK_CALL_S = 5.0, 30.0
PR_SET_PDEATHSIG = 1


def end_with_parent():
    """Run in a child before it starts: the child gets SIGTERM when this driver ends, however it
    ends, so no server outlives a run that was cut short."""
    ctypes.CDLL("libc.so.6").prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def private_jack_folder():
    """Gives this driver, and so the server, the application and every JACK tool it starts, a
    /dev/shm of their own, apart from the other runs and tests on the machine. libjack keeps there
    what all servers of a user share: the registry of servers, which holds eight (servers killed by
    other runs keep their entries, and one more is refused), and each client's notification socket,
    named after the client alone whatever its server (/dev/shm/jack_NAME_UID_0). Two clients of one
    name on two servers (jack_lsp's "lsp", the application's "VESK", its probe's) take the socket
    from each other: one of them fails to open, or its server waits on a notification that the
    other never answers. Run on the main thread before any other starts. Returns None, or why the
    folder could not be made private (no right to a mount namespace): the run then shares it."""
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    clone_newns, ms_rec, ms_private = 0x00020000, 0x4000, 0x40000
    if libc.unshare(clone_newns) != 0:
        return "unshare: " + os.strerror(ctypes.get_errno())
    # Nothing mounted here may reach the machine's own mounts.
    if libc.mount(b"none", b"/", None, ms_rec | ms_private, None) != 0:
        return "private mounts: " + os.strerror(ctypes.get_errno())
    if libc.mount(b"tmpfs", b"/dev/shm", b"tmpfs", 0, b"mode=1777") != 0:
        return "tmpfs on /dev/shm: " + os.strerror(ctypes.get_errno())
    return None


class JackServer:
    """A JACK server on its dummy driver, private to this run by its name. The run can end it by
    its process id and start it again, at another rate, under the same name."""

    def __init__(self, started=True):
        self.name = "vesk-drive-%d-%d" % (os.getpid(), random.randrange(1000000))
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name)
        self.process, self.rate, self.unclean = None, JACK_RATE, False
        self.calls = []  # every jack_lsp call: what, when, how long, whether it hung (see lsp)
        if started:
            self.start(JACK_RATE)

    def start(self, rate, playback=2):
        """Starts the server at `rate` with `playback` playback ports (0: a server that answers
        but has nothing to play to)."""
        self.rate, self.unclean = rate, False
        self.process = subprocess.Popen(["jackd", "--no-realtime", "-n", self.name, "-d", "dummy",
                                         "-r", str(rate), "-p", str(JACK_PERIOD), "-P", str(playback)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env,
                                        preexec_fn=end_with_parent)

    def kill(self, sig):
        """Ends the server with `sig` (SIGKILL: as a server that dies) and reaps it."""
        if self.process is None or self.process.poll() is not None:
            return
        self.process.send_signal(sig)
        self.process.wait()
        self.unclean = sig == signal.SIGKILL

    def lsp(self, *options):
        """The server's answer to jack_lsp with `options`, "" when it fails or hangs. Every call is
        timed (see calls); one that takes over JACK_SLOW_S has the stacks of itself, the server
        and the application written beside the run's output while it still waits, and one that
        overruns JACK_CALL_S is killed and counted as hung, so that the run says which of its own
        calls held it and what each process was doing, instead of dying on the timeout."""
        command = ["jack_lsp", "-s", self.name] + list(options)
        started = time.monotonic()
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=self.env)
        stacks, hung = None, False
        try:
            output, _ = process.communicate(timeout=JACK_SLOW_S)
        except subprocess.TimeoutExpired:
            stacks = self.write_stacks(process.pid)
            try:
                output, _ = process.communicate(timeout=max(0.0, started + JACK_CALL_S - time.monotonic()))
            except subprocess.TimeoutExpired:
                process.kill()
                process.communicate()
                output, hung = "", True
        call = {"call": " ".join(["jack_lsp"] + list(options)), "atS": started - STARTED,
                "ms": (time.monotonic() - started) * 1000.0, "hung": hung, "stacks": stacks}
        self.calls.append(call)
        if stacks is not None:
            # Kept as it comes, for a run that is then cut off by the test's cap.
            with open(os.path.join(SESSION["out"], "jack-slow-calls.json"), "w") as f:
                json.dump([c for c in self.calls if c["stacks"] is not None], f)
            progress("%s took %.0f ms%s; stacks in %s" % (call["call"], call["ms"], " and was given up" if hung else "", stacks))
        return output if not hung and process.returncode == 0 else ""

    def write_stacks(self, lsp_pid):
        """Writes what jack_lsp (`lsp_pid`), the server and the application are each doing to
        jack-stacks-N.txt in the run's output folder; returns its path, or None without one."""
        out = SESSION.get("out")
        if not out:
            return None
        path = os.path.join(out, "jack-stacks-%d.txt" % (sum(1 for c in self.calls if c["stacks"]) + 1))
        app = SESSION.get("app")
        with open(path, "w") as f:
            for who, pid in (("jack_lsp", lsp_pid), ("jackd", self.process.pid if self.process else None),
                             ("application", app.pid if app else None)):
                if pid is None:
                    continue
                f.write("=== %s (pid %d), load %s\n" % (who, pid, open("/proc/loadavg").read().strip()))
                f.flush()
                try:
                    traced = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                                            capture_output=True, text=True, timeout=JACK_CALL_S)
                    f.write(traced.stdout)
                except (OSError, subprocess.TimeoutExpired) as error:
                    f.write("no stacks: %s\n" % error)
        return path

    def wait_until_ready(self):
        deadline = time.monotonic() + SERVICE_WAIT_S
        while time.monotonic() < deadline and self.process.poll() is None:
            if "system:" in self.lsp():
                return True
            time.sleep(0.1)
        return False

    def clients(self):
        """The names of the clients that have ports on the server, but the server's own devices."""
        names = []
        for line in self.lsp().splitlines():
            client = line.strip().partition(":")[0]
            if line.strip() and client != "system" and client not in names:
                names.append(client)
        return names

    def client_outputs(self):
        """The output ports of every client but the server's own devices."""
        ports, current = [], None
        for line in self.lsp("-p").splitlines():
            if not line.startswith((" ", "\t")):
                current = line.strip()
            elif current and "properties:" in line and "output" in line and not current.startswith("system:"):
                ports.append(current)
        return ports

    def connections(self):
        """Each port with the ports it is connected to."""
        linked, current = {}, None
        for line in self.lsp("-c").splitlines():
            if not line.startswith((" ", "\t")):
                current = line.strip()
                linked[current] = []
            elif current:
                linked[current].append(line.strip())
        return linked

    def record(self, path, seconds):
        """Records the application's output ports, once they exist, for `seconds` into `path`."""
        deadline = time.monotonic() + SCREEN_WAIT_S
        ports = self.client_outputs()
        while not ports and time.monotonic() < deadline:
            time.sleep(0.2)
            ports = self.client_outputs()
        if not ports:
            print("the application has no JACK output ports", file=sys.stderr)
            return False
        result = subprocess.run(["jack_rec", "-f", path, "-d", str(seconds), "-b", "16"] + ports,
                                capture_output=True, text=True, timeout=seconds + SCREEN_WAIT_S, env=self.env)
        if result.returncode != 0 or not os.path.exists(path):
            print("jack_rec failed: " + result.stderr, file=sys.stderr)
            return False
        return True

    def stop(self):
        # A server ended by SIGKILL leaves its entry in the machine's registry of JACK servers,
        # which holds eight: started again under its name, it takes the entry back, and ended
        # cleanly it gives it up.
        if self.unclean:
            self.start(self.rate)
            self.wait_until_ready()
        if self.process is not None:
            stop(self.process)


def choose_jack_device(home):
    """Makes the standalone application open the JACK device: the framework's standalone wrapper
    keeps its device choice as "audioSetup" in ~/.config/APPNAME.settings. Everything else the file
    holds (the saved plug-in state among it) is kept."""
    path = os.path.join(home, ".config", "VESK.settings")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError):
        root = ElementTree.Element("PROPERTIES")
    for value in root.findall("VALUE"):
        if value.get("name") == "audioSetup":
            root.remove(value)
    value = ElementTree.SubElement(root, "VALUE", name="audioSetup")
    ElementTree.SubElement(value, "DEVICESETUP", deviceType="JACK", audioOutputDeviceName="system",
                           audioInputDeviceName="", audioDeviceRate=str(JACK_RATE),
                           audioDeviceBufferSize=str(JACK_PERIOD))
    ElementTree.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def area_of(step, x, y):
    """The area a step looks at: "size" [width, height] from (x, y), else the square of half-side
    "radius" around (x, y)."""
    if "size" in step:
        return (x, y, step["size"][0], step["size"][1])
    return square(x, y, step["radius"])


def run_script(steps, ex, ey, wid, port, out, jack=None):
    """Runs the test's steps; returns False when one of them could not be done. How long each step
    took goes to steps.log."""
    drop_target = None
    log = open(os.path.join(out, "steps.log"), "a")
    for step in steps:
        log.write("%8.2f %s\n" % (time.monotonic(), json.dumps(step)))
        log.flush()
        progress("step %s %s" % (step["do"], step.get("name", "")))
        kind = step["do"]
        at = step.get("at", [0, 0])
        ox, oy = ex, ey
        if "window" in step and kind not in ("closewindow", "waitgone"):
            looked = time.monotonic()
            window = wait_for_window(step["window"], step.get("windowsize"))
            if window is None:
                return False
            window["waitedS"] = time.monotonic() - looked
            ox, oy = window["x"], window["y"]
        x, y = ox + at[0], oy + at[1]
        if kind == "click":
            click(x, y)
        elif kind == "hover":
            run("xdotool", "mousemove", str(x), str(y))
        elif kind == "doubleclick":
            run("xdotool", "mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "80", "1")
        elif kind == "type":
            run("xdotool", "type", "--delay", "40", step["text"])
        elif kind == "key":
            run("xdotool", "key", step["key"])
        elif kind == "scroll":
            run("xdotool", "mousemove", str(x), str(y))
            if step.get("count", 1) > 0:
                run("xdotool", "click", "--repeat", str(step.get("count", 1)), "--delay", "15", str(step["button"]))
        elif kind == "resize":
            geometry = geometry_of(wid)
            run("xdotool", "windowsize", wid, str(geometry["width"] + step["dw"]), str(geometry["height"] + step["dh"]))
        elif kind == "shot":
            if step.get("steady"):
                steady_shot(out, step["name"])
            else:
                shot(out, step["name"])
        elif kind == "wait":
            time.sleep(step["s"])
        elif kind == "standinrules":
            if not post_standin(port, "rules", json.dumps(step["rules"])):
                return False
        elif kind == "requests":
            deadline = time.monotonic() + step.get("timeout", SCREEN_WAIT_S)
            records = []
            while time.monotonic() < deadline:
                records = standin_requests(port)
                if sum(1 for r in records if r["path"].startswith(step["path"])
                       and r["method"] == step.get("method", r["method"])) >= step.get("count", 1):
                    break
                time.sleep(0.2)
            with open(os.path.join(out, step["name"] + ".json"), "w") as f:
                json.dump(records, f)
        elif kind == "waitcolour":
            colour, tolerance, unlike = tuple(step["colour"]), step.get("tolerance", 40), step.get("unlike", False)
            if not wait_for_screen(out, step["name"], lambda png: near(pixel(png, x, y), colour, tolerance) != unlike):
                return False
        elif kind == "waitcount":
            colour, tolerance, count = tuple(step["colour"]), step.get("tolerance", 40), step["count"]
            if not wait_for_screen(out, step["name"], lambda png: count_near(png, area_of(step, x, y), colour, tolerance) >= count):
                return False
        elif kind == "waitchange":
            before, pixels = os.path.join(out, step["from"] + ".png"), step["pixels"]
            if not wait_for_screen(out, step["name"], lambda png: changed_pixels(before, png, area_of(step, x, y)) >= pixels):
                return False
        elif kind == "waitsame":
            # What the test compares: a screen that never comes back is kept as it was at the cap
            # for the test to judge.
            before = os.path.join(out, step["from"] + ".png")
            if not wait_for_screen(out, step["name"], lambda png: changed_pixels(before, png, area_of(step, x, y)) == 0):
                print("carrying on", file=sys.stderr)
        elif kind == "droptarget":
            drop_target = start_drop_target(step, x, y, out)
            if drop_target is None:
                print("the drop target never showed", file=sys.stderr)
                return False
        elif kind == "drag":
            held = None
            if "heldshot" in step:
                held = lambda: shot(out, step["heldshot"])  # noqa: E731
            if "heldcount" in step:
                # The picture while held is kept once the screen shows the drag, or at the cap
                # for the test to judge.
                c = step["heldcount"]
                area = area_of(c, ox + c["at"][0], oy + c["at"][1])
                held = lambda: wait_for_screen(out, step["heldshot"], lambda png: count_near(  # noqa: E731
                    png, area, tuple(c["colour"]), c.get("tolerance", 40)) >= c["count"])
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
        elif kind == "process":
            if not write_process(SESSION["app"], os.path.join(out, step["name"] + ".json")):
                return False
        elif kind == "closewindow":
            if not close_window(step["window"]):
                return False
        elif kind == "jackrec":
            if jack is None:
                print("jackrec needs --jack", file=sys.stderr)
                return False
            if not jack.record(os.path.join(out, step["name"] + ".wav"), step["s"]):
                return False
        elif kind in ("jackkill", "jackstart", "jackclient", "jackclients"):
            if jack is None:
                print("%s needs --jack" % kind, file=sys.stderr)
                return False
            if not jack_step(step, jack, out):
                return False
        elif kind == "watch":
            if not watch_screen(step, ex, ey, out):
                return False
        elif kind == "waitgone":
            if not wait_until_gone(step["window"]):
                return False
        elif kind == "waitfile":
            if not wait_for_file(step["path"]):
                return False
        elif kind == "loopreport":
            if not loop_report(step, out):
                return False
        elif kind == "quit":
            if not quit_app(step, wid, out):
                return False
        elif kind == "interrupt":
            if not interrupt_run_script(step, out):
                return False
        elif kind == "servicegone":
            # What the test judges once the run script has ended: whether the stand-in it started
            # still runs or anything still answers on its port.
            pid = SESSION["standin"]
            with open(os.path.join(out, step["name"] + ".json"), "w") as f:
                json.dump({"pid": pid, "running": pid is not None and running(pid), "answers": answers(port)}, f)
        elif kind == "relaunch":
            started = relaunch(step, out)
            if started is None:
                return False
            geometry, ex, ey = started
            wid = geometry["window"]
            port = SESSION.get("port", port)
        else:
            print("unknown step %r" % kind, file=sys.stderr)
            return False
        # Each step's effect (a repaint, a call-out) reaches the screen before the next one.
        time.sleep(step.get("settle", 0.3))
    return True


def jack_step(step, jack, out):
    """"jackkill" ends the run's server by its process id with "signal" (KILL by default) and
    marks the moment; "jackstart" starts it again at "rate" under the same name, waits until it
    answers and marks that moment; "jackclient" waits, up to "cap" seconds from the last
    "jackstart", until the application's client has output ports on the server again and each of
    them is connected (the application registers its ports before it opens the device, and only
    the open connects them), and writes {"seconds": from that mark, "ports", "connections": the
    server's port list with connections} to NAME.json."""
    kind = step["do"]
    if kind == "jackkill":
        # "after": the moment, in seconds after the last "jackstart", at which the server is ended.
        if "after" in step:
            moment = SESSION["marks"].get("jackstart", time.monotonic()) + step["after"]
            time.sleep(max(0.0, moment - time.monotonic()))
        jack.kill(getattr(signal, "SIG" + step.get("signal", "KILL")))
        SESSION["marks"]["jackkill"] = time.monotonic()
        return True
    if kind == "jackclients":
        with open(os.path.join(out, step["name"] + ".json"), "w") as f:
            json.dump({"clients": jack.clients(), "ports": jack.lsp("-c")}, f)
        return True
    if kind == "jackstart":
        jack.start(step["rate"], step.get("playback", 2))
        if not jack.wait_until_ready():
            print("the JACK server did not start again", file=sys.stderr)
            return False
        SESSION["marks"]["jackstart"] = time.monotonic()
        return True
    mark = SESSION["marks"].get("jackstart", time.monotonic())
    cap = step.get("cap", SCREEN_WAIT_S)
    while True:
        ports = jack.client_outputs()
        linked = jack.connections()
        back = bool(ports) and all(linked.get(port) for port in ports)
        now = time.monotonic()
        if back or now - mark > cap:
            break
        time.sleep(0.05)
    with open(os.path.join(out, step["name"] + ".json"), "w") as f:
        json.dump({"seconds": now - mark, "ports": ports, "connections": jack.lsp("-c")}, f)
    if not back:
        print("the application's JACK client did not come back and connect within %.1f s" % cap, file=sys.stderr)
    return back


def watch_screen(step, ex, ey, out):
    """Looks at the screen straight from the X server (a look takes milliseconds) until every one
    of the step's "until" conditions holds, or "cap" seconds have passed since the mark "since"
    (a "jackkill" or "jackstart"; without one, since the step began). Each condition counts the
    pixels of an area ("at" and "size", from the editor's corner) within "tolerance" of "colour",
    and wants at least "min" or at most "max" of them. Keeps the last look as NAME.png and writes
    {"met", "seconds": from the mark to that look, "counts"} to NAME.json; fails when not met."""
    mark = SESSION["marks"].get(step.get("since"), time.monotonic())
    cap = step.get("cap", SCREEN_WAIT_S)
    conditions = step["until"]
    screen = Screen()
    try:
        while True:
            frame = screen.grab()
            now = time.monotonic()
            counts = []
            for c in conditions:
                x, y, w, h = ex + c["at"][0], ey + c["at"][1], c["size"][0], c["size"][1]
                colour, tolerance = tuple(c["colour"]), c.get("tolerance", 40)
                counts.append(sum(1 for py in range(y, y + h) for px in range(x, x + w)
                                  if near(frame.pixel(px, py), colour, tolerance)) if frame is not None else -1)
            met = frame is not None and all(n >= c.get("min", 0) and n <= c.get("max", n) for n, c in zip(counts, conditions))
            if met or now - mark > cap:
                if frame is not None:
                    frame.save_png(os.path.join(out, step["name"] + ".png"))
                with open(os.path.join(out, step["name"] + ".json"), "w") as f:
                    json.dump({"met": met, "seconds": now - mark, "counts": counts}, f)
                if not met:
                    print("%s: not seen within %.1f s (counts %s)" % (step["name"], cap, counts), file=sys.stderr)
                return met
            time.sleep(0.02)
    finally:
        screen.close()


def print_app_threads():
    """Prints where every thread of the application is, when gdb is at hand: a run that fails
    because the application stopped answering then says where it is stuck."""
    app = SESSION.get("app")
    if app is None or app.poll() is not None or shutil.which("gdb") is None:
        return
    try:
        result = subprocess.run(["gdb", "-p", str(app.pid), "-batch", "-nx", "-ex", "set pagination off",
                                 "-ex", "thread apply all bt 25"], capture_output=True, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        print("gdb did not answer", file=sys.stderr)
        return
    threads = [line for line in result.stdout.splitlines() if line.startswith(("Thread ", "#"))]
    print("the application's threads:\n" + "\n".join(threads), file=sys.stderr, flush=True)


# What a sanitizer writes at the start of each report: a sanitized application that reports and
# goes on (or reports only as it exits) fails its run all the same.
SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "WARNING: ThreadSanitizer", "runtime error:", "ERROR: LeakSanitizer")


def errors_file(folder):
    """Where the application's standard error is kept, in a run's own folder."""
    return os.path.join(folder, "application.stderr")


def sanitizer_report(errors):
    """The application's standard error from the line of its first sanitizer report on, or ""."""
    try:
        with open(errors, errors="replace") as f:
            text = f.read()
    except OSError:
        return ""
    found = [text.find(marker) for marker in SANITIZER_REPORTS if marker in text]
    if not found:
        return ""
    start = text.rfind("\n", 0, min(found)) + 1
    return text[start:start + 20000]


def reported_nothing(errors):
    """False, after printing it, when the application's standard error holds a sanitizer report."""
    report = sanitizer_report(errors)
    if report:
        print("the application's standard error (%s) holds a sanitizer report:\n%s" % (errors, report),
              file=sys.stderr, flush=True)
        return False
    return True


def launch(app, home, service_url=None, jack=None, loop_report=None, errors=None, run_script=None, no_audio=False):
    """Starts the application with `home` as its HOME, configuration and temporary folder, talking
    to `service_url` (None: the address it was built with), with a `jack` server playing through
    it and, with a `loop_report` file, watching its message thread's returns to its event loop.
    Its standard error is added to the file `errors` (None: errors_file(home)). With `run_script`
    (scripts/run.sh) that script starts it, pointed at the build folder `app` lies in, and what
    the script prints goes to run_script_output(errors)."""
    env = dict(os.environ)
    env.pop(LOOP_REPORT_VARIABLE, None)
    if loop_report:
        env[LOOP_REPORT_VARIABLE] = loop_report
    if jack is not None:
        env["JACK_DEFAULT_SERVER"] = jack.name
        choose_jack_device(home)
    if no_audio:
        # No server under the name the application asks for, and an ALSA configuration that
        # defines no device, as on a machine without a sound card.
        env["JACK_DEFAULT_SERVER"] = "vesk-none-%d" % os.getpid()
        none = os.path.join(home, "alsa-none.conf")
        with open(none, "w") as f:
            f.write("# no devices\n")
        env["ALSA_CONFIG_PATH"] = none
    env.pop("VESK_SERVICE_URL", None)
    if service_url:
        env["VESK_SERVICE_URL"] = service_url
    env["HOME"] = home
    env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    env["XDG_DATA_HOME"] = os.path.join(home, ".local", "share")
    env["TMPDIR"] = os.path.join(home, "tmp")
    os.makedirs(env["TMPDIR"], exist_ok=True)
    programs = program_path_without(DIALOG_PROGRAMS, home)
    if programs is not None:
        env["PATH"] = programs
    errors = errors or errors_file(home)
    if run_script:
        # BUILD/Vesk_artefacts/TYPE/Standalone/VESK
        artefacts = os.path.dirname(os.path.dirname(app))
        env["VESK_BUILD_TYPE"] = os.path.basename(artefacts)
        env["VESK_BUILD_DIR"] = os.path.dirname(os.path.dirname(artefacts))
        with open(errors, "ab") as kept, open(run_script_output(errors), "ab") as printed:
            return subprocess.Popen([run_script], env=env, stdout=printed, stderr=kept, stdin=subprocess.DEVNULL)
    with open(errors, "ab") as kept:
        return subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=kept)


def run_script_output(errors):
    """Where what the run script prints is kept: beside the application's standard error."""
    return os.path.join(os.path.dirname(errors), "run-script.out")


RUN_SCRIPT_WAIT_S = 150.0  # the script configures the build and checks it is built before anything shows


def printed_size(errors):
    """How much the run scripts have printed so far."""
    try:
        return os.path.getsize(run_script_output(errors))
    except OSError:
        return 0


def account_printed(script, errors, since=0):
    """Waits until the run script has printed, after the first `since` bytes of what the run
    scripts printed, the stand-in's address and the account to sign in with; returns
    ("EMAIL:PASSWORD", port), or None when the script ends or the cap runs out first."""
    deadline = time.monotonic() + RUN_SCRIPT_WAIT_S
    while time.monotonic() < deadline and script.poll() is None:
        with open(run_script_output(errors), "rb") as f:
            f.seek(since)
            text = f.read().decode("utf-8", "replace")
        port = re.search(r"http://127\.0\.0\.1:(\d+)", text)
        email = re.search(r"^\s*e-mail:\s+(\S+)\s*$", text, re.MULTILINE)
        password = re.search(r"^\s*password:\s+(\S+)\s*$", text, re.MULTILINE)
        if port and email and password:
            return "%s:%s" % (email.group(1), password.group(1)), int(port.group(1))
        time.sleep(0.1)
    print("the run script printed no account to sign in with%s" % (
        "" if script.poll() is None else " (it ended with code %d)" % script.returncode), file=sys.stderr)
    # What it said on its way out: the reason is in its last lines.
    for kept, start in ((run_script_output(errors), since), (errors, 0)):
        with open(kept, "rb") as f:
            f.seek(start)
            print(f.read().decode("utf-8", "replace")[-2000:], file=sys.stderr)
    return None


def interrupt_run_script(step, out):
    """Interrupts the run script as Ctrl-C in its terminal would (SIGINT) and waits for it to end;
    writes {"exitCode", "app": the application it had started, "appRunning": whether that still
    runs} to NAME.json."""
    script = SESSION["app"]
    app = next(iter(children_running(script.pid, "Standalone/VESK")), None)
    script.send_signal(signal.SIGINT)
    try:
        code = script.wait(timeout=QUIT_WAIT_S)
    except subprocess.TimeoutExpired:
        print("the run script did not end when interrupted", file=sys.stderr)
        return False
    SESSION["app"] = None
    with open(os.path.join(out, step["name"] + ".json"), "w") as f:
        json.dump({"exitCode": code, "app": app, "appRunning": app is not None and running(app)}, f)
    return True


def children_running(parent, name):
    """The processes whose parent is `parent` and whose command line holds `name`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
        except (OSError, IndexError, ValueError):
            continue
        if ppid == parent and name in command:
            found.append(int(entry))
    return found


def running(pid):
    """Whether the process `pid` runs: exists and is not a zombie waiting to be reaped."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def answers(port):
    """Whether anything takes a connection on the loopback port."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5):
            return True
    except OSError:
        return False


def editor_corner(geometry):
    """The editor's top-left corner on the screen for a geometry of its window. The editor fills
    the window below its title bar, inside an equal border on three sides."""
    border = max(0, (geometry["width"] - EDITOR_W) // 2)
    return geometry["x"] + border, geometry["y"] + geometry["height"] - EDITOR_H - border


def record_editor_origin(geometry, out):
    """The editor's top-left corner on the screen, also written with the window's geometry to
    window.json: the geometry of the latest look, so a run that fails tells where it looked."""
    ex, ey = editor_corner(geometry)
    geometry["editorX"], geometry["editorY"] = ex, ey
    with open(os.path.join(out, "window.json"), "w") as f:
        json.dump(geometry, f)
    return ex, ey


def wait_for_editor_screen(out, name, wid, looks_right_at):
    """Shoots the screen into NAME.png until looks_right_at(png, ex, ey) holds or the cap runs out,
    (ex, ey) being the editor's corner where the window `wid` stood while that very shot was taken:
    its place is read just before and just after the shot, and a shot during which it moved is not
    judged. The geometry of each judged shot goes to window.json, so a run that fails keeps its
    last picture and the place it looked at in it."""
    png = os.path.join(out, name + ".png")
    screen = Screen()
    deadline = time.monotonic() + SCREEN_WAIT_S
    try:
        while True:
            before = screen.geometry(wid)
            shot(out, name)
            after = screen.geometry(wid)
            if after and before == after:
                ex, ey = record_editor_origin(dict(after, window=wid), out)
                if looks_right_at(png, ex, ey):
                    return True
            if time.monotonic() > deadline:
                print("%s never showed; the last look had the window at %s" % (name, after), file=sys.stderr)
                return False
            time.sleep(0.3)
    finally:
        screen.close()


X_MAP_REQUEST, X_CONFIGURE_REQUEST = 20, 23
X_SUBSTRUCTURE_REDIRECT_MASK = 1 << 20
X_CW_X, X_CW_Y = 1 << 0, 1 << 1
X_REVERT_TO_PARENT, X_CURRENT_TIME = 2, 0


class CornerHold:
    """Holds the application still (SIGSTOP) for `seconds` while its main window stands at the
    screen's corner (0, 0) at its full size, and then lets it go on (SIGCONT). The framework sizes
    its window there before it moves it into place and maps it; a busy machine can leave it there
    that long, and a look at the window's geometry then finds it at the wrong place.

    The moment is caught for certain by standing in for a window manager until then: the server
    hands this watcher the application's requests to place and map its windows (which it carries
    out as asked), so the request that would move the full-size window off the corner waits here
    while the application is held. Watches from a thread of its own while the driver looks at the
    screen; writes held.json into `out`: {"held": whether the window was held at the corner,
    "geometry": the window as it stood then}."""

    def __init__(self, app, seconds, out):
        self.app, self.seconds, self.out = app, seconds, out
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        screen = Screen()
        x11, display = screen.x11, screen.display
        result = {"held": False}
        root = x11.XDefaultRootWindow(display) if display else 0
        try:
            if not display:
                return
            x11.XSelectInput(display, root, X_SUBSTRUCTURE_REDIRECT_MASK)
            x11.XSync(display, 0)
            deadline = time.monotonic() + WINDOW_WAIT_S
            while not result["held"] and not self.done.is_set() and time.monotonic() < deadline and self.app.poll() is None:
                if x11.XPending(display) == 0:
                    time.sleep(0.001)
                    continue
                result = self.carry_out(screen, result)
        finally:
            if display:
                self.stop_standing_in(screen)
            screen.close()
            with open(os.path.join(self.out, "held.json"), "w") as f:
                json.dump(result, f)

    def carry_out(self, screen, result):
        """Carries out the next request handed over; holds the application first when it is the
        one that moves its full-size window off the corner. Returns the result so far."""
        x11, display = screen.x11, screen.display
        event = XEvent()
        x11.XNextEvent(display, ctypes.byref(event))
        if event.type == X_MAP_REQUEST:
            # On a bare display a window that maps itself takes the keyboard at once; mapped on its
            # behalf, it gets the keyboard from here, as a window manager would give it.
            x11.XMapWindow(display, event.xmaprequest.window)
            x11.XSync(display, 0)
            x11.XSetInputFocus(display, event.xmaprequest.window, X_REVERT_TO_PARENT, X_CURRENT_TIME)
        elif event.type == X_CONFIGURE_REQUEST:
            request = event.xconfigurerequest
            now = screen.geometry(request.window)
            moves = (request.value_mask & (X_CW_X | X_CW_Y)) and (request.x, request.y) != (0, 0)
            changes = XWindowChanges(request.x, request.y, request.width, request.height, request.border_width,
                                     request.above, request.detail)
            if (not result["held"] and moves and now and (now["x"], now["y"]) == (0, 0)
                    and now["width"] >= EDITOR_W and now["height"] >= EDITOR_H):
                self.app.send_signal(signal.SIGSTOP)
                result = {"held": True, "geometry": dict(now, window=str(request.window))}
                progress("application held with its window at the corner")
                self.done.wait(self.seconds)
                # The application goes on with the display as it is without a window manager:
                # its later requests (the map) reach the server as they would have.
                x11.XConfigureWindow(display, request.window, request.value_mask, ctypes.byref(changes))
                self.stop_standing_in(screen)
                self.app.send_signal(signal.SIGCONT)
                progress("application let go")
                return result
            x11.XConfigureWindow(display, request.window, request.value_mask, ctypes.byref(changes))
        x11.XSync(display, 0)
        return result

    def stop_standing_in(self, screen):
        """Hands the placing of windows back to the server; carries out what came in meanwhile."""
        x11, display = screen.x11, screen.display
        x11.XSelectInput(display, x11.XDefaultRootWindow(display), 0)
        x11.XSync(display, 0)
        while x11.XPending(display):
            self.carry_out(screen, {"held": True})
        x11.XSync(display, 0)

    def end(self):
        """Lets the application go at once, if it is still held, and waits for the watcher."""
        self.done.set()
        self.thread.join()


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
    parser.add_argument("--sign-up")
    parser.add_argument("--standin", type=int, default=0)
    parser.add_argument("--standin-config")
    parser.add_argument("--script")
    parser.add_argument("--jack", action="store_true")
    parser.add_argument("--jack-later", action="store_true")
    parser.add_argument("--jack-kill-after", type=float, default=None)
    parser.add_argument("--no-audio", action="store_true")
    parser.add_argument("--busy", type=int, default=0)
    parser.add_argument("--loop-report", action="store_true")
    parser.add_argument("--hold-at-corner", type=float, default=0)
    parser.add_argument("--run-script")
    args = parser.parse_args()

    # Read once every start of the application has ended.
    errors = errors_file(args.out)
    code = drive(args, errors)
    return code if reported_nothing(errors) else 1


def drive(args, errors):
    SESSION["out"] = args.out
    jack = None
    if args.jack:
        unshared = private_jack_folder()
        if unshared is not None:
            progress("the JACK server shares /dev/shm with the machine's others: " + unshared)
        jack = JackServer(started=not args.jack_later)
        if not args.jack_later and not jack.wait_until_ready():
            jack.stop()
            print("the JACK server did not start", file=sys.stderr)
            return 1

    service, port = None, 0
    service_url = None
    account = args.sign_in or args.sign_up
    if account:
        service, port = start_standin(args.standin, args.sign_in, args.out)
        if service is None or (args.standin_config and not configure_standin(port, args.standin_config)):
            stop(service)
            if jack is not None:
                jack.stop()
            print("the stand-in service did not start as asked", file=sys.stderr)
            return 1
        service_url = "http://127.0.0.1:%d" % port

    steps = []
    if args.script:
        with open(args.script) as f:
            steps = json.load(f)
    # Held open until the run ends; only runs that close windows need it.
    closes = any(s["do"] in ("closewindow", "quit") for s in steps)
    atoms = hold_window_manager_atoms() if closes else None  # noqa: F841

    SESSION["out"] = args.out
    loop_report = os.path.join(args.out, "loop-report.json") if args.loop_report else None
    SESSION["loop_report"] = loop_report
    SESSION["errors"], SESSION["run_script"] = errors, bool(args.run_script)
    SESSION["launch"] = lambda: launch(args.app, args.home, service_url, jack, loop_report, errors, args.run_script,
                                       args.no_audio)
    busy = start_busy(args.busy)
    launched = time.monotonic()
    SESSION["app"] = SESSION["launch"]()
    SESSION["marks"]["launch"] = launched
    killer = None
    if jack is not None and args.jack_kill_after is not None:
        killer = threading.Timer(args.jack_kill_after, kill_after_launch, (jack,))
        killer.start()
    hold = CornerHold(SESSION["app"], args.hold_at_corner, args.out) if args.hold_at_corner else None
    try:
        if args.run_script:
            printed = account_printed(SESSION["app"], errors)
            if printed is None:
                return 1
            account, port = printed
            SESSION["standin"] = next(iter(children_running(SESSION["app"].pid, "standin.py")), None)
            account_seconds = time.monotonic() - launched
            progress("the run script printed its account")
        geometry = find_window()
        if geometry is None:
            print("no window", file=sys.stderr)
            return 1
        wid = geometry["window"]
        ex, ey = record_editor_origin(geometry, args.out)
        progress("window shown")
        if args.run_script:
            with open(os.path.join(args.out, "run-script.json"), "w") as f:
                json.dump({"account": account, "port": port, "standin": SESSION["standin"],
                           "accountSeconds": account_seconds, "windowSeconds": time.monotonic() - launched}, f)
        # Neither the splash nor the panel beneath it showing means the window was never painted;
        # what is printed here shows the application's threads.
        if not catch_splash(args.out, ex, ey, wid):
            print("the window showed nothing of the application", file=sys.stderr)
            print_app_threads()
            return 1
        progress("splash caught")
        # The sign-in panel shows once the splash has gone.
        shown = wait_for_editor_screen(args.out, "sign-in", wid,
                                       lambda png, ex, ey: shows_sign_in(lambda x, y: pixel(png, x, y), ex, ey))
        progress("sign-in panel" if shown else "no sign-in panel")
        # The window has painted where it stays: every later step places its clicks and looks from
        # the editor's corner as it is now.
        geometry = settled_geometry(wid)
        ex, ey = record_editor_origin(geometry, args.out)

        if account:
            email, _, password = account.partition(":")
            if args.sign_up:
                # The panel's link-style button below Sign In switches to creating an account.
                click(ex + 640, ey + 553)
            click(ex + 640, ey + 355)
            run("xdotool", "type", "--delay", "15", email)
            click(ex + 640, ey + 427)
            run("xdotool", "type", "--delay", "15", password)
            if args.sign_up:
                shot(args.out, "sign-up")
            run("xdotool", "key", "Return")
            # Signed in: the panel's Sign In button has gone and the whole window shows what the
            # tests check on this screen: the top bar, the active BUILD tab, the account button and
            # the Build page's Drums card. A slowed application (under a sanitizer) paints these
            # one after another, so each is awaited.
            # A run that never signs in has nothing left to show: it ends here rather than waiting
            # out every later step's cap.
            if not wait_for_editor_screen(args.out, "signed-in", wid, lambda png, ex, ey: near(pixel(png, ex + 1064, ey + 36), ACCENT, 40)
                                          and not near(pixel(png, ex + SIGN_IN_BUTTON[0], ey + SIGN_IN_BUTTON[1]), ACCENT, 40)
                                          and near(pixel(png, ex + 600, ey + 10), CARD_BODY, 4)
                                          and near(pixel(png, ex + 760, ey + 36), SURFACE, 20)
                                          and near(pixel(png, ex + 640, ey + 500), CARD_BODY, 12)):
                print_app_threads()
                return 1
            progress("signed in")
            click(ex + 1004, ey + 36)
            if not wait_for_editor_screen(args.out, "about", wid, lambda png, ex, ey: near(pixel(png, ex + 1000, ey + 300), CARD_BODY, 8)):
                print_app_threads()
                return 1
            progress("build page shown")
            if steps and not run_script(steps, ex, ey, geometry["window"], port, args.out, jack):
                print_app_threads()
                return 1
        progress("done")
        return 0
    finally:
        if killer is not None:
            killer.join()
        if hold is not None:
            hold.end()
        for process in [SESSION["app"], service] + busy:
            stop(process)
        if jack is not None:
            jack.stop()


BUSY_S = 90  # the longest a busy process may run: a run that is cut short leaves no load behind


def start_busy(count):
    """Starts `count` processes that keep a processor busy, each for at most BUSY_S seconds: the
    application then starts as on a loaded machine."""
    return [subprocess.Popen(["timeout", str(BUSY_S), "sh", "-c", "while :; do :; done"], preexec_fn=end_with_parent)
            for _ in range(count)]


def kill_after_launch(jack):
    """--jack-kill-after: the run's server dies that long after the application started."""
    jack.kill(signal.SIGKILL)
    SESSION["marks"]["jackkill"] = time.monotonic()
    with open(os.path.join(SESSION["out"], "jackkill.json"), "w") as f:
        json.dump({"seconds": SESSION["marks"]["jackkill"] - SESSION["marks"]["launch"]}, f)


if __name__ == "__main__":
    sys.exit(main())
