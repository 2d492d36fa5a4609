#pragma once

#include <engine/AudioToMidi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

// The transcription benchmark's cases, shared with the tests that hold its scores: synthesised
// monophonic stems of one kind (bass, keys, lead, voice, a legato bass that strikes some notes
// again at the same pitch, a line with silent gaps between its notes, and a plucked guitar whose
// second and third harmonics are stronger than its fundamental) at several tempos, with note
// lengths from an eighth to a half beat in the kind's register, and how a transcription of them
// scores against their true notes.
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

inline std::vector<Note> transcribed (const juce::AudioBuffer<float>& audio)
{
    juce::MidiMessageSequence seq;
    zvl::AudioToMidi::transcribePitched (audio, kRate, seq);
    seq.updateMatchedPairs();
    std::vector<Note> notes;
    for (int i = 0; i < seq.getNumEvents(); ++i)
    {
        const auto& m = seq.getEventPointer (i)->message;
        if (m.isNoteOn())
            notes.push_back ({ m.getNoteNumber(), m.getTimeStamp(), seq.getTimeOfMatchingKeyUp (i) });
    }
    return notes;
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

inline double fMeasure (const Score& s)
{
    const double precision = s.estimated > 0 ? (double) s.matched / s.estimated : 0.0;
    const double recall = s.reference > 0 ? (double) s.matched / s.reference : 0.0;
    return precision + recall > 0.0 ? 2.0 * precision * recall / (precision + recall) : 0.0;
}
} // namespace transcriptioncases
