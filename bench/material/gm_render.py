#!/usr/bin/python3
"""Renders pitched material with known notes through a sampled General MIDI set, for the
transcription benchmark and the tests' fixtures.

Every file is written from notes chosen on a fixed seed: the notes go into a Standard MIDI file
(mido), fluidsynth plays it through the FluidR3_GM sound font, and sox sets the level and adds
the noise. Beside each `name.wav` lie `name.mid` and `name.json`, the truth: the notes as
[start s, end s, MIDI note, velocity], the instrument and what the file is for.

    gm_render.py OUT_DIR               the benchmark's material (about 80 files)
    gm_render.py --fixtures OUT_DIR    the tests' short clips (mono FLAC at 22050 Hz)
"""

import json
import os
import random
import subprocess
import sys
import tempfile

import mido

SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATE = 44100
TICKS_PER_BEAT = 960  # at 60 bpm one tick is 1/960 s, so times in seconds are exact to a millisecond
LEAD_IN = 0.4
TAIL = 1.5  # seconds after the last note for its release and the reverb

# General MIDI program (0-based), register (lowest, highest note) of the instruments played.
INSTRUMENTS = {
    "piano": (0, 48, 84),
    "nylon_guitar": (24, 45, 76),
    "clean_guitar": (27, 40, 76),
    "violin": (40, 55, 88),
    "flute": (73, 60, 93),
    "finger_bass": (33, 28, 55),
    "trumpet": (56, 55, 82),
    "saw_lead": (81, 48, 84),
}


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write_midi(path, program, notes, reverb):
    """One track at 60 bpm on channel 1, so that ticks count milliseconds."""
    f = mido.MidiFile(ticks_per_beat=TICKS_PER_BEAT)
    track = mido.MidiTrack()
    f.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=1000000, time=0))
    track.append(mido.Message("program_change", program=program, time=0))
    track.append(mido.Message("control_change", control=91, value=90 if reverb else 0, time=0))
    events = []
    for start, end, note, velocity in notes:
        events.append((round(start * TICKS_PER_BEAT), 1, note, velocity))
        events.append((round(end * TICKS_PER_BEAT), 0, note, 0))
    events.sort()  # at one tick a note-off goes before a note-on
    now = 0
    for tick, on, note, velocity in events:
        kind = "note_on" if on else "note_off"
        track.append(mido.Message(kind, note=note, velocity=velocity, time=tick - now))
        now = tick
    f.save(path)


def rms_db(path):
    out = subprocess.run(["sox", path, "-n", "stats"], check=True, capture_output=True, text=True).stderr
    for line in out.splitlines():
        if line.startswith("RMS lev dB"):
            return float(line.split()[-1])
    raise RuntimeError("no RMS level from sox for " + path)


