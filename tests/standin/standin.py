#!/usr/bin/python3
"""A stand-in for the VESK composition service, for tests and for running the application on
one machine.

It speaks the service's API over plain HTTP on 127.0.0.1: sign-in, account creation and the
account, compose, remix and their results, stem separation and its results, and the audio files
those results name (WAV files it generates). It prints "PORT <n>" on its first line once it
listens. Tests script it through /__standin/... (not recorded) and read back every other request.

    /usr/bin/python3 tests/standin/standin.py --port 8787

Its accounts and the sessions it issued live in memory and end with it, as the tests want.
scripts/run.sh instead passes --account-file, so that one account, and the session VESK saved
from it, outlast the stand-in from one run to the next (see AccountFile).
"""

import argparse
import array
import base64
import functools
import io
import json
import math
import os
import random
import secrets
import socket
import stat
import struct
import sys
import threading
import time
import wave
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

STEM_KEYS = ["drums", "bass", "piano", "guitar", "melodic", "vocals"]
ALL_STEMS = STEM_KEYS + ["guitar_acoustic"]

# Pitches (Hz) that make each generated stem easy to tell apart.
STEM_TONES = {
    "bass": 55.0, "piano": 261.63, "guitar": 196.0, "melodic": 523.25,
    "vocals": 392.0, "guitar_acoustic": 329.63, "instrumental": 110.0,
}

DEFAULT_NOTES = {
    "drums": [[0.0, 0.1, 36, 110], [0.5, 0.6, 38, 100], [1.0, 1.1, 36, 110]],
    "bass": [[0.0, 0.5, 41, 100], [0.5, 1.0, 44, 90]],
    "piano": [[0.0, 1.0, 65, 80], [1.0, 1.5, 68, 80]],
    "guitar": [[0.25, 0.75, 60, 70]],
    "melodic": [[0.0, 0.25, 77, 90], [0.25, 0.5, 76, 90]],
    "vocals": [[0.5, 1.5, 72, 100]],
}

# The legato bass line ("bassLine": "legato"): beats and MIDI notes at LEGATO_BPM, repeated to
# fill the stem; many notes are struck again at the pitch before, each note sounding almost up
# to the next (LEGATO_SHARE of its step) with a short attack and release, in one continuous voice.
LEGATO_BPM = 120.0
LEGATO_LEAD_IN = 0.25
LEGATO_SHARE = 0.95
LEGATO_PATTERN = [(1.0, 41), (0.5, 41), (0.5, 41), (1.0, 44), (0.5, 44), (0.5, 39), (1.0, 39), (1.0, 39),
                  (0.5, 46), (0.5, 46), (1.0, 41), (0.5, 36), (0.5, 36), (1.0, 36), (2.0, 41)]
LEGATO_HARMONICS = 4
LEGATO_ATTACK = 0.005
LEGATO_RELEASE = 0.01


def legato_bass_notes(seconds):
    """The legato line's notes as [start, end, note] within `seconds`."""
    notes, t, i = [], LEGATO_LEAD_IN, 0
    while True:
        beats, note = LEGATO_PATTERN[i % len(LEGATO_PATTERN)]
        step = beats * 60.0 / LEGATO_BPM
        if t + step > seconds:
            return notes
        notes.append([t, t + step * LEGATO_SHARE, note])
        t += step
        i += 1


def legato_bass(sample_rate, frames):
    mono = array.array("h", bytes(2 * frames))
    phase = 0.0
    for start, end, note in legato_bass_notes(frames / sample_rate):
        hz = 440.0 * 2.0 ** ((note - 69) / 12.0)
        first, last = int(round(start * sample_rate)), min(frames, int(round(end * sample_rate)))
        for i in range(first, last):
            age, left = (i - first) / sample_rate, (last - i) / sample_rate
            env = min(1.0, age / LEGATO_ATTACK) * min(1.0, left / LEGATO_RELEASE)
            phase += 2.0 * math.pi * hz / sample_rate
            x = sum(math.sin(phase * h) / h for h in range(1, LEGATO_HARMONICS + 1))
            mono[i] = int(32767 * 0.3 * env * x)
    return mono


