#!/usr/bin/python3
"""Renders General MIDI drum beats through fluidsynth and the FluidR3 GM sound font, with the
truth of every hit beside each file.

    gm_drums.py OUTDIR [--bars N] [--seeds 1,2] [--rate 44100] [--beats rock,fast,...] [--tail S]

Writes OUTDIR/<beat>-s<seed>.wav and OUTDIR/<beat>-s<seed>.csv (time in seconds, GM note,
velocity; one hit a line, in time order). The beats: a rock beat at 100 bpm; a fast beat at
150 bpm with sixteenth hats; a reverberant beat (fluidsynth's reverb and sox's); open hats and
crashes; kick and snare struck at once. Each seed draws its own velocities and a small timing
jitter. Needs python3-mido, fluidsynth, fluid-soundfont-gm and sox (scripts/install-deps.sh
installs them)."""

import argparse
import csv
import os
import random
import subprocess
import sys
import tempfile

import mido

SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
KICK, SNARE, CLOSED_HAT, OPEN_HAT, CRASH = 36, 38, 42, 46, 49
DRUM_CHANNEL = 9  # channel 10, counted from 0
TICKS = 960
JITTER_SECONDS = 0.006


def rock(bar, step):
    """Eighth-note steps: kick on 1 and 3 (and the and of 3 every other bar), snare on 2 and 4,
    closed hats on every eighth."""
    hits = [CLOSED_HAT]
    if step in (0, 4) or (bar % 2 == 1 and step == 5):
        hits.append(KICK)
    if step in (2, 6):
        hits.append(SNARE)
    return hits


def fast(bar, step):
    """Sixteenth-note steps: closed hats on every sixteenth, kick on 1, the and of 2 and 3,
    snare on 2 and 4."""
    hits = [CLOSED_HAT]
    if step in (0, 6, 8) or (bar % 2 == 1 and step == 14):
        hits.append(KICK)
    if step in (4, 12):
        hits.append(SNARE)
    return hits


def open_and_crash(bar, step):
    """Eighth-note steps: a crash with the kick on the first beat of bars 1 and 5, an open hat
    on the and of 4, closed hats elsewhere."""
    hits = []
    if step == 0 and bar % 4 == 0:
        hits += [CRASH, KICK]
    elif step == 7:
        hits.append(OPEN_HAT)
    else:
        hits.append(CLOSED_HAT)
    if step in (0, 4) and KICK not in hits:
        hits.append(KICK)
    if step in (2, 6):
        hits.append(SNARE)
    return hits


def together(bar, step):
    """Eighth-note steps: closed hats on every eighth, kick on 1 and 3, snare on 2, and kick and
    snare struck at once on 4 and on the and of 4."""
    hits = [CLOSED_HAT]
    if step in (0, 4, 6, 7):
        hits.append(KICK)
    if step in (2, 6, 7):
        hits.append(SNARE)
    return hits


BEATS = {
    # name: (bpm, steps per bar, pattern, fluidsynth reverb, sox reverb)
    "rock": (100, 8, rock, False, False),
    "fast": (150, 16, fast, False, False),
    "reverb": (100, 8, rock, True, True),
    "openhat": (110, 8, open_and_crash, False, False),
    "together": (120, 8, together, False, False),
}


def velocity_of(note, step, rng):
    base = {KICK: 110, SNARE: 105, CLOSED_HAT: 80, OPEN_HAT: 90, CRASH: 110}[note]
    if note == CLOSED_HAT and step % 2 == 1:
        base -= 15
    return max(30, min(127, base + rng.randint(-20, 15)))


def beat_hits(name, bars, seed):
    bpm, steps, pattern, _, _ = BEATS[name]
    rng = random.Random(f"{name}-{seed}")
    step_seconds = 240.0 / bpm / steps
    lead = 0.25
    hits = []
    for bar in range(bars):
        for step in range(steps):
            time = lead + (bar * steps + step) * step_seconds
            for note in pattern(bar, step):
                jitter = rng.uniform(-JITTER_SECONDS, JITTER_SECONDS)
                hits.append((round(time + jitter, 4), note, velocity_of(note, step, rng)))
    hits.sort()
    return bpm, hits


def write_midi(path, bpm, hits, tail):
    tempo = mido.bpm2tempo(bpm)
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("set_tempo", tempo=tempo, time=0))
    events = []
    for time, note, velocity in hits:
        tick = round(mido.second2tick(time, TICKS, tempo))
        events.append((tick, 1, note, velocity))
        events.append((tick + TICKS // 8, 0, note, 0))
    events.sort()
    now = 0
    for tick, on, note, velocity in events:
        kind = "note_on" if on else "note_off"
        track.append(mido.Message(kind, channel=DRUM_CHANNEL, note=note, velocity=velocity, time=tick - now))
        now = tick
    end = round(mido.second2tick(tail, TICKS, tempo))
    track.append(mido.MetaMessage("end_of_track", time=end))
    mido.MidiFile(ticks_per_beat=TICKS, tracks=[track]).save(path)


def render(name, bars, seed, rate, out_dir, tail):
    bpm, hits = beat_hits(name, bars, seed)
    _, _, _, fluid_reverb, sox_reverb = BEATS[name]
    stem = os.path.join(out_dir, f"{name}-s{seed}")
    with tempfile.TemporaryDirectory() as scratch:
        mid = os.path.join(scratch, "beat.mid")
        dry = os.path.join(scratch, "dry.wav")
        write_midi(mid, bpm, hits, tail)
        subprocess.run(["fluidsynth", "-ni", "-q", "-F", dry, "-r", str(rate), "-R", "1" if fluid_reverb else "0",
                        "-C", "0", "-g", "0.6", SOUND_FONT, mid], check=True, stdout=subprocess.DEVNULL)
        effects = ["reverb", "50", "50", "80"] if sox_reverb else []
        subprocess.run(["sox", "-q", dry, "-b", "16", stem + ".wav"] + effects, check=True)
    with open(stem + ".csv", "w", newline="") as f:
        writer = csv.writer(f)
        for hit in hits:
            writer.writerow(hit)
    return stem


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out_dir")
    parser.add_argument("--bars", type=int, default=8)
    parser.add_argument("--seeds", default="1,2")
    parser.add_argument("--rate", type=int, default=44100)
    parser.add_argument("--beats", default=",".join(BEATS))
    parser.add_argument("--tail", type=float, default=2.0, help="seconds rendered after the last note ends")
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    for name in args.beats.split(","):
        for seed in (int(s) for s in args.seeds.split(",")):
            print(render(name, args.bars, seed, args.rate, args.out_dir, args.tail))
    return 0


if __name__ == "__main__":
    sys.exit(main())
