#pragma once

#include <engine/AudioToMidi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

// The transcription benchmark's cases, shared with the tests that hold its scores: synthesised
// monophonic stems of one kind (bass, keys, lead, voice, a legato bass that strikes some notes
// again at the same pitch, a line with silent gaps between its notes, and a plucked guitar whose
// second and third harmonics are stronger than its fundamental) at several tempos, with note
// lengths from an eighth to a half beat in the kind's register, and how a transcription of them
// scores against their true notes; and the material around notes that the transcription must not
// misread (noise, chords, overlapping notes, quiet music), further down.
namespace transcriptioncases
{
constexpr double kRate = 44100.0;
constexpr double kOnsetTolerance = 0.05;
constexpr int kNotesPerStem = 24;
constexpr double kLeadIn = 0.35;
constexpr std::array<double, 3> kTempos { 90.0, 120.0, 150.0 };
constexpr std::array<double, 3> kBeatsPerNote { 0.5, 1.0, 2.0 };

enum class Kind { bass, keys, lead, voice, legatoBass, gappedLine, guitar };

struct Note
{
    int pitch;
    double start, end;
};

struct Voice
{
    int lowest, highest;
    int harmonics;
    bool oddOnly;
    double attack;        // seconds
    double decay;         // seconds of exponential decay, 0 for a held note
    double vibratoCents;
    double legato;        // share of the note's step that sounds
    double repeats;       // share of notes struck again at the pitch before
    std::vector<double> partials = {}; // amplitudes of harmonics 1, 2, ...; empty: 1/h for `harmonics` of them
};

// A plucked string heard through a pickup: a weak fundamental under strong second and third
// harmonics, the rest falling away.
inline const std::vector<double> kGuitarPartials { 0.2, 1.0, 0.9, 0.7, 0.6, 0.55, 0.5, 0.45, 0.4, 0.38, 0.35, 0.33, 0.3, 0.28, 0.26, 0.24, 0.22, 0.2, 0.18, 0.16 };

inline Voice voiceOf (Kind kind)
{
    switch (kind)
    {
        case Kind::bass:       return { 31, 50, 6, false, 0.005, 0.0, 0.0, 0.9, 0.0 };
        case Kind::keys:       return { 52, 79, 5, false, 0.002, 0.45, 0.0, 0.95, 0.0 };
        case Kind::lead:       return { 60, 86, 5, true, 0.008, 0.0, 0.0, 1.0, 0.0 };
        case Kind::voice:      return { 53, 74, 3, false, 0.03, 0.0, 25.0, 0.85, 0.0 };
        case Kind::legatoBass: return { 31, 50, 6, false, 0.005, 0.0, 0.0, 0.95, 0.4 };
        case Kind::gappedLine: return { 33, 57, 4, false, 0.005, 0.0, 0.0, 0.7, 0.3 };
        case Kind::guitar:     return { 52, 79, 20, false, 0.002, 0.5, 0.0, 0.95, 0.0, kGuitarPartials };
    }
    return {};
}

inline double hz (int pitch) { return 440.0 * std::pow (2.0, (pitch - 69) / 12.0); }

/** One stem of `kind` at `bpm`, and its notes. */
inline juce::AudioBuffer<float> synthesise (Kind kind, double bpm, unsigned seed, std::vector<Note>& notes)
{
    const auto v = voiceOf (kind);
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> pitchPick (v.lowest, v.highest);
    std::uniform_int_distribution<int> lengthPick (0, (int) kBeatsPerNote.size() - 1);
    std::uniform_real_distribution<double> chance (0.0, 1.0);

    notes.clear();
    double t = kLeadIn;
    int last = -1;
    for (int i = 0; i < kNotesPerStem; ++i)
    {
        int pitch = last;
        if (last < 0 || v.repeats <= 0.0 || chance (rng) >= v.repeats)
        {
            pitch = pitchPick (rng);
            while (pitch == last)
                pitch = pitchPick (rng);
        }
        last = pitch;
        const double step = kBeatsPerNote[(size_t) lengthPick (rng)] * 60.0 / bpm;
        notes.push_back ({ pitch, t, t + step * v.legato });
        t += step;
    }

    const int length = (int) ((t + kLeadIn) * kRate);
    juce::AudioBuffer<float> out (2, length);
    out.clear();
    double phase = 0.0; // continuous across legato notes, as one voice plays them
    for (const auto& n : notes)
    {
        const int from = (int) std::lround (n.start * kRate), to = std::min (length, (int) std::lround (n.end * kRate));
        const double release = 0.01;
        for (int s = from; s < to; ++s)
        {
            const double age = (s - from) / kRate, left = (to - s) / kRate;
            double env = std::min (1.0, age / v.attack) * std::min (1.0, left / release);
            if (v.decay > 0.0)
                env *= std::exp (-age / v.decay);
            const double cents = v.vibratoCents * std::sin (juce::MathConstants<double>::twoPi * 5.5 * age);
            phase += juce::MathConstants<double>::twoPi * hz (n.pitch) * std::pow (2.0, cents / 1200.0) / kRate;
            double x = 0.0;
            if (! v.partials.empty())
                for (size_t k = 0; k < v.partials.size(); ++k)
                    x += v.partials[k] * std::sin (phase * (double) (k + 1));
            else
                for (int h = 1, k = 0; k < v.harmonics; h += v.oddOnly ? 2 : 1, ++k)
                    x += std::sin (phase * h) / h;
            const auto sample = (float) (0.35 * env * x);
            out.setSample (0, s, sample);
            out.setSample (1, s, sample * 0.9f);
        }
    }
    return out;
}

/** The notes of a sequence whose pairs are matched. */
inline std::vector<Note> notesIn (const juce::MidiMessageSequence& seq)
{
    std::vector<Note> notes;
    for (int i = 0; i < seq.getNumEvents(); ++i)
    {
        const auto& m = seq.getEventPointer (i)->message;
        if (m.isNoteOn())
            notes.push_back ({ m.getNoteNumber(), m.getTimeStamp(), seq.getTimeOfMatchingKeyUp (i) });
    }
    return notes;
}

inline std::vector<Note> transcribed (const juce::AudioBuffer<float>& audio)
{
    juce::MidiMessageSequence seq;
    zvl::AudioToMidi::transcribePitched (audio, kRate, seq);
    seq.updateMatchedPairs();
    return notesIn (seq);
}

struct Score
{
    int reference = 0, estimated = 0, matched = 0, inGaps = 0, octaveOff = 0;
    double shortest = 1e9;
    std::vector<double> errors; // estimated onset minus true onset, seconds
};

/** Each true note takes the nearest unclaimed transcribed note of its pitch within the tolerance. */
inline void score (const std::vector<Note>& truth, const std::vector<Note>& found, Score& s)
{
    s.reference += (int) truth.size();
    s.estimated += (int) found.size();
    for (const auto& f : found)
    {
        s.shortest = std::min (s.shortest, f.end - f.start);
        const double middle = 0.5 * (f.start + f.end);
        const auto sounding = std::find_if (truth.begin(), truth.end(), [&] (const Note& t) { return t.start <= middle && middle < t.end; });
        if (sounding == truth.end())
            ++s.inGaps;
        else if (f.pitch != sounding->pitch && std::abs (f.pitch - sounding->pitch) % 12 == 0)
            ++s.octaveOff;
    }
    std::vector<bool> taken (found.size(), false);
    for (const auto& t : truth)
    {
        int best = -1;
        for (size_t i = 0; i < found.size(); ++i)
            if (! taken[i] && found[i].pitch == t.pitch && std::abs (found[i].start - t.start) <= kOnsetTolerance
                && (best < 0 || std::abs (found[i].start - t.start) < std::abs (found[(size_t) best].start - t.start)))
                best = (int) i;
        if (best >= 0)
        {
            taken[(size_t) best] = true;
            ++s.matched;
            s.errors.push_back (found[(size_t) best].start - t.start);
        }
    }
}

/** The stems of `kind` the benchmark scores: two takes at each tempo, with their true notes. */
inline void benchStems (Kind kind, std::vector<juce::AudioBuffer<float>>& stems, std::vector<std::vector<Note>>& truths)
{
    unsigned seed = 1;
    for (double bpm : kTempos)
        for (int take = 0; take < 2; ++take)
        {
            std::vector<Note> notes;
            stems.push_back (synthesise (kind, bpm, seed++, notes));
            truths.push_back (notes);
        }
}

/** All of the benchmark's stems of `kind`, transcribed and scored. */
inline Score scoreOf (Kind kind)
{
    std::vector<juce::AudioBuffer<float>> stems;
    std::vector<std::vector<Note>> truths;
    benchStems (kind, stems, truths);
    Score s;
    for (size_t i = 0; i < stems.size(); ++i)
        score (truths[i], transcribed (stems[i]), s);
    return s;
}

// Material around the notes, made the same way for the benchmark and the tests: noise of three
// colours, a melody with long rests over a noise floor, a loud chord with quiet plucks in its
// decay, an organ line whose notes overlap, and quiet lines. All of it is synthesised here from
// fixed seeds.

/** A level in dB as a gain, with no floor: the framework's conversion makes anything at or
    under -100 dB a gain of 0, which would turn a very quiet signal into silence. */
inline double gainOf (double decibels)
{
    return std::pow (10.0, decibels / 20.0);
}

enum class Noise { white, pink, brown };

// Pink noise (-3 dB per octave) by the Voss-McCartney algorithm: the sum of a white value per
// sample and of kPinkRows values of which row k is drawn again every 2^(k+1) samples, which
// reaches down to a fraction of a hertz, as pink noise does.
constexpr int kPinkRows = 16;
// Brown noise: white noise integrated with this leak, which keeps it from wandering off; its
// spectrum falls 6 dB per octave above a few hertz.
constexpr double kBrownLeak = 0.9995;

/** `seconds` of noise of `colour` whose RMS is `rmsDbfs`, the same on both channels, from `seed`. */
inline juce::AudioBuffer<float> noiseOf (Noise colour, double rmsDbfs, double seconds, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    std::vector<double> x ((size_t) (seconds * kRate));
    std::array<double, kPinkRows> rows {};
    for (auto& row : rows)
        row = white (rng);
    double rowSum = std::accumulate (rows.begin(), rows.end(), 0.0), brown = 0.0, energy = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double w = white (rng);
        double v = w;
        if (colour == Noise::pink)
        {
            // Row k is drawn again where the count of samples has k trailing zero bits.
            const auto row = (size_t) __builtin_ctz ((unsigned) i + 1u);
            if (row < rows.size())
            {
                rowSum -= rows[row];
                rows[row] = white (rng);
                rowSum += rows[row];
            }
            v = rowSum + w;
        }
        else if (colour == Noise::brown)
        {
            brown = kBrownLeak * brown + w;
            v = brown;
        }
        x[i] = v;
        energy += v * v;
    }
    const double gain = gainOf (rmsDbfs) / std::sqrt (energy / (double) x.size());
    juce::AudioBuffer<float> out (2, (int) x.size());
    for (int ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < x.size(); ++i)
            out.setSample (ch, (int) i, (float) (gain * x[i]));
    return out;
}