DEFAULT_CONFIG = {
    "sampleRate": 44100,
    "seconds": 2.0,
    "stemSeconds": 2.0,
    "resultPending": 1,         # "running" replies before a compose result is done
    "stemsPending": 1,          # "processing" replies before a stems result is done
    "notes": "with",            # "with", "late" or "none"
    "lateNotesAfter": 2,        # polls of a done stems job before late notes appear
    "stems": ALL_STEMS,         # stems the separation delivers
    "silentStems": [],          # stems delivered as silence
    "stemsNote": "",
    "analysis": {"swing": 57, "energy": 8},
    "userInCompose": True,
    "requireAuth": True,
    "audioDelayMs": 0,          # delay before each audio file is served
    "apiDelayMs": 0,            # delay before each /api/ request is answered
    "bassLine": "tone",         # the bass stem: "tone" or "legato" (see LEGATO_PATTERN)
}

state_lock = threading.Lock()
state = {}
# The account file of --account-file, or None.
kept = None


def gate_event(name):
    """The event a held request waits on; under state_lock."""
    return state["gates"].setdefault(name, threading.Event())


def reset_state():
    with state_lock:
        for event in state.get("gates", {}).values():
            event.set()
        state.clear()
        state.update({
            "config": json.loads(json.dumps(DEFAULT_CONFIG)),
            "users": {},
            "tokens": {},
            "rules": [],
            "records": [],
            "jobs": {},
            "counter": 0,
            "audioNow": 0,
            "audioPeak": 0,
            "gates": {},
        })


def next_id(prefix):
    state["counter"] += 1
    return "%s-%d" % (prefix, state["counter"])


@functools.lru_cache(maxsize=64)
def tone_wav(name, sample_rate, seconds, channels=2, silent=False, variant=0, line="tone"):
    """A generated stem as WAV bytes; each song (variant) sounds a little different."""
    frames = max(1, int(sample_rate * seconds))
    if silent:
        mono = array.array("h", bytes(2 * frames))
    elif name == "bass" and line == "legato":
        mono = legato_bass(sample_rate, frames)
    elif name == "drums":
        # a decaying noise burst every quarter second
        rng = random.Random(7)
        mono = array.array("h", (int(32767 * 0.6 * rng.uniform(-1.0, 1.0) * math.exp(-((i / sample_rate) % 0.25) * 30.0))
                                 for i in range(frames)))
    else:
        step = 2.0 * math.pi * STEM_TONES.get(name, 220.0) * (1.0 + 0.01 * (variant % 7)) / sample_rate
        mono = array.array("h", (int(32767 * 0.3 * math.sin(step * i)) for i in range(frames)))
    if sys.byteorder != "little":
        mono.byteswap()
    data = array.array("h", bytes(2 * frames * channels))
    for ch in range(channels):
        data[ch::channels] = mono
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(sample_rate)
        w.writeframes(data.tobytes())
    return out.getvalue()


