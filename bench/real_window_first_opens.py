#!/usr/bin/python3
"""How long the real application's message thread stays away from its event loop when a window or
dialog opens for the first time on a long song, as the application itself reports it.

    bench/real_window_first_opens.py [--build DIR] [--seconds 180] [--runs 1] [--keep DIR]

Starts the built application on a virtual display of its own against the stand-in service
(tests/standin/standin.py) serving a song of --seconds, signs in and presses COMPOSE through
tests/ui/drive_app.py, then opens, one after another: the Build page and the Output page again
(the first return after COMPOSE), a stem's effects call-out, the EQ window from it, a piano roll,
a stem's WAV export dialog (twice) and the full export's dialog, and the call-out and the EQ
window once more. Before each it asks the application for a loop report (which starts the count
afresh) and after it for another: the second gives the longest stretch of the message thread's
CPU time away from its event loop while the window opened and painted, and what took most of it
(see the README's "The whole road"). The goal for each is under 50 ms.

Prints one line per opening and run, with the machine's load; run by hand, never by the tests.
Needs the application and vesk_window_places built (scripts/build.sh) and xvfb-run.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ACCOUNT = "bench@vesk.example:secret"
# The driver's waits for a window only see it mapped; the paint that follows is given this long
# before the report is asked for.
PAINTED_S = 1.0
# After COMPOSE the stems are decoded, installed and transcribed on workers; the openings are
# measured once that has quietened.
SETTLE_S = 8.0
GOAL_MS = 50.0


def exact(title):
    """A pattern for the driver's "window" (read by xdotool and by Python) that matches `title` only."""
    return "^" + "".join("\\" + c if c in "\\^$.|?*+()[]{}" else c for c in title) + "$"


def script_for(places):
    """The driver's steps, and the names of the reports that measure an opening, in order."""
    steps, measured = [], []

    def add(**step):
        steps.append(step)

    def report(name):
        add(do="loopreport", name=name)

    def opening(name, *actions):
        """A report before the actions starts the count; the one after them is the figure."""
        report("before-" + name)
        for action in actions:
            steps.append(action)
        report(name)
        measured.append(name)

    def window(title, size=None):
        step = {"do": "findwindow", "window": title, "name": "window", "settle": PAINTED_S}
        if size:
            step["windowsize"] = size
        return step

    def cancel(dialog):
        """The framework's file dialog takes Escape as its Cancel button."""
        add(do="key", key="Escape")
        add(do="waitgone", window=dialog)

    stem_names = places["stemNames"]
    call_out = {"window": "^$", "windowsize": places["callOutSize"]}
    eq_title = exact("VESK  -  %s EQ" % stem_names[0])
    roll_title = exact("VESK  -  %s Piano Roll" % stem_names[1])
    stem_dialog = exact("Export %s (WAV)" % stem_names[1])
    mix_dialog = exact("Export full instrumental")

    add(do="click", at=places["compose"])
    for bar, colour in zip(places["accentBars"], places["accentBarColours"]):
        add(do="waitcolour", at=bar, colour=colour, tolerance=40, name="stems")
    add(do="waitcolour", at=places["remixButton"], colour=places["accent"], tolerance=80, name="output-ready")
    add(do="wait", s=SETTLE_S)

    opening("first-switch-to-build",
            {"do": "click", "at": places["buildTab"]},
            {"do": "waitcolour", "at": places["tabFace"], "colour": places["accent"], "tolerance": 60, "name": "build"})
    opening("first-return-to-output",
            {"do": "click", "at": places["outputTab"]},
            {"do": "waitcolour", "at": places["remixButton"], "colour": places["accent"], "tolerance": 80, "name": "output",
             "settle": PAINTED_S})
    for name in ("fx-call-out", "fx-call-out-again"):
        eq_name = name.replace("fx-call-out", "eq-window")
        opening(name, {"do": "click", "at": places["fx"][0]}, window("^$", places["callOutSize"]))
        opening(eq_name, dict(call_out, do="click", at=places["eqEdit"]), window(eq_title))
        add(do="closewindow", window=eq_title)
        add(do="waitgone", window=eq_title)
        # A click on the top bar's empty middle only closes the call-out.
        add(do="click", at=places["quiet"])
    opening("piano-roll", {"do": "click", "at": places["pianoRoll"][1]}, window(roll_title))
    add(do="closewindow", window=roll_title)
    for name in ("stem-export-dialog", "stem-export-dialog-again"):
        add(do="click", at=places["exportButton"][1])
        add(do="findwindow", window="^menu$", name="menu")
        opening(name, {"do": "click", "window": "^menu$", "at": places["menuFirstItem"]}, window(stem_dialog))
        cancel(stem_dialog)
    opening("full-export-dialog", {"do": "click", "at": places["fullExport"]}, window(mix_dialog))
    cancel(mix_dialog)
    return steps, measured


def load():
    return "%.2f %.2f %.2f" % os.getloadavg()


def run_once(args, places, out):
    steps, measured = script_for(places)
    script = os.path.join(out, "script.json")
    with open(script, "w") as f:
        json.dump(steps, f)
    home = os.path.join(out, "home")
    os.makedirs(home, exist_ok=True)
    config = json.dumps({"seconds": args.seconds, "stemSeconds": args.seconds})
    command = ["xvfb-run", "-a", "-s", "-screen 0 1400x900x24", "/usr/bin/python3", os.path.join(ROOT, "tests/ui/drive_app.py"),
               "--app", args.app, "--out", out, "--home", home, "--sign-in", ACCOUNT, "--standin-config", config,
               "--loop-report", "--script", script]
    before = load()
    result = subprocess.run(command, capture_output=True, text=True)
    after = load()
    if result.returncode != 0:
        print(result.stderr, file=sys.stderr)
        print("the run failed; its screens are in %s" % out, file=sys.stderr)
        return None
    figures = []
    for name in measured:
        with open(os.path.join(out, name + ".json")) as f:
            report = json.load(f)
        figures.append((name, report["longestMs"], report["doing"], report["stretches"]))
    return figures, before, after


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--seconds", type=float, default=180.0, help="the song's length")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--keep", help="a folder for each run's screens and reports (default: a temporary one)")
    args = parser.parse_args()
    args.app = os.path.join(args.build, "Vesk_artefacts/RelWithDebInfo/Standalone/VESK")
    places_program = os.path.join(args.build, "bench/vesk_window_places")
    for needed in (args.app, places_program):
        if not os.path.exists(needed):
            print("%s is missing: build first (scripts/build.sh)" % needed, file=sys.stderr)
            return 1
    places = json.loads(subprocess.run([places_program], capture_output=True, text=True, check=True).stdout)

    failed = False
    for run in range(1, args.runs + 1):
        out = os.path.join(args.keep, "run-%d" % run) if args.keep else tempfile.mkdtemp(prefix="vesk-first-opens-")
        os.makedirs(out, exist_ok=True)
        outcome = run_once(args, places, out)
        if outcome is None:
            failed = True
            continue
        figures, before, after = outcome
        print("run %d, %.0f s song, load before %s, after %s" % (run, args.seconds, before, after))
        for name, ms, doing, stretches in figures:
            print("  %-26s %7.1f ms  %-4s %s (of %d stretches)" % (name, ms, "ok" if ms < GOAL_MS else "OVER", doing, stretches))
        sys.stdout.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