/** How a synthesised note sounds: its harmonics' amplitudes, its attack, its decay (0: held) and
    how long it takes to die away after its end. */
struct Tone
{
    std::vector<double> partials;
    double attack, decay, release;
};

/** Adds `note` played with `tone` at `level` (the sum of its partials' amplitudes scaled to it)
    to both channels of `out`, its phase starting at 0; it sounds on for `tone.release` past its
    end, fading as it goes. */
inline void addNote (juce::AudioBuffer<float>& out, const Note& note, double level, const Tone& tone)
{
    double sum = 0.0;
    for (double p : tone.partials)
        sum += p;
    const double scale = level / sum;
    const int from = (int) std::lround (note.start * kRate);
    const int to = std::min (out.getNumSamples(), (int) std::lround ((note.end + tone.release) * kRate));
    const double w = juce::MathConstants<double>::twoPi * hz (note.pitch) / kRate;
    for (int s = from; s < to; ++s)
    {
        const double age = (s - from) / kRate, past = s / kRate - note.end;
        double env = std::min (1.0, age / tone.attack);
        if (tone.decay > 0.0)
            env *= std::exp (-age / tone.decay);
        if (past > 0.0)
            env *= std::max (0.0, 1.0 - past / tone.release);
        double x = 0.0;
        for (size_t k = 0; k < tone.partials.size(); ++k)
            x += tone.partials[k] * std::sin (w * (double) (k + 1) * (s - from));
        const auto v = (float) (scale * env * x);
        out.addSample (0, s, v);
        out.addSample (1, s, v);
    }
}