def render(out_dir, name, instrument, notes, kind, reverb=False, peak_db=None, noise=None, rate=RATE, flac=False, seed=0,
           length=0.0):
    """Renders `notes` on `instrument` into OUT_DIR/name.wav (or .flac) with its truth. `noise` is
    (colour, dBFS RMS) or None; `peak_db` scales the music's peak before the noise is added."""
    program = INSTRUMENTS[instrument][0] if instrument else 0
    end = max(max((n[1] for n in notes), default=0.0) + TAIL, length)
    ext = ".flac" if flac else ".wav"
    target = os.path.join(out_dir, name + ext)
    with tempfile.TemporaryDirectory() as tmp:
        music = os.path.join(tmp, "music.wav")
        mid = os.path.join(out_dir, name + ".mid") if not flac else os.path.join(tmp, "in.mid")
        if notes:
            write_midi(mid, program, notes, reverb)
            raw = os.path.join(tmp, "raw.wav")
            run("fluidsynth", "-ni", "-F", raw, "-r", str(RATE), "-R", "1" if reverb else "0", "-C", "0",
                "-g", "0.6", SOUND_FONT, mid)
            shape = ["channels", "1", "trim", "0", "%.3f" % end]
            if peak_db is not None:
                shape += ["norm", str(peak_db)]
            run("sox", raw, "-b", "32", "-e", "floating-point", music, *shape)
        else:
            run("sox", "-n", "-r", str(RATE), "-c", "1", "-b", "32", "-e", "floating-point", music, "trim", "0", "%.3f" % end)
        mixed = music
        if noise:
            colour, level = noise
            hiss = os.path.join(tmp, "noise.wav")
            # -R: sox's noise generators draw from a fixed seed, so the file comes out the same each time.
            run("sox", "-R", "-n", "-r", str(RATE), "-c", "1", "-b", "32", "-e", "floating-point", hiss, "synth",
                "%.3f" % end, colour + "noise")
            gain = level - rms_db(hiss)
            mixed = os.path.join(tmp, "mixed.wav")
            run("sox", "-m", "-v", "1", music, "-v", "%.6f" % (10 ** (gain / 20)), hiss, "-b", "32", "-e", "floating-point", mixed)
        if flac:
            run("sox", mixed, "-b", "16", target, "rate", "-v", str(rate))
        else:
            run("sox", mixed, "-b", "24", target)
    truth = {"instrument": instrument or "none", "program": program, "kind": kind,
             "reverb": reverb, "peak_db": peak_db, "noise": list(noise) if noise else None,
             "seed": seed, "notes": [[round(s, 4), round(e, 4), p, v] for s, e, p, v in notes]}
    with open(os.path.join(out_dir, name + ".json"), "w") as f:
        json.dump(truth, f)


# Note lists. Each starts at LEAD_IN, times in seconds rounded to a millisecond.

def r3(x):
    return round(x, 3)


def melody(rng, lo, hi, count, bpm, beats=(0.25, 0.5, 0.5, 1.0, 1.0, 2.0), sounding=0.85, rests=0.1):
    """A line walking the register in steps and small leaps, some notes followed by a rest."""
    beat = 60.0 / bpm
    notes, t, pitch = [], LEAD_IN, rng.randint(lo + 4, hi - 4)
    for _ in range(count):
        step = rng.choice(beats) * beat
        pitch = min(hi, max(lo, pitch + rng.choice([-7, -5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7])))
        notes.append((r3(t), r3(t + step * sounding), pitch, rng.randint(72, 112)))
        t += step
        if rng.random() < rests:
            t += rng.choice([0.5, 1.0]) * beat
    return notes


def legato(rng, lo, hi, count, bpm):
    """Each note held 60 to 100 ms into the next, as a player's legato."""
    beat = 60.0 / bpm
    starts, t = [], LEAD_IN
    for _ in range(count):
        starts.append(t)
        t += rng.choice([0.5, 1.0, 1.0, 1.5]) * beat
    notes, pitch = [], rng.randint(lo + 4, hi - 4)
    for i, s in enumerate(starts):
        # A step past the register turns back: held into the next, a repeat of the same key would
        # be one key struck twice while it sounds, which no legato player does.
        step = rng.choice([-5, -4, -3, -2, -1, 1, 2, 3, 4, 5])
        pitch += step if lo <= pitch + step <= hi else -step
        end = starts[i + 1] + rng.uniform(0.06, 0.10) if i + 1 < len(starts) else s + beat
        notes.append((r3(s), r3(end), pitch, rng.randint(75, 110)))
    return notes


def low_strings(rng, count):
    """Single notes on a guitar's lowest strings, E2 to B2."""
    notes, t = [], LEAD_IN
    for _ in range(count):
        length = rng.uniform(0.3, 0.8)
        notes.append((r3(t), r3(t + length), rng.randint(40, 47), rng.randint(80, 115)))
        t += length + rng.uniform(0.05, 0.3)
    return notes


def phrases_with_rests(rng, lo, hi, phrases):
    """Phrases of three to six notes with rests of one to two seconds between them."""
    notes, t, pitch = [], LEAD_IN, rng.randint(lo + 4, hi - 4)
    for _ in range(phrases):
        for _ in range(rng.randint(3, 6)):
            length = rng.choice([0.25, 0.35, 0.5, 0.7])
            pitch = min(hi, max(lo, pitch + rng.choice([-4, -3, -2, -1, 1, 2, 3, 4])))
            notes.append((r3(t), r3(t + length * 0.9), pitch, rng.randint(80, 110)))
            t += length
        t += rng.uniform(1.0, 2.0)
    return notes