def user_object(email):
    return {"email": email, "plan": "pro", "credits": 42}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VeskStandIn/1"

    def log_message(self, *args):
        pass

    # -- plumbing ---------------------------------------------------------------------------
    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def send_bytes(self, status, payload, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload)))
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            self.wfile.write(payload)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def send_json(self, status, obj):
        self.send_bytes(status, json.dumps(obj).encode("utf-8"))

    def drop(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def base(self):
        return "http://" + (self.headers.get("Host") or "127.0.0.1")

    def bearer_email(self):
        auth = self.headers.get("Authorization") or ""
        if not auth.startswith("Bearer "):
            return None
        with state_lock:
            return state["tokens"].get(auth[len("Bearer "):])

    # -- dispatch ---------------------------------------------------------------------------
    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def handle_any(self, method):
        path = urlsplit(self.path).path
        body = self.read_body()

        if path.startswith("/__standin/"):
            return self.control(method, path, body)

        with state_lock:
            state["records"].append({
                "method": method,
                "path": self.path,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": body.decode("utf-8", "replace"),
            })
            rule = self.take_rule(method, path)

        if rule is not None and self.apply_rule(rule):
            return

        with state_lock:
            api_delay = state["config"]["apiDelayMs"] if path.startswith("/api/") else 0
        if api_delay:
            time.sleep(api_delay / 1000.0)

        try:
            self.route(method, path, body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def take_rule(self, method, path):
        for rule in state["rules"]:
            if rule.get("method", method) != method:
                continue
            if not path.startswith(rule.get("path", "")):
                continue
            if rule.get("skip", 0) > 0:
                rule["skip"] -= 1
                continue
            times = rule.get("times", 1)
            if times == 0:
                continue
            if times > 0:
                rule["times"] = times - 1
            return dict(rule)
        return None

    def apply_rule(self, rule):
        """Returns True when the rule answered the request itself."""
        if "gate" in rule:
            # Held until the test opens the gate (/__standin/open); at most 120 s, so that a test
            # that fails before it opens the gate does not hold the server.
            with state_lock:
                event = gate_event(rule["gate"])
            event.wait(120)
        delay = rule.get("delayMs", 0)
        if delay:
            time.sleep(delay / 1000.0)
        action = rule.get("action", "reply")
        if action == "pass":
            return False
        if action == "hang":
            # Hold the connection open without answering; the client has to give up.
            deadline = time.time() + rule.get("hangSeconds", 60)
            while time.time() < deadline:
                time.sleep(0.05)
            self.drop()
            return True
        if action == "drop":
            self.drop()
            return True
        if action == "huge":
            size = rule.get("bytes", 16 * 1024 * 1024)
            self.send_response(rule.get("status", 200))
            self.send_header("Content-Type", "application/json")
            if not rule.get("hideLength", False):
                self.send_header("Content-Length", str(size))
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = b" " * 65536
            try:
                sent = 0
                while sent < size:
                    n = min(len(chunk), size - sent)
                    self.wfile.write(chunk[:n])
                    sent += n
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
            return True
        if action == "redirect":
            # Sends the client elsewhere; "location" is sent exactly as given.
            self.send_response(rule.get("status", 302))
            self.send_header("Location", rule["location"])
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            return True
        if action == "bytesBase64":
            # Any bytes at all, for replies that are not valid UTF-8 or audio files of our own making.
            self.send_bytes(rule.get("status", 200), base64.b64decode(rule["data"]),
                            rule.get("contentType", "application/octet-stream"))
            return True
        if action == "wavHeader":
            # A WAV header that claims a size the client must refuse before allocating.
            channels = rule.get("channels", 2)
            rate = rule.get("sampleRate", 44100)
            data_bytes = rule.get("dataBytes", 0x7FFFFF00)
            header = b"RIFF" + struct.pack("<I", 36 + data_bytes) + b"WAVE"
            header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, rate,
                                             rate * channels * 2, channels * 2, 16)
            header += b"data" + struct.pack("<I", data_bytes)
            self.send_bytes(200, header + b"\0" * 4096, "audio/wav")
            return True
        status = rule.get("status", 200)
        if "raw" in rule:
            self.send_bytes(status, rule["raw"].encode("utf-8"), rule.get("contentType", "application/json"))
        else:
            self.send_json(status, rule.get("json", {}))
        return True

    # -- the service ------------------------------------------------------------------------
    def route(self, method, path, body):
        if method == "POST" and path in ("/api/auth/login", "/api/auth/register"):
            return self.auth(path.endswith("register"), body)
        if method == "GET" and path == "/api/auth/me":
            email = self.bearer_email()
            if email is None:
                return self.send_json(401, {"error": "Unauthorized"})
            return self.send_json(200, {"user": user_object(email)})
        if method == "POST" and path in ("/api/compose", "/api/remix", "/api/stems"):
            return self.submit(path, body)
        if method == "GET" and path.startswith("/api/result/"):
            return self.compose_result(path[len("/api/result/"):])
        if method == "GET" and path.startswith("/api/stems/"):
            return self.stems_result(path[len("/api/stems/"):])
        if method == "GET" and path.startswith("/audio/"):
            return self.audio(path)
        self.send_json(404, {"error": "Not found"})

    def auth(self, register, body):
        try:
            data = json.loads(body or b"{}")
        except ValueError:
            return self.send_json(400, {"error": "Bad request."})
        email, password = data.get("email", ""), data.get("password", "")
        with state_lock:
            users = state["users"]
            if register:
                if email in users:
                    return self.send_json(409, {"error": "An account with this email already exists."})
                users[email] = password
            elif users.get(email) != password:
                return self.send_json(401, {"error": "Invalid email or password."})
            # Drawn rather than counted: a kept session of an earlier run must never be issued again.
            token = "tok-" + secrets.token_hex(16)
            state["tokens"][token] = email
        if kept is not None:
            try:
                kept.save()
            except OSError as e:
                # The sign-in stands; only its outlasting this run is lost.
                print("The stand-in's account file %s cannot be written: %s" % (kept.path, e.strerror), file=sys.stderr)
        self.send_json(200, {"token": token, "user": user_object(email)})

    def submit(self, path, body):
        email = self.bearer_email()
        with state_lock:
            cfg = state["config"]
            if cfg["requireAuth"] and email is None:
                return self.send_json(401, {"error": "Please sign in."})
            try:
                data = json.loads(body or b"{}")
            except ValueError:
                return self.send_json(400, {"error": "Bad request."})
            kind = "stems" if path == "/api/stems" else "song"
            job = next_id("stems" if kind == "stems" else "job")
            state["jobs"][job] = {"kind": kind, "polls": 0, "donePolls": 0, "request": data,
                                  "song": next_id("song") if kind == "song" else None}
            reply = {"jobId": job}
            if kind == "song" and cfg["userInCompose"] and email is not None:
                reply["user"] = user_object(email)
        self.send_json(200, reply)

    def refused_unsigned(self):
        """Results, like submissions, are only for a signed-in caller."""
        email = self.bearer_email()
        with state_lock:
            refuse = state["config"]["requireAuth"] and email is None
        if refuse:
            self.send_json(401, {"error": "Please sign in."})
        return refuse

    def compose_result(self, job_id):
        if self.refused_unsigned():
            return
        with state_lock:
            job = state["jobs"].get(job_id)
            if job is None or job["kind"] != "song":
                return self.send_json(404, {"status": "error", "error": "Unknown job."})
            cfg = state["config"]
            job["polls"] += 1
            if job["polls"] <= cfg["resultPending"]:
                return self.send_json(200, {"status": "running"})
            reply = {"status": "done",
                     "audioUrl": "%s/audio/%s/instrumental.wav" % (self.base(), job["song"]),
                     "songId": job["song"]}
            if cfg["analysis"] is not None:
                reply["analysis"] = cfg["analysis"]
        self.send_json(200, reply)

    def stems_result(self, job_id):
        if self.refused_unsigned():
            return
        with state_lock:
            job = state["jobs"].get(job_id)
            if job is None or job["kind"] != "stems":
                return self.send_json(404, {"status": "error", "error": "Unknown job."})
            cfg = state["config"]
            job["polls"] += 1
            if job["polls"] <= cfg["stemsPending"]:
                return self.send_json(200, {"status": "processing"})
            job["donePolls"] += 1
            song = urlsplit(job["request"].get("audioUrl", "")).path.split("/")
            song = song[2] if len(song) > 2 else "song-0"
            stems = {k: "%s/audio/%s/%s.wav" % (self.base(), song, k) for k in cfg["stems"]}
            reply = {"status": "done", "stems": stems, "stemsNote": cfg["stemsNote"]}
            notes_mode = cfg["notes"]
            if notes_mode == "with" or (notes_mode == "late" and job["donePolls"] > cfg["lateNotesAfter"]):
                reply["notes"] = DEFAULT_NOTES
            else:
                reply["notes"] = {}
        self.send_json(200, reply)

    def audio(self, path):
        parts = path.split("/")
        name = parts[-1][:-4] if parts[-1].endswith(".wav") else parts[-1]
        song = parts[2] if len(parts) > 3 else ""
        variant = int(song.rsplit("-", 1)[-1]) if song.rsplit("-", 1)[-1].isdigit() else 0
        with state_lock:
            cfg = dict(state["config"])
            state["audioNow"] += 1
            state["audioPeak"] = max(state["audioPeak"], state["audioNow"])
        try:
            if cfg["audioDelayMs"]:
                time.sleep(cfg["audioDelayMs"] / 1000.0)
            seconds = cfg["seconds"] if name == "instrumental" else cfg["stemSeconds"]
            channels = 1 if name == "guitar_acoustic" else 2
            payload = tone_wav(name, cfg["sampleRate"], seconds, channels, name in cfg["silentStems"], variant,
                               cfg["bassLine"])
            self.send_bytes(200, payload, "audio/wav")
        finally:
            with state_lock:
                state["audioNow"] -= 1

    # -- control ----------------------------------------------------------------------------
    def control(self, method, path, body):
        try:
            data = json.loads(body) if body else None
        except ValueError:
            return self.send_json(400, {"error": "Bad control request."})
        with state_lock:
            if path == "/__standin/requests":
                return self.send_json(200, state["records"])
            if path == "/__standin/stats":
                return self.send_json(200, {"audioPeak": state["audioPeak"], "jobs": state["jobs"]})
            if path == "/__standin/bassline":
                return self.send_json(200, legato_bass_notes(state["config"]["stemSeconds"]))
            if path == "/__standin/open":
                gate_event((data or {}).get("gate", "")).set()
                return self.send_json(200, {})
        if path == "/__standin/reset":
            reset_state()
            if kept is not None:
                kept.restore()
            return self.send_json(200, {})
        with state_lock:
            if path == "/__standin/config":
                state["config"].update(data or {})
            elif path == "/__standin/rules":
                state["rules"].extend(data or [])
            elif path == "/__standin/users":
                state["users"].update(data or {})
            elif path == "/__standin/tokens":
                state["tokens"].update(data or {})
            else:
                return self.send_json(404, {"error": "Unknown control."})
        self.send_json(200, {})


class AccountFileError(Exception):
    pass


class AccountFile:
    """The accounts and the sessions issued to them, kept in a file of the user's own so that the
    session VESK saved in one run is honoured by the stand-in of the next, and the password the
    terminal printed once stays the one to type. Only scripts/run.sh asks for it.

    The file is a JSON object {"users": {email: password}, "sessions": {token: email}}, readable
    by its owner alone, and replaced whole (a new file renamed over it) whenever a sign-in adds a
    session, so that a stand-in killed mid-write leaves the last whole file. A file that is there
    but cannot be read as one is reported and left alone: the stand-in does not start rather than
    write a new account over it."""

    # A sign-in adds a session and nothing ever ends one; the oldest beyond this many are
    # forgotten, as a user signs in again only after signing out.
    MAX_SESSIONS = 32
    # Far above any account file of ours, far below what would hold the stand-in up.
    MAX_BYTES = 1 << 20
    # The stand-in's made-up account, made when the file holds none.
    EMAIL = "me@example.com"
    PASSWORD_BYTES = 6

    def __init__(self, path):
        # A link is followed once, here: saves replace the file it names and leave the link.
        self.path = os.path.realpath(path)
        self.save_lock = threading.Lock()

    def read(self):
        """The kept {"users", "sessions"}, or None when there is no file; AccountFileError when
        there is one that is no account file of ours."""
        try:
            fd = os.open(self.path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
        except FileNotFoundError:
            return None
        except OSError as e:
            raise AccountFileError(e.strerror)
        with os.fdopen(fd, "rb") as f:
            status = os.fstat(f.fileno())
            if not stat.S_ISREG(status.st_mode) or status.st_size > self.MAX_BYTES:
                raise AccountFileError("not an account file")
            try:
                data = json.loads(f.read(self.MAX_BYTES + 1).decode("utf-8"))
            except (OSError, ValueError) as e:
                raise AccountFileError(str(e))
        if not isinstance(data, dict):
            raise AccountFileError("not an account file")
        users, sessions = data.get("users"), data.get("sessions", {})
        for table in (users, sessions):
            if not isinstance(table, dict) or not all(isinstance(k, str) and isinstance(v, str) for k, v in table.items()):
                raise AccountFileError("not an account file")
        return {"users": users, "sessions": sessions}

    def restore(self):
        """Puts the kept accounts and sessions into the running state (a reset empties it)."""
        data = self.read() or {"users": {}, "sessions": {}}
        with state_lock:
            state["users"].update(data["users"])
            state["tokens"].update(data["sessions"])

    def open(self):
        """Reads the file, making the made-up account when it holds none; returns the e-mail and
        password to print."""
        data = self.read() or {"users": {}, "sessions": {}}
        if not data["users"]:
            data["users"][self.EMAIL] = secrets.token_hex(self.PASSWORD_BYTES)
        with state_lock:
            state["users"].update(data["users"])
            state["tokens"].update(data["sessions"])
        self.save()
        email = self.EMAIL if self.EMAIL in data["users"] else next(iter(data["users"]))
        return email, data["users"][email]

    def save(self):
        # One save at a time, each writing what the state holds when it starts, so that a later
        # state is never overwritten by an earlier one.
        with self.save_lock:
            with state_lock:
                sessions = list(state["tokens"].items())[-self.MAX_SESSIONS:]
                data = {"users": dict(state["users"]), "sessions": dict(sessions)}
            folder = os.path.dirname(self.path)
            os.makedirs(folder, mode=0o700, exist_ok=True)
            temporary = self.path + ".new"
            fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, 0o600)
            with os.fdopen(fd, "w") as f:
                # A file left by an earlier hand may have been made with a wider mode.
                os.fchmod(f.fileno(), 0o600)
                json.dump(data, f, indent=1)
                f.write("\n")
                f.flush()
                os.fsync(f.fileno())
            os.replace(temporary, self.path)
            directory = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
            try:
                os.fsync(directory)
            finally:
                os.close(directory)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free port)")
    parser.add_argument("--user", action="append", default=[], metavar="EMAIL:PASSWORD",
                        help="an account that exists from the start")
    parser.add_argument("--account-file", metavar="FILE",
                        help="keep the accounts and their sessions in FILE from one run to the next, made with "
                             "one account when it holds none, and print \"ACCOUNT <email> <password>\" for it")
    args = parser.parse_args()

    reset_state()
    for entry in args.user:
        email, _, password = entry.partition(":")
        state["users"][email] = password

    global kept
    account = None
    if args.account_file:
        kept = AccountFile(args.account_file)
        try:
            account = kept.open()
        except AccountFileError as e:
            print("The stand-in's account file %s cannot be used (%s); move it aside to start with a new account."
                  % (kept.path, e), file=sys.stderr)
            return 2
        except OSError as e:
            print("The stand-in's account file %s cannot be written: %s" % (kept.path, e.strerror), file=sys.stderr)
            return 2

    server = Server(("127.0.0.1", args.port), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    if account is not None:
        print("ACCOUNT %s %s" % account, flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