/** `audio` scaled so that its largest sample is `peakDbfs`. */
inline void scaleToPeak (juce::AudioBuffer<float>& audio, double peakDbfs)
{
    const float peak = audio.getMagnitude (0, audio.getNumSamples());
    if (peak > 0.0f)
        audio.applyGain ((float) (gainOf (peakDbfs) / peak));
}

/** A stem of that material: its audio, the notes a transcription should find in it, notes that
    sound in it and may be written but need not be (a chord's), and the lowest note that may be
    written (0: any). */
struct Material
{
    juce::AudioBuffer<float> audio;
    std::vector<Note> notes, alsoSounding;
    int lowest = 0;
};

/** How a transcription of a stem of material did: the score against its notes; the notes
    written that nothing in it sounds (of a pitch no note of it has while they last); and those
    under its lowest note. */
struct Verdict
{
    Score score;
    int foreign = 0, below = 0;
};

/** Adds what `found` makes of `material` to `v`. */
inline void judge (const Material& material, const std::vector<Note>& found, Verdict& v)
{
    score (material.notes, found, v.score);
    for (const auto& f : found)
    {
        auto sounds = [&] (const Note& t) { return t.pitch == f.pitch && t.start < f.end && f.start < t.end; };
        if (std::none_of (material.notes.begin(), material.notes.end(), sounds)
            && std::none_of (material.alsoSounding.begin(), material.alsoSounding.end(), sounds))
            ++v.foreign;
        if (f.pitch < material.lowest)
            ++v.below;
    }
}