def sixteenths(rng, lo, hi, bars, bpm):
    """Runs of sixteenths, each sounding nearly its whole step, some notes straight on the last."""
    step = 60.0 / bpm / 4
    notes, t, pitch = [], LEAD_IN, rng.randint(lo + 6, hi - 6)
    for _ in range(bars * 16):
        pitch = min(hi, max(lo, pitch + rng.choice([-3, -2, -1, 1, 2, 3])))
        gap = rng.choice([0.0, 0.01, 0.03])
        notes.append((r3(t), r3(t + step - gap), pitch, rng.randint(70, 115)))
        t += step
    return notes


def held_chords(rng, lowest_choices, count):
    """Chords of three or four notes held two and a half seconds each."""
    notes, t = [], LEAD_IN
    for _ in range(count):
        root = rng.choice(lowest_choices)
        shape = rng.choice([[0, 7, 12, 16], [0, 4, 7, 12], [0, 7, 12, 15], [0, 3, 7]])
        velocity = rng.randint(80, 105)
        for interval in shape:
            notes.append((r3(t), r3(t + 2.5), root + interval, velocity))
        t += 3.0
    return notes


def material(out_dir):
    seeds = (11, 12)
    for name, (program, lo, hi) in INSTRUMENTS.items():
        for seed in seeds:
            rng = random.Random(seed * 100 + program)
            notes = melody(rng, lo, hi, 28, rng.choice([90, 110, 130]))
            render(out_dir, f"{name}_melody_dry_s{seed}", name, notes, "melody", seed=seed)
            render(out_dir, f"{name}_melody_reverb_s{seed}", name, notes, "melody", reverb=True, seed=seed)
        rng = random.Random(13 * 100 + program)
        notes = melody(rng, lo, hi, 24, 100)
        render(out_dir, f"{name}_melody_quiet", name, notes, "melody", peak_db=-30, seed=13)
    hiss = (("piano", "white"), ("violin", "pink"), ("trumpet", "brown"), ("nylon_guitar", "pink"), ("finger_bass", "white"))
    for name, colour in hiss:
        program, lo, hi = INSTRUMENTS[name]
        rng = random.Random(14 * 100 + program)
        render(out_dir, f"{name}_melody_{colour}_hiss", name, melody(rng, lo, hi, 24, 100), "melody",
               peak_db=-6, noise=(colour, -45), seed=14)
    for name in ("saw_lead", "flute", "violin"):
        program, lo, hi = INSTRUMENTS[name]
        for seed in seeds:
            rng = random.Random(seed * 1000 + program)
            notes = legato(rng, lo, hi, 24, rng.choice([80, 100, 120]))
            render(out_dir, f"{name}_legato_s{seed}", name, notes, "legato", seed=seed)
        rng = random.Random(15 * 1000 + program)
        render(out_dir, f"{name}_legato_reverb", name, legato(rng, lo, hi, 24, 100), "legato", reverb=True, seed=15)
    for seed in seeds:
        rng = random.Random(seed * 7 + 27)
        render(out_dir, f"clean_guitar_low_strings_s{seed}", "clean_guitar", low_strings(rng, 18), "low_strings", seed=seed)
    for name in ("trumpet", "flute", "violin"):
        program, lo, hi = INSTRUMENTS[name]
        for colour in ("brown", "pink"):
            for level in (-50, -60):
                rng = random.Random(program * 31 + level)
                render(out_dir, f"{name}_rests_{colour}{-level}", name, phrases_with_rests(rng, lo, hi, 5), "rests",
                       peak_db=-6, noise=(colour, level), seed=program * 31 + level)
    for seed in seeds:
        rng = random.Random(seed * 3 + 1)
        program, lo, hi = INSTRUMENTS["piano"]
        render(out_dir, f"piano_sixteenths_s{seed}", "piano", sixteenths(rng, lo, hi, 3, rng.choice([110, 125])), "sixteenths", seed=seed)
    for name, lows in (("nylon_guitar", [40, 43, 45, 47, 50]), ("piano", [36, 41, 43, 48])):
        for seed in seeds:
            rng = random.Random(seed * 5 + INSTRUMENTS[name][0])
            render(out_dir, f"{name}_held_chords_s{seed}", name, held_chords(rng, lows, 4), "chord", seed=seed)
    for colour in ("white", "pink", "brown"):
        for level in (-40, -50, -60):
            render(out_dir, f"noise_{colour}{-level}", None, [], "noise", noise=(colour, level), length=8.0)