inline void addInto (juce::AudioBuffer<float>& audio, const juce::AudioBuffer<float>& more)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        audio.addFrom (ch, 0, more, std::min (ch, more.getNumChannels() - 1), 0, std::min (audio.getNumSamples(), more.getNumSamples()));
}

constexpr double kNoiseSeconds = 20.0;

/** Noise alone: no note to find. */
inline Material noiseAlone (Noise colour, double rmsDbfs)
{
    return { noiseOf (colour, rmsDbfs, kNoiseSeconds, 7), {}, {}, 0 };
}

// The notes of C major from G2 to C6, which snapping to that key leaves where they are.
inline const std::vector<int> kCMajor { 43, 45, 47, 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81, 83, 84 };
constexpr double kMelodyPeakDbfs = -6.0;
inline const Tone kKeysTone { { 1.0, 0.5, 1.0 / 3, 0.25, 0.2 }, 0.005, 0.0, 0.01 };

/** A melody in C major at -6 dBFS peak over 20 s, phrases of three or four notes of a quarter to
    half a second with rests of one to two seconds between them, over noise of `colour` at
    `rmsDbfs`. */
inline Material melodyOverNoise (Noise colour, double rmsDbfs)
{
    std::mt19937 rng (11);
    std::uniform_int_distribution<size_t> pitchPick (8, 20); // G3 to G5
    std::uniform_int_distribution<int> phrasePick (3, 4);
    std::uniform_real_distribution<double> lengthPick (0.25, 0.5), restPick (1.0, 2.0);
    Material m;
    for (double t = kLeadIn; t < kNoiseSeconds - 3.0; t += restPick (rng))
        for (int k = phrasePick (rng); k > 0; --k)
        {
            const double length = lengthPick (rng);
            m.notes.push_back ({ kCMajor[pitchPick (rng)], t, t + length * 0.9 });
            t += length;
        }
    m.audio.setSize (2, (int) (kNoiseSeconds * kRate));
    m.audio.clear();
    for (const auto& n : m.notes)
        addNote (m.audio, n, 1.0, kKeysTone);
    scaleToPeak (m.audio, kMelodyPeakDbfs);
    addInto (m.audio, noiseOf (colour, rmsDbfs, kNoiseSeconds, 3));
    return m;
}

// A struck chord: C3 C4 E4 G4 and three more of four notes, dying away as a piano's do over the
// four seconds it is held, with quiet plucks above it while it still sounds.
inline const std::array<std::array<int, 4>, 4> kChords { { { 48, 60, 64, 67 }, { 45, 57, 60, 64 }, { 41, 48, 53, 57 }, { 43, 50, 55, 59 } } };
inline const Tone kChordTone { { 1.0, 0.6, 0.4, 0.3, 0.2, 0.15 }, 0.003, 1.0, 0.1 };
inline const Tone kPluckTone { { 1.0, 0.7, 0.5, 0.35, 0.25 }, 0.002, 0.25, 0.02 };
constexpr double kChordSeconds = 4.0, kPlucksAfter = 1.0, kPluckStep = 0.25, kPluckLength = 0.2;
constexpr int kChordTakes = 4, kPlucksPerChord = 12;
constexpr double kPlucksUnderChordDb = 12.0;

/** Chord `take` (0 to kChordTakes - 1) at -6 dBFS peak and its twelve plucks, 12 dB under the
    chord's peak, from a second after it: the plucks are the notes to find. */