C_MAJOR = (0, 2, 4, 5, 7, 9, 11)


def in_c_major(notes):
    """The notes moved into C major (down first), a note that would repeat the one before moved
    up a step instead: the tests snap to C major, which then changes nothing."""
    moved = []
    for start, end, pitch, velocity in notes:
        while pitch % 12 not in C_MAJOR:
            pitch -= 1
        if moved and moved[-1][2] == pitch:
            pitch += 1
            while pitch % 12 not in C_MAJOR:
                pitch += 1
        moved.append((start, end, pitch, velocity))
    return moved


def fixtures(out_dir):
    """Short clips for the tests: a few seconds each, mono FLAC at 22050 Hz, in C major."""
    rate = 22050
    for name, bpm in (("saw_lead", 100), ("flute", 90), ("violin", 90)):
        program, lo, hi = INSTRUMENTS[name]
        rng = random.Random(21 * 1000 + program)
        render(out_dir, f"{name}_legato", name, in_c_major(legato(rng, lo, hi, 7, bpm)), "legato", rate=rate, flac=True, seed=21)
    for name, seed in (("flute", 30), ("violin", 36)):
        program, lo, hi = INSTRUMENTS[name]
        rng = random.Random(seed * 1000 + program)
        render(out_dir, f"{name}_legato_reverb", name, in_c_major(legato(rng, lo, hi, 12, 100)), "legato", reverb=True,
               rate=rate, flac=True, seed=seed)
    # Held notes of a bowed string, whose vibrato swings the level.
    program, lo, hi = INSTRUMENTS["violin"]
    rng = random.Random(26 * 1000 + program)
    render(out_dir, "violin_held_notes", "violin", in_c_major(melody(rng, lo, hi, 6, 60, beats=(1.0, 1.5), rests=0.0)),
           "melody", rate=rate, flac=True, seed=26)
    # Low notes of a nylon string, whose first frames can sound at the octave.
    program, lo, hi = INSTRUMENTS["nylon_guitar"]
    rng = random.Random(44 * 1000 + program)
    render(out_dir, "nylon_guitar_low_notes", "nylon_guitar", in_c_major(melody(rng, 40, 55, 10, 100)), "melody", reverb=True,
           rate=rate, flac=True, seed=44)
    rng = random.Random(22)
    render(out_dir, "clean_guitar_low_strings", "clean_guitar", in_c_major(low_strings(rng, 7)), "low_strings",
           rate=rate, flac=True, seed=22)
    program, lo, hi = INSTRUMENTS["trumpet"]
    rng = random.Random(23)
    render(out_dir, "trumpet_rests_brown50", "trumpet", in_c_major(phrases_with_rests(rng, lo, hi, 2)), "rests",
           peak_db=-6, noise=("brown", -50), rate=rate, flac=True, seed=23)
    rng = random.Random(24)
    render(out_dir, "nylon_guitar_held_chord", "nylon_guitar", held_chords(rng, [45], 1), "chord", rate=rate, flac=True, seed=24)


if __name__ == "__main__":
    args = sys.argv[1:]
    make = material
    if args and args[0] == "--fixtures":
        make, args = fixtures, args[1:]
    if len(args) != 1:
        sys.exit(__doc__)
    os.makedirs(args[0], exist_ok=True)
    make(args[0])