inline Material chordThenPlucks (int take)
{
    const auto& chord = kChords[(size_t) take];
    std::mt19937 rng ((unsigned) (100 + take));
    std::uniform_int_distribution<size_t> pitchPick (11, 22); // C4 to A5
    Material m;
    m.lowest = *std::min_element (chord.begin(), chord.end());
    m.audio.setSize (2, (int) ((kLeadIn + kChordSeconds + 1.0) * kRate));
    m.audio.clear();
    for (int pitch : chord)
    {
        m.alsoSounding.push_back ({ pitch, kLeadIn, kLeadIn + kChordSeconds + kChordTone.release });
        addNote (m.audio, m.alsoSounding.back(), 0.25, kChordTone);
    }
    const double chordPeak = m.audio.getMagnitude (0, m.audio.getNumSamples());
    for (int k = 0; k < kPlucksPerChord; ++k)
    {
        const double start = kLeadIn + kPlucksAfter + k * kPluckStep;
        m.notes.push_back ({ kCMajor[pitchPick (rng)], start, start + kPluckLength });
        addNote (m.audio, m.notes.back(), chordPeak * gainOf (-kPlucksUnderChordDb), kPluckTone);
    }
    scaleToPeak (m.audio, kMelodyPeakDbfs);
    return m;
}

// A loud organ: eight harmonics, held, each note dying away after the next begins, over 80 ms
// (its release) or longer (a room's reverberation).
inline const Tone kOrganTone { { 1.0, 0.8, 0.6, 0.5, 0.35, 0.25, 0.2, 0.15 }, 0.005, 0.0, 0.08 };
constexpr double kOrganRelease = 0.08, kOrganInARoom = 0.25;

/** A legato organ line of kNotesPerStem notes in C major at `bpm`, at -6 dBFS peak; a note's
    true span ends where the next begins, its sound `overlap` seconds later. */
inline Material organLine (double bpm, unsigned seed, double overlap)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<size_t> pitchPick (3, 17); // C3 to C5
    std::uniform_int_distribution<int> lengthPick (0, (int) kBeatsPerNote.size() - 1);
    Material m;
    double t = kLeadIn;
    for (int i = 0; i < kNotesPerStem; ++i)
    {
        int pitch = kCMajor[pitchPick (rng)];
        while (! m.notes.empty() && pitch == m.notes.back().pitch)
            pitch = kCMajor[pitchPick (rng)];
        const double step = kBeatsPerNote[(size_t) lengthPick (rng)] * 60.0 / bpm;
        m.notes.push_back ({ pitch, t, t + step });
        t += step;
    }
    m.audio.setSize (2, (int) ((t + kLeadIn + overlap) * kRate));
    m.audio.clear();
    auto tone = kOrganTone;
    tone.release = overlap;
    for (const auto& n : m.notes)
        addNote (m.audio, n, 1.0, tone);
    scaleToPeak (m.audio, kMelodyPeakDbfs);
    return m;
}

/** The benchmark's organ lines: two takes at each tempo. */
inline std::vector<Material> organLines (double overlap)
{
    std::vector<Material> lines;
    unsigned seed = 1;
    for (double bpm : kTempos)
        for (int take = 0; take < 2; ++take)
            lines.push_back (organLine (bpm, seed++, overlap));
    return lines;
}

// Quiet music, which keeps its notes: a passage of a line with silent gaps between its notes a
// given number of dB under the rest, the whole line at a low peak level, and a bass line at -40
// dBFS peak.
enum class Quiet { passageUnder, wholeStemAt, bassAt };
constexpr size_t kQuietFirst = 8, kQuietLast = 15; // the notes of the quiet passage

inline Material quietLine (Quiet kind, double decibels)
{
    Material m;
    m.audio = synthesise (kind == Quiet::bassAt ? Kind::bass : Kind::gappedLine, 120.0, 1, m.notes);
    if (kind == Quiet::passageUnder)
    {
        // Its notes start and end in the gaps, where nothing sounds.
        const int from = (int) ((m.notes[kQuietFirst].start - 0.01) * kRate), to = (int) ((m.notes[kQuietLast].end + 0.02) * kRate);
        for (int ch = 0; ch < m.audio.getNumChannels(); ++ch)
            m.audio.applyGain (ch, from, to - from, (float) gainOf (-decibels));
    }
    else
        scaleToPeak (m.audio, decibels);
    return m;
}

inline double fMeasure (const Score& s)
{
    const double precision = s.estimated > 0 ? (double) s.matched / s.estimated : 0.0;
    const double recall = s.reference > 0 ? (double) s.matched / s.reference : 0.0;
    return precision + recall > 0.0 ? 2.0 * precision * recall / (precision + recall) : 0.0;
}
} // namespace transcriptioncases
