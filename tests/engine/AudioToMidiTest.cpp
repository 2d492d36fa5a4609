/*
 * Tests the drum and pitched transcribers, the mono downsampler and scale snapping on synthesised
 * audio whose true notes are known. DrumKit places sharp hits at chosen offsets within 128-sample
 * hops. voiceLine renders note lists with chosen harmonics and envelopes, and lineOf, passageUnder
 * and atPeak shape those lists and their levels. notesOf turns a sequence into Note values.
 * notesFound then matches true notes to found ones within 50 ms, and expectWholeNotes checks the
 * length and overlap rules. Some tests export a stem's MIDI through the processor and read it back
 * with Python's mido, and one tests a bass stem downloaded from the StandIn service.
 */
#include "SignalFixtures.h"
#include "StemFixtures.h"
#include "TestSupport.h"
#include "TranscriptionCases.h"
#include "cloud/StandIn.h"

#include <cloud/AudioDownload.h>
#include <engine/AudioToMidi.h>
#include <engine/Resample.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>

using namespace vesk::test;
using zvl::AudioToMidi;

namespace
{
// Sample rate of the synthesised signals, and the rate passed to the transcribers with them.
constexpr double kRate = 48000.0;

// One note as a time span in seconds. Brace-initialising the first five members leaves level at
// full, 1.0.
struct Note
{
    int note;
    double start;
    double end;
    int velocity;
    int channel;
    double level = 1.0; // of a synthesised note, as a share of full level
};

// Pairs each note-on with the time of its matching note-off, so the sequence's matched pairs must
// be current. Note-offs are not listed on their own, and notes come out in event order.
std::vector<Note> notesOf (const juce::MidiMessageSequence& seq)
{
    std::vector<Note> notes;
    for (int i = 0; i < seq.getNumEvents(); ++i)
    {
        const auto& m = seq.getEventPointer (i)->message;
        if (m.isNoteOn())
            notes.push_back ({ m.getNoteNumber(), m.getTimeStamp(), seq.getTimeOfMatchingKeyUp (i), m.getVelocity(), m.getChannel() });
    }
    return notes;
}

// Each note adds an on and an off on its own channel. The velocity is cast to uint8, so it must be
// within 0 to 127.
juce::MidiMessageSequence sequenceOf (const std::vector<Note>& notes)
{
    juce::MidiMessageSequence seq;
    for (const auto& n : notes)
    {
        seq.addEvent (juce::MidiMessage::noteOn (n.channel, n.note, (juce::uint8) n.velocity).withTimeStamp (n.start));
        seq.addEvent (juce::MidiMessage::noteOff (n.channel, n.note).withTimeStamp (n.end));
    }
    // Links each note-on to its note-off, which notesOf and snapToScale rely on.
    seq.updateMatchedPairs();
    return seq;
}

/** A synthesised kit. The onset picker wants a band's frame envelope (256-sample frames, hop
    128) to rise by more than half within one hop and to peak right there, so every hit has a
    sharp attack and starts at a chosen place within its hop. */
struct DrumKit
{
    juce::AudioBuffer<float> buffer;
    std::mt19937 rng { 3 };

    // Two channels, cleared, so hits added later sum over silence.
    explicit DrumKit (double seconds) : buffer (2, (int) (seconds * kRate)) { buffer.clear(); }

    /** The sample where a hit near `time` starts: the given offset into its hop. */
    static int startOf (double time, int offsetInHop) { return ((int) (time * kRate) / 128) * 128 + offsetInHop; }
    // Worked example: time 0.1 with offset 40 gives 0.1 × 48000 = 4800, 4800 / 128 = 37 whole
    // hops, so the start is 4736 + 40 = 4776 samples, about 0.0995 s.
    static double timeOf (double time, int offsetInHop) { return startOf (time, offsetInHop) / kRate; }

    void add (int start, int length, const std::function<float (int i)>& voice)
    {
        // A hit that runs past the buffer is cut off, and both channels get the same sample.
        for (int i = 0; i < length && start + i < buffer.getNumSamples(); ++i)
        {
            const float v = voice (i);
            buffer.addSample (0, start + i, v);
            buffer.addSample (1, start + i, v);
        }
    }

    // The fixed seed of rng makes every run synthesise the same noise.
    float white() { return std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng); }

    /** Differentiated noise: nearly all of its energy lies high, in the hat band. */
    std::function<float()> hiss()
    {
        // last carries the previous white sample from call to call, and each hiss gets its own.
        // The lambda holds this, so the kit must outlive it.
        return [this, last = 0.0f]() mutable
        {
            const float w = white();
            const float v = w - last;
            last = w;
            return v;
        };
    }

    // Where in its hop each drum's first sample falls. The hats start 16 samples before the next
    // hop.
    static constexpr int kickOffset = 40, snareOffset = 60, hatOffset = 112;

    double kick (double time)
    {
        // An 80 Hz sine decaying with a 1440-sample (30 ms) time constant, written over 24000
        // samples (0.5 s).
        add (startOf (time, kickOffset), 24000,
             [] (int i) { return 0.9f * (float) (std::sin (juce::MathConstants<double>::twoPi * 80.0 * i / kRate) * std::exp (-i / 1440.0)); });
        return timeOf (time, kickOffset);
    }
    double snare (double time)
    {
        // A 320 Hz tone plus noise, decaying with a 144-sample (3 ms) time constant over 4800
        // samples.
        add (startOf (time, snareOffset), 4800, [this] (int i)
             { return (float) ((0.7 * std::cos (juce::MathConstants<double>::twoPi * 320.0 * i / kRate) + 0.2 * white()) * std::exp (-i / 144.0)); });
        return timeOf (time, snareOffset);
    }
    double closedHat (double time)
    {
        // The hiss decays with a 96-sample (2 ms) time constant over 2400 samples.
        add (startOf (time, hatOffset), 2400, [h = hiss()] (int i) mutable { return 0.3f * h() * (float) std::exp (-i / 96.0); });
        return timeOf (time, hatOffset);
    }
    double openHat (double time)
    {
        // A sharp stick transient over a ringing body that lasts well past 95 ms.
        add (startOf (time, hatOffset), 48000, [h = hiss()] (int i) mutable
             { return h() * (float) (0.33 * std::exp (-i / 48.0) + 0.08 * std::exp (-i / 24000.0)); });
        // Reports the hit's start as placed in its hop, not the time asked for.
        return timeOf (time, hatOffset);
    }
};

/** One voice playing `notes` (note, start, end and level; the rest unused): four harmonics (or the
    harmonics' amplitudes given), a 5 ms
    attack and a 10 ms release, optionally decaying, its phase running on from note to note, so
    that a note struck again at its own pitch differs from a held one only in level. */
juce::AudioBuffer<float> voiceLine (const std::vector<Note>& notes, double decaySeconds = 0.0, const std::vector<double>& partials = { 1.0, 0.5, 1.0 / 3, 0.25 })
{
    // Sized from the last note's end plus 0.3 s of tail, so notes must not be empty and the last
    // one must end last.
    juce::AudioBuffer<float> out (1, (int) ((notes.back().end + 0.3) * kRate));
    out.clear();
    double phase = 0.0;
    for (const auto& n : notes)
    {
        // Note bounds are rounded to whole samples. Overlapping notes overwrite the same samples
        // rather than sum.
        const int from = (int) std::lround (n.start * kRate), to = (int) std::lround (n.end * kRate);
        const double hz = 440.0 * std::pow (2.0, (n.note - 69) / 12.0);
        for (int i = from; i < to; ++i)
        {
            const double age = (i - from) / kRate, left = (to - i) / kRate;
            // Worked example: 2.5 ms into a full-level note, away from its end, env = 1 × 0.5 × 1
            // = 0.5. In the note's last 10 ms env falls linearly to 0.
            double env = n.level * std::min (1.0, age / 0.005) * std::min (1.0, left / 0.01);
            if (decaySeconds > 0.0)
                env *= std::exp (-age / decaySeconds);
            // phase is never reset, so each note starts where the previous one's phase left off.
            phase += juce::MathConstants<double>::twoPi * hz / kRate;
            double x = 0.0;
            for (size_t h = 0; h < partials.size(); ++h)
                x += partials[h] * std::sin (phase * (double) (h + 1));
            out.setSample (0, i, (float) (0.3 * env * x));
        }
    }
    return out;
}

/** Notes one after another from (note, seconds sounding, seconds of its step) from `start`. */
std::vector<Note> lineOf (double start, const std::vector<std::tuple<int, double, double>>& steps)
{
    // Each note has velocity 100 on channel 1.
    std::vector<Note> notes;
    for (const auto& [note, sounding, step] : steps)
    {
        notes.push_back ({ note, start, start + sounding, 100, 1 });
        // start advances by the step, not by the sounding length, so the difference is silence.
        // For example, { 45, 0.45, 0.5 } leaves a 50 ms gap.
        start += step;
    }
    return notes;
}

/** `notes` with those from `first` to `last` (indices, inclusive) `decibels` under the rest. */
std::vector<Note> passageUnder (std::vector<Note> notes, size_t first, size_t last, double decibels)
{
    // Turns decibels into a gain. For example, 24 dB gives about 0.063. Indices past the end are
    // ignored.
    for (size_t i = first; i <= last && i < notes.size(); ++i)
        notes[i].level = juce::Decibels::decibelsToGain (-decibels);
    return notes;
}

/** `audio` scaled so that its largest sample is `peakDbfs`, however low. */
juce::AudioBuffer<float> atPeak (juce::AudioBuffer<float> audio, double peakDbfs)
{
    // audio is taken by value, so the caller's buffer is left unscaled.
    transcriptioncases::scaleToPeak (audio, peakDbfs);
    return audio;
}

/** The true notes that a transcribed note of their pitch starts within 50 ms of, each claimed once. */
int notesFound (const std::vector<Note>& truth, const std::vector<Note>& found)
{
    // Greedy matching: each true note, in order, takes the first unclaimed found note that fits.
    // So a found note counts toward one true note at most.
    std::vector<bool> taken (found.size(), false);
    int count = 0;
    for (const auto& t : truth)
        for (size_t i = 0; i < found.size(); ++i)
            if (! taken[i] && found[i].note == t.note && std::abs (found[i].start - t.start) <= 0.05)
            {
                taken[i] = true;
                ++count;
                break;
            }
    return count;
}

/** No note shorter than 55 ms, and none starting before the one of its pitch and channel ends. */
void expectWholeNotes (const juce::MidiMessageSequence& seq, const std::string& where)
{
    // Sorting by channel, then pitch, then start makes notes of one pitch and channel adjacent, so
    // overlaps show up between neighbours.
    auto notes = notesOf (seq);
    std::stable_sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b)
                      { return a.channel != b.channel ? a.channel < b.channel : a.note != b.note ? a.note < b.note : a.start < b.start; });
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_GE (notes[i].end - notes[i].start, 0.055) << where << ": note " << notes[i].note << " from " << notes[i].start << " to " << notes[i].end;
        if (i > 0 && notes[i - 1].note == notes[i].note && notes[i - 1].channel == notes[i].channel)
        {
            // The 1e-9 tolerance lets a note start exactly where the previous one ends, allowing
            // for floating-point rounding.
            EXPECT_GE (notes[i].start, notes[i - 1].end - 1e-9) << where << ": note " << notes[i].note << " at " << notes[i].start;
        }
    }
    // Ons and offs are counted independently, so a note left unclosed shows as a mismatch.
    int ons = 0, offs = 0;
    for (int i = 0; i < seq.getNumEvents(); ++i)
    {
        ons += seq.getEventPointer (i)->message.isNoteOn() ? 1 : 0;
        offs += seq.getEventPointer (i)->message.isNoteOff() ? 1 : 0;
    }
    EXPECT_EQ (ons, offs) << where << ": every note-on has its own note-off";
}

// Expects exactly the listed notes, in order, each within 12 ms of its time. Each is also expected
// to last 80 ms on channel 10.
void expectNotesNear (const std::vector<Note>& got, const std::vector<std::pair<int, double>>& expected)
{
    ASSERT_EQ (got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (got[i].note, expected[i].first) << "note " << i << " at " << got[i].start;
        EXPECT_NEAR (got[i].start, expected[i].second, 0.012) << "note " << i;
        EXPECT_NEAR (got[i].end - got[i].start, 0.08, 1e-9);
        EXPECT_EQ (got[i].channel, 10);
    }
}
} // namespace

TEST (DrumTranscription, TimingsFollowTheRate)
{
    struct Case
    {
        double rate;
        AudioToMidi::DrumTimings expected;
    };
    // The values follow the rate after rounding. At 44100 Hz, 16 × 0.91875 ≈ 14.7 → 15 and 262 ×
    // 0.91875 ≈ 240.7 → 241.
    for (const auto& c : { Case { 48000.0, { 16, 10, 8, 262 } }, Case { 44100.0, { 15, 9, 7, 241 } } })
    {
        const auto t = AudioToMidi::drumTimings (c.rate);
        EXPECT_EQ (t.kickSnareGap, c.expected.kickSnareGap);
        EXPECT_EQ (t.hatGap, c.expected.hatGap);
        EXPECT_EQ (t.snareMaskWindow, c.expected.snareMaskWindow);
        EXPECT_EQ (t.hatDecayWindow, c.expected.hatDecayWindow);
    }
}

TEST (DrumTranscription, PatternBecomesGeneralMidiNotesAtTheirTimes)
{
    DrumKit kit (3.2);
    std::vector<std::pair<int, double>> expected;
    // Beats fall 0.5 s apart from 0.1 s, with kicks on even beats and snares on odd ones. A closed
    // hat sits a quarter second after each beat, and one open hat comes at 2.1 s.
    for (int beat = 0; beat < 4; ++beat)
    {
        const double t = 0.1 + beat * 0.5;
        if (beat % 2 == 0)
            expected.push_back ({ 36, kit.kick (t) });
        else
            expected.push_back ({ 38, kit.snare (t) });
        expected.push_back ({ 42, kit.closedHat (t + 0.25) });
    }
    expected.push_back ({ 46, kit.openHat (2.1) });

    juce::MidiMessageSequence seq;
    AudioToMidi::transcribeDrums (kit.buffer, kRate, seq);
    const auto notes = notesOf (seq);
    expectNotesNear (notes, expected);

    // Velocities stay between 45 and 124, and the loudest hit reaches the top of that range.
    int loudest = 0;
    for (const auto& n : notes)
    {
        loudest = std::max (loudest, n.velocity);
        EXPECT_GE (n.velocity, 45);
        EXPECT_LE (n.velocity, 124);
    }
    EXPECT_EQ (loudest, 124);
}

TEST (DrumTranscription, TooShortOrSilentGivesNoNotes)
{
    juce::MidiMessageSequence seq;
    // Three cases share one sequence: too few samples, a sample rate of 0, and silence. Any note
    // from any of them would fail the count.
    AudioToMidi::transcribeDrums (noise (511), kRate, seq);
    AudioToMidi::transcribeDrums (juce::AudioBuffer<float> (2, 48000), 0.0, seq);
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    AudioToMidi::transcribeDrums (silence, kRate, seq);
    EXPECT_EQ (seq.getNumEvents(), 0);
}

TEST (PitchedTranscription, SteadyToneGivesItsNote)
{
    struct Case
    {
        double freq;
        double rate;
        int note;
    };
    // Each expected note is 69 + 12 × log2 (f / 440), rounded. For example, 261.63 Hz → 60 and 55
    // Hz → 33.
    for (const auto& c : { Case { 440.0, 48000.0, 69 }, Case { 440.0, 44100.0, 69 }, Case { 261.63, 48000.0, 60 },
                           Case { 440.0, 8000.0, 69 }, Case { 110.0, 48000.0, 45 }, Case { 880.0, 48000.0, 81 },
                           // so low that the correlation's first lags outweigh its period
                           Case { 55.0, 48000.0, 33 }, Case { 55.0, 44100.0, 33 } })
    {
        juce::MidiMessageSequence seq;
        AudioToMidi::transcribePitched (sine (c.freq, c.rate, (int) c.rate), c.rate, seq);
        const auto notes = notesOf (seq);
        ASSERT_FALSE (notes.empty()) << c.freq << " Hz at " << c.rate;
        EXPECT_EQ (notes.front().note, c.note) << c.freq << " Hz at " << c.rate;
        EXPECT_EQ (notes.front().channel, 1);
        if (c.freq == 440.0)
        {
            // For the 440 Hz tone, a steady one-second tone is expected to give a single note
            // about one second long.
            EXPECT_EQ (notes.size(), 1u);
            EXPECT_NEAR (notes.front().end - notes.front().start, 1.0, 0.03);
            // Loudness 0.5 / sqrt 2 = 0.354: 35 + round (140 x 0.354) = 85.
            EXPECT_EQ (notes.front().velocity, 85);
        }
    }
}

TEST (PitchedTranscription, MelodyIsSegmentedIntoNotes)
{
    juce::AudioBuffer<float> melody (1, (int) (kRate * 1.5));
    melody.clear();
    const std::array<double, 3> freqs { 220.0, 330.0, 440.0 };
    for (int i = 0; i < melody.getNumSamples(); ++i)
    {
        // Each of the three frequencies lasts 0.5 s. They map to 57, 64 (330 Hz is 4.98 semitones
        // under 440) and 69.
        const double f = freqs[(size_t) (i / (int) (kRate * 0.5))];
        melody.setSample (0, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * f * i / kRate));
    }
    juce::MidiMessageSequence seq;
    AudioToMidi::transcribePitched (melody, kRate, seq);
    const auto notes = notesOf (seq);
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0].note, 57);
    EXPECT_EQ (notes[1].note, 64);
    EXPECT_EQ (notes[2].note, 69);
    EXPECT_NEAR (notes[1].start, 0.5, 0.1);
}

TEST (PitchedTranscription, EveryNoteIsAtLeastTheMinimumLengthAsWritten)
{
    // A short burst is found by frames that start well before it; counted from those frames it
    // passes the length rule, but the note is written from where the burst begins.
    struct Case
    {
        double seconds;
        double burstStart;
        bool kept;
    };
    // Bursts of up to 45 ms must give no note, while bursts of 150 ms and 300 ms must each give
    // one.
    for (const auto& c : { Case { 0.015, 0.4, false }, Case { 0.025, 0.41, false }, Case { 0.035, 0.423, false },
                           Case { 0.045, 0.4, false }, Case { 0.15, 0.4, true }, Case { 0.3, 0.437, true } })
    {
        juce::AudioBuffer<float> audio (1, (int) kRate);
        audio.clear();
        const int start = (int) (c.burstStart * kRate);
        // The burst's sine starts at phase zero on its first sample.
        for (int i = 0; i < (int) (c.seconds * kRate); ++i)
            audio.setSample (0, start + i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / kRate));

        juce::MidiMessageSequence seq;
        AudioToMidi::transcribePitched (audio, kRate, seq);
        const auto notes = notesOf (seq);
        for (const auto& n : notes)
            EXPECT_GE (n.end - n.start, 0.055) << c.seconds << " s burst at " << c.burstStart << ": " << n.start << " to " << n.end;
        EXPECT_EQ (! notes.empty(), c.kept) << c.seconds << " s burst at " << c.burstStart;
    }

    // Quick notes one after another: no fragment between them either.
    juce::AudioBuffer<float> run (1, (int) (kRate * 2.0));
    run.clear();
    const std::array<double, 8> freqs { 110.0, 123.5, 98.0, 146.8, 130.8, 110.0, 164.8, 98.0 };
    const double step = 0.12;
    double phase = 0.0;
    // Eight notes of 120 ms each from 0.2 s, with the phase running on so that the changes have no
    // clicks.
    for (int i = (int) (0.2 * kRate); i < (int) ((0.2 + step * (double) freqs.size()) * kRate); ++i)
    {
        phase += juce::MathConstants<double>::twoPi * freqs[(size_t) ((i / kRate - 0.2) / step)] / kRate;
        run.setSample (0, i, 0.5f * (float) std::sin (phase));
    }
    juce::MidiMessageSequence seq;
    AudioToMidi::transcribePitched (run, kRate, seq);
    const auto notes = notesOf (seq);
    // At least six of the eight quick notes must be found.
    EXPECT_GE (notes.size(), 6u);
    for (const auto& n : notes)
        EXPECT_GE (n.end - n.start, 0.055) << n.note << " from " << n.start << " to " << n.end;
}

TEST (PitchedTranscription, NotesStruckAgainAtTheirPitchAreCountedAndNoneIsShort)
{
    struct Case
    {
        const char* name;
        std::vector<Note> notes;
        double decay;
        int found; // true notes found by a note of their pitch starting within 50 ms
    };
    // Each case lists the true notes, an optional decay time and how many of them must be found,
    // with no other notes.
    const std::vector<Case> cases {
        { "quarters with a gap", lineOf (0.2, { { 45, 0.45, 0.5 }, { 45, 0.45, 0.5 }, { 45, 0.45, 0.5 } }), 0.0, 3 },
        { "low eighths almost joined", lineOf (0.2, { { 33, 0.19, 0.2 }, { 33, 0.19, 0.2 }, { 33, 0.19, 0.2 }, { 33, 0.19, 0.2 } }), 0.0, 4 },
        { "plucked, struck again as it fades", lineOf (0.2, { { 40, 0.6, 0.6 }, { 40, 0.6, 0.6 }, { 40, 0.6, 0.6 } }), 0.2, 3 },
        { "a line with repeats", lineOf (0.25, { { 41, 0.475, 0.5 }, { 41, 0.2375, 0.25 }, { 41, 0.2375, 0.25 }, { 44, 0.475, 0.5 },
                                                 { 44, 0.2375, 0.25 }, { 39, 0.2375, 0.25 }, { 39, 0.475, 0.5 }, { 46, 0.2375, 0.25 },
                                                 { 46, 0.2375, 0.25 }, { 36, 0.95, 1.0 } }), 0.0, 10 },
        { "one held note", lineOf (0.2, { { 45, 1.5, 1.5 } }), 0.0, 1 },
        // Struck again 40 ms before the end: too short to be a note of its own.
        { "struck again just before its end", lineOf (0.2, { { 45, 0.49, 0.5 }, { 45, 0.04, 0.04 } }), 0.0, 1 },
        // Struck again 30 ms after the start: part of the same note.
        { "struck again just after its start", lineOf (0.2, { { 45, 0.03, 0.03 }, { 45, 0.5, 0.5 } }), 0.0, 1 },
    };
    for (const auto& c : cases)
    {
        juce::MidiMessageSequence seq;
        // The default four harmonics, decaying only in the plucked case.
        AudioToMidi::transcribePitched (voiceLine (c.notes, c.decay), kRate, seq);
        expectWholeNotes (seq, c.name);
        const auto found = notesOf (seq);
        EXPECT_EQ (notesFound (c.notes, found), c.found) << c.name;
        std::string listed;
        for (const auto& n : found)
            listed += " " + std::to_string (n.note) + "@" + std::to_string (n.start) + "-" + std::to_string (n.end);
        // No note beyond the matched ones is allowed, so found.size() must equal the expected
        // count.
        EXPECT_EQ ((int) found.size(), c.found) << c.name << ": no note besides those;" << listed;
    }
}

TEST (PitchedTranscription, NotesSitWhereTheStemSoundsAtTheirFundamental)
{
    // A plucked string through a pickup: a weak fundamental under strong second and third harmonics.
    const std::vector<double> guitar { 0.2, 1.0, 0.9, 0.7, 0.6, 0.55, 0.5, 0.45, 0.4, 0.38, 0.35, 0.33, 0.3, 0.28, 0.26, 0.24, 0.22, 0.2, 0.18, 0.16 };
    // Odd harmonics only, as a hollow lead has.
    const std::vector<double> hollow { 1.0, 0.0, 1.0 / 3, 0.0, 0.2, 0.0, 1.0 / 7, 0.0, 1.0 / 9 };
    struct Case
    {
        const char* name;
        std::vector<Note> notes;
        double decay;
        std::vector<double> partials;
        double peakDbfs = 0.0; // below 0: the whole stem scaled to this peak
    };
    // Ten low notes with silent gaps between them, dropping as low as note 31.
    const auto gappedLine = lineOf (0.2, { { 45, 0.4, 0.5 }, { 31, 0.2, 0.25 }, { 33, 0.45, 0.5 }, { 32, 0.2, 0.25 }, { 34, 0.2, 0.25 },
                                           { 42, 0.4, 0.5 }, { 31, 0.9, 1.0 }, { 39, 0.2, 0.25 }, { 36, 0.2, 0.25 }, { 40, 0.45, 0.5 } });
    const std::vector<double> lowPartials { 1.0, 0.5, 1.0 / 3, 0.25, 0.2, 1.0 / 6 };
    // A verse under its chorus: joined notes, then a quieter passage, then the loud part again.
    const auto verseAndChorus = lineOf (0.2, { { 57, 0.45, 0.5 }, { 60, 0.45, 0.5 }, { 64, 0.2, 0.25 }, { 62, 0.45, 0.5 }, { 55, 0.2, 0.25 },
                                               { 57, 0.2, 0.25 }, { 60, 0.45, 0.5 }, { 67, 0.45, 0.5 }, { 64, 0.2, 0.25 }, { 69, 0.45, 0.5 } });
    const std::vector<Case> cases {
        { "a low line with silent gaps", gappedLine, 0.0, lowPartials },
        { "a low line with silent gaps, the whole stem at -36 dBFS peak", gappedLine, 0.0, lowPartials, -36.0 },
        { "a low line with silent gaps, the whole stem at -40 dBFS peak", gappedLine, 0.0, lowPartials, -40.0 },
        { "a passage 24 dB under the rest", passageUnder (verseAndChorus, 3, 6, 24.0), 0.0, lowPartials },
        { "a passage 30 dB under the rest", passageUnder (verseAndChorus, 3, 6, 30.0), 0.0, lowPartials },
        { "a low line with silent gaps, its second half 24 dB under", passageUnder (gappedLine, 5, 9, 24.0), 0.0, lowPartials },
        { "a guitar line", lineOf (0.2, { { 68, 0.45, 0.5 }, { 58, 0.45, 0.5 }, { 63, 0.2, 0.25 }, { 70, 0.2, 0.25 }, { 75, 0.45, 0.5 }, { 66, 0.95, 1.0 } }),
          0.5, guitar },
        { "a hollow lead up high", lineOf (0.2, { { 86, 0.5, 0.5 }, { 84, 0.5, 0.5 }, { 79, 0.5, 0.5 }, { 71, 0.5, 0.5 } }), 0.0, hollow },
    };
    for (const auto& c : cases)
    {
        juce::MidiMessageSequence seq;
        auto audio = voiceLine (c.notes, c.decay, c.partials);
        // Only cases with a negative peak are rescaled. At 0 the audio keeps its synthesised
        // level.
        if (c.peakDbfs < 0.0)
            audio = atPeak (std::move (audio), c.peakDbfs);
        AudioToMidi::transcribePitched (audio, kRate, seq);
        expectWholeNotes (seq, c.name);
        const auto found = notesOf (seq);
        int inGaps = 0, octaveOff = 0;
        std::string listed;
        for (const auto& n : found)
        {
            listed += " " + std::to_string (n.note) + "@" + std::to_string (n.start) + "-" + std::to_string (n.end);
            // Each found note is judged at its midpoint. No true note sounding there counts as in
            // a gap, and the same pitch class at another pitch counts as an octave off.
            const double middle = 0.5 * (n.start + n.end);
            const auto sounding = std::find_if (c.notes.begin(), c.notes.end(), [&] (const Note& t) { return t.start <= middle && middle < t.end; });
            if (sounding == c.notes.end())
                ++inGaps;
            else if (n.note != sounding->note && std::abs (n.note - sounding->note) % 12 == 0)
                ++octaveOff;
        }
        EXPECT_EQ (inGaps, 0) << c.name << ": notes where nothing sounds;" << listed;
        EXPECT_EQ (octaveOff, 0) << c.name << ": notes an octave off;" << listed;
        EXPECT_EQ (notesFound (c.notes, found), (int) c.notes.size()) << c.name << ";" << listed;
        EXPECT_EQ (found.size(), c.notes.size()) << c.name << ": no note besides those;" << listed;
    }
}

TEST (PitchedTranscription, AQuietStemGivesTheNotesItGivesAtFullLevel)
{
    const std::vector<double> lowPartials { 1.0, 0.5, 1.0 / 3, 0.25, 0.2, 1.0 / 6 };
    const std::vector<double> guitar { 0.2, 1.0, 0.9, 0.7, 0.6, 0.55, 0.5, 0.45, 0.4, 0.38, 0.35, 0.33, 0.3, 0.28, 0.26, 0.24, 0.22, 0.2, 0.18, 0.16 };
    struct Line
    {
        const char* name;
        juce::AudioBuffer<float> audio;
    };
    // Three lines, each rendered once and transcribed at several peak levels.
    const Line lines[] = {
        { "a low line with silent gaps", voiceLine (lineOf (0.2, { { 45, 0.4, 0.5 }, { 31, 0.2, 0.25 }, { 33, 0.45, 0.5 }, { 32, 0.2, 0.25 },
                                                                   { 42, 0.4, 0.5 }, { 31, 0.9, 1.0 }, { 40, 0.45, 0.5 } }), 0.0, lowPartials) },
        { "a plucked guitar line", voiceLine (lineOf (0.2, { { 68, 0.45, 0.5 }, { 58, 0.45, 0.5 }, { 63, 0.2, 0.25 }, { 66, 0.95, 1.0 } }), 0.5, guitar) },
        { "a line with a passage 24 dB under", voiceLine (passageUnder (lineOf (0.2, { { 57, 0.45, 0.5 }, { 60, 0.45, 0.5 }, { 62, 0.45, 0.5 },
                                                                                     { 55, 0.2, 0.25 }, { 67, 0.45, 0.5 } }), 2, 3, 24.0)) },
    };
    for (const auto& line : lines)
    {
        juce::MidiMessageSequence loud;
        // The -1 dBFS transcription is the reference that quieter copies must match.
        AudioToMidi::transcribePitched (atPeak (line.audio, -1.0), kRate, loud);
        const auto expected = notesOf (loud);
        ASSERT_FALSE (expected.empty()) << line.name;
        // At each lower peak, the same notes must be found within 1 ms of the reference's start
        // and end.
        for (double peak : { -20.0, -36.0, -40.0 })
        {
            const auto where = std::string (line.name) + " at " + std::to_string ((int) peak) + " dBFS peak";
            juce::MidiMessageSequence quiet;
            AudioToMidi::transcribePitched (atPeak (line.audio, peak), kRate, quiet);
            const auto found = notesOf (quiet);
            ASSERT_EQ (found.size(), expected.size()) << where;
            for (size_t i = 0; i < found.size(); ++i)
            {
                EXPECT_EQ (found[i].note, expected[i].note) << where << ", note " << i;
                EXPECT_NEAR (found[i].start, expected[i].start, 0.001) << where << ", note " << i;
                EXPECT_NEAR (found[i].end, expected[i].end, 0.001) << where << ", note " << i;
            }
        }
    }
}

TEST (PitchedTranscription, AStemMixedLowExportsItsNotesAsAMidiFile)
{
    // A line at -40 dBFS peak, its MIDI file as another program reads it: every note there.
    const auto line = lineOf (0.2, { { 45, 0.4, 0.5 }, { 38, 0.2, 0.25 }, { 40, 0.45, 0.5 }, { 43, 0.4, 0.5 }, { 41, 0.9, 1.0 } });
    ZarvelAudioProcessor p;
    p.sampleRate = kRate;
    p.spec.scale = 8; // Custom: the notes as played, unsnapped
    // The line at -40 dBFS is installed as stem 1, the stem that writeStemMidiTemp exports below.
    installSource (p, 1, atPeak (voiceLine (line), -40.0));
    const auto mid = p.writeStemMidiTemp (1);
    ASSERT_TRUE (mid.existsAsFile()) << "a quiet stem has notes to export";
    juce::String out;
    // The script prints the pitches of the first track's note-ons with velocity above 0, in track
    // order.
    EXPECT_EQ (runCommand ({ "/usr/bin/python3", "-c",
                             "import sys, mido\n"
                             "f = mido.MidiFile(sys.argv[1])\n"
                             "print(' '.join(str(m.note) for m in f.tracks[0] if m.type == 'note_on' and m.velocity > 0))",
                             mid.getFullPathName() },
                           &out),
               0)
        << out;
    mid.deleteFile();
    // The five pitches of the line, in order, with none added or snapped.
    EXPECT_EQ (out.trim(), "45 38 40 43 41");
}

TEST (PitchedTranscription, SilenceAndNoiseGiveNoNotesAtAnyLevel)
{
    // The fixed seed makes the noise the same on every run.
    std::mt19937 rng (7);
    auto noise = [&] (double seconds)
    {
        juce::AudioBuffer<float> b (2, (int) (seconds * kRate));
        std::uniform_real_distribution<float> white (-1.0f, 1.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, white (rng));
        return b;
    };
    // The dither of a silent 16-bit file: the sum of two uniform values of one step each.
    auto dither = [&] (double seconds)
    {
        auto b = noise (seconds);
        auto other = noise (seconds);
        // Two independent white noises are summed and then scaled to one 16-bit step each.
        b.addFrom (0, 0, other, 0, 0, b.getNumSamples());
        b.addFrom (1, 0, other, 1, 0, b.getNumSamples());
        b.applyGain (1.0f / 32768.0f);
        return b;
    };
    juce::AudioBuffer<float> silence (2, (int) (2.0 * kRate));
    silence.clear();
    const struct { const char* name; juce::AudioBuffer<float> audio; } cases[] = {
        { "silence", silence },
        { "white noise at -1 dBFS", atPeak (noise (2.0), -1.0) },
        { "white noise at -40 dBFS", atPeak (noise (2.0), -40.0) },
        { "a silent 16-bit file's dither", dither (2.0) },
        { "a tone under the dither", atPeak (sine (220.0, kRate, (int) (2.0 * kRate)), -100.0) },
    };
    // The tone is there, 100 dB under full scale: only the floor under the voicing keeps it out.
    const auto& tone = cases[std::size (cases) - 1].audio;
    // -100 dBFS is a gain of 1e-5, checked to within 1e-9.
    EXPECT_NEAR (tone.getMagnitude (0, tone.getNumSamples()), 1.0e-5, 1.0e-9);
    for (const auto& c : cases)
    {
        juce::MidiMessageSequence seq;
        AudioToMidi::transcribePitched (c.audio, kRate, seq);
        EXPECT_EQ (seq.getNumEvents(), 0) << c.name;
    }
}

TEST (DrumTranscription, HitsOfOneDrumCloseTogetherGiveNoShortOrOverlappingNotes)
{
    struct Case
    {
        double apart;
        int notes;
    };
    // 50 ms apart the picker finds both hits (48 ms apart as placed in their hops); the first would
    // end where the second begins, shorter than a note may be, so the two are one note.
    for (const auto& c : { Case { 0.045, 1 }, Case { 0.05, 1 }, Case { 0.065, 2 }, Case { 0.3, 2 } })
    {
        // A fresh kit for each case, so no hit from an earlier case remains.
        DrumKit kit (1.0);
        const double first = kit.kick (0.2);
        kit.kick (0.2 + c.apart);
        juce::MidiMessageSequence seq;
        AudioToMidi::transcribeDrums (kit.buffer, kRate, seq);
        const auto where = std::to_string (c.apart) + " s apart";
        expectWholeNotes (seq, where);
        const auto notes = notesOf (seq);
        ASSERT_EQ ((int) notes.size(), c.notes) << where;
        // The first note sits at the first kick's start as placed in its hop.
        EXPECT_NEAR (notes.front().start, first, 0.012) << where;
        EXPECT_EQ (notes.front().note, 36);
    }
}

TEST (PitchedTranscription, TheStandInsLegatoBassGivesNoShortNotes)
{
    StandIn service;
    ASSERT_TRUE (service.isRunning());
    // An 8-second legato bass stem, so the download below and legatoBassNotes describe the same
    // line.
    service.configure (object ({ { "bassLine", "legato" }, { "stemSeconds", 8.0 } }));

    auto stream = juce::URL (service.baseUrl() + "/audio/song-1/bass.wav")
                      .createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withConnectionTimeoutMs (20000));
    ASSERT_NE (stream, nullptr);
    juce::MemoryBlock bytes;
    stream->readIntoMemoryBlock (bytes);
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    // Decodes the downloaded bytes into audio and sets rate to the file's own sample rate.
    ASSERT_TRUE (zvl::decodeAudioBytes (bytes.getData(), bytes.getSize(), audio, rate));

    std::vector<Note> truth;
    const auto line = service.legatoBassNotes();
    if (auto* list = line.getArray())
        for (const auto& n : *list)
            truth.push_back ({ (int) n[2], (double) n[0], (double) n[1], 100, 1 });
    ASSERT_GE (truth.size(), 15u);

    juce::MidiMessageSequence seq;
    AudioToMidi::transcribePitched (audio, rate, seq);
    expectWholeNotes (seq, "as transcribed");
    // As the stem's notes are installed: snapped to the default blueprint's F Phrygian.
    AudioToMidi::snapToScale (seq, 5, 1);
    // Snapping can merge or move notes, so the length and overlap rules are checked again
    // afterwards.
    expectWholeNotes (seq, "snapped");
    EXPECT_EQ (notesFound (truth, notesOf (seq)), (int) truth.size());
    EXPECT_EQ (notesOf (seq).size(), truth.size()) << "no note besides those";

    // The stem's MIDI file as another program reads it: a note lasts from its note-on to the next
    // note-off or note-on of its pitch. Its times are on a grid of ticks, so one tick is allowed.
    ZarvelAudioProcessor p;
    p.sampleRate = rate;
    installSource (p, 1, audio);
    const auto mid = p.writeStemMidiTemp (1);
    ASSERT_TRUE (mid.existsAsFile());
    juce::String out;
    // The script sums delta ticks and follows the tempo, ending a note at the next note_on or
    // note_off of its pitch. It prints the note count, the shortest length in ticks, that length
    // in seconds and one tick in seconds.
    EXPECT_EQ (runCommand ({ "/usr/bin/python3", "-c",
                             "import sys, mido\n"
                             "f = mido.MidiFile(sys.argv[1])\n"
                             "t, opened, lengths, tempo = 0, {}, [], 500000\n"
                             "for m in f.tracks[0]:\n"
                             "    t += m.time\n"
                             "    if m.type == 'set_tempo': tempo = m.tempo\n"
                             "    if m.type in ('note_on', 'note_off') and m.note in opened:\n"
                             "        lengths.append(t - opened.pop(m.note))\n"
                             "    if m.type == 'note_on' and m.velocity > 0: opened[m.note] = t\n"
                             "print(len(lengths), min(lengths), mido.tick2second(min(lengths), f.ticks_per_beat, tempo),"
                             " mido.tick2second(1, f.ticks_per_beat, tempo))",
                             mid.getFullPathName() },
                           &out),
               0)
        << out;
    mid.deleteFile(); // the next stem file of this name would be numbered otherwise
    const auto fields = juce::StringArray::fromTokens (out.trim(), " ", "");
    // Four fields: count, shortest ticks, shortest seconds, one tick's seconds.
    ASSERT_EQ (fields.size(), 4) << out;
    EXPECT_EQ (fields[0].getIntValue(), (int) truth.size()) << out;
    // The shortest exported note may fall short of 55 ms by at most one tick.
    EXPECT_GE (fields[2].getDoubleValue(), 0.055 - fields[3].getDoubleValue()) << out;
}

TEST (PitchedTranscription, ShortOrQuietAudioGivesNoNotes)
{
    juce::MidiMessageSequence seq;
    AudioToMidi::transcribePitched (sine (440.0, kRate, 4000), kRate, seq); // under 1024 samples at 11025 Hz
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    // Silence is the second case on the same sequence, so any note from either case fails.
    AudioToMidi::transcribePitched (silence, kRate, seq);
    EXPECT_EQ (seq.getNumEvents(), 0);
}

TEST (MonoDownsample, AveragesAndConverts)
{
    juce::AudioBuffer<float> stereo (2, 48000);
    for (int i = 0; i < 48000; ++i)
    {
        stereo.setSample (0, i, 0.6f);
        stereo.setSample (1, i, 0.2f);
    }
    // At an unchanged rate the length stays 48000, and the channels average to (0.6 + 0.2) / 2 =
    // 0.4.
    const auto same = AudioToMidi::monoDownsample (stereo, 48000.0, 48000.0);
    EXPECT_EQ (same.getNumChannels(), 1);
    EXPECT_EQ (same.getNumSamples(), 48000);
    EXPECT_FLOAT_EQ (same.getSample (0, 100), 0.4f);

    const auto down = AudioToMidi::monoDownsample (stereo, 48000.0, 11025.0);
    // 48000 / 11025 ≈ 4.354, so floor (48000 / 4.354) = 11025 samples.
    EXPECT_EQ (down.getNumSamples(), (int) std::floor (48000 / (48000.0 / 11025.0)));
    EXPECT_NEAR (down.getSample (0, 5000), 0.4f, 1e-5);
}

TEST (MonoDownsample, BlockByBlockItGivesTheSamplesOfTheFrameworkOverTheWhole)
{
    // Several blocks of the mono sum and of the conversion, with a ragged end.
    const int n = (1 << 18) + 4321;
    struct Case
    {
        int channels;
        double from, to;
    };
    // The cases cover one to three channels, an unchanged rate, and a higher target rate, which
    // the reference below does not resample.
    for (const auto& c : { Case { 1, 48000.0, 11025.0 }, Case { 2, 44100.0, 11025.0 }, Case { 3, 96000.0, 11025.0 },
                           Case { 2, 48000.0, 48000.0 }, Case { 2, 11025.0, 22050.0 } })
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels " + juce::String (c.from) + " to " + juce::String (c.to));
        const auto in = vesk::test::noise (n, c.channels, 0.7f, 5);

        juce::AudioBuffer<float> sum (1, n);
        sum.clear();
        for (int ch = 0; ch < c.channels; ++ch)
            sum.addFrom (0, 0, in, ch, 0, n);
        // A single channel is taken as is. Two or more are averaged.
        if (c.channels >= 2)
            sum.applyGain (1.0f / (float) c.channels);
        auto expected = sum;
        // The reference only resamples when the target rate is lower, so at or above the source
        // rate the mono sum is expected unconverted.
        if (c.to < c.from)
        {
            const double ratio = c.from / c.to;
            expected.setSize (1, (int) std::floor (n / ratio));
            zvl::lagrangeRead (sum.getReadPointer (0), n, ratio, expected.getWritePointer (0), expected.getNumSamples());
        }

        const auto ours = AudioToMidi::monoDownsample (in, c.from, c.to);
        ASSERT_EQ (ours.getNumSamples(), expected.getNumSamples());
        // Compared byte for byte, not within a tolerance.
        EXPECT_EQ (std::memcmp (ours.getReadPointer (0), expected.getReadPointer (0), sizeof (float) * (size_t) ours.getNumSamples()), 0);
    }
}

TEST (ScaleSnap, NotesMoveToTheNearestScaleNoteDownwardFirst)
{
    struct Case
    {
        int root, scale, in, out;
    };
    // In root 5, scale 1 (F Phrygian: F Gb Ab Bb C Db Eb), 64 lies one step from both 63 and 65,
    // and the tie goes down to 63. Likewise 67 goes to 66.
    for (const auto& c : { Case { 5, 1, 64, 63 }, Case { 5, 1, 67, 66 }, Case { 5, 1, 65, 65 }, Case { 0, 4, 61, 60 },
                           Case { 0, 7, 61, 60 }, Case { 0, 7, 62, 63 }, Case { 9, 0, 70, 69 },
                           // the first candidates above 127 are passed over, never written
                           Case { 5, 7, 127, 125 }, Case { 11, 4, 0, 1 } })
    {
        auto seq = sequenceOf ({ { c.in, 0.0, 1.0, 90, 1 } });
        AudioToMidi::snapToScale (seq, c.root, c.scale);
        const auto notes = notesOf (seq);
        ASSERT_EQ (notes.size(), 1u);
        EXPECT_EQ (notes[0].note, c.out) << c.in << " in root " << c.root << " scale " << c.scale;
        EXPECT_GE (notes[0].note, 0);
        EXPECT_LE (notes[0].note, 127);
    }
}

TEST (ScaleSnap, OverlappingNotesOnOneTargetMerge)
{
    // With root 0 and scale 4, 61 snaps to 60 and overlaps the other 60. They become one note from
    // 0.0 to 1.0 at the higher velocity, 100.
    auto seq = sequenceOf ({ { 61, 0.0, 1.0, 80, 1 }, { 60, 0.5, 0.8, 100, 1 }, { 64, 0.2, 0.4, 70, 1 } });
    AudioToMidi::snapToScale (seq, 0, 4);
    const auto notes = notesOf (seq);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].note, 60);
    EXPECT_DOUBLE_EQ (notes[0].start, 0.0);
    EXPECT_DOUBLE_EQ (notes[0].end, 1.0);
    EXPECT_EQ (notes[0].velocity, 100);
    EXPECT_EQ (notes[1].note, 64);
}

TEST (ScaleSnap, CustomOrUnknownScalesLeaveTheSequenceUntouched)
{
    // Scales 8 and 9, and values outside the known range, keep every event, including the
    // controller.
    for (int scale : { 8, 9, -1, 1000 })
    {
        auto seq = sequenceOf ({ { 61, 0.0, 1.0, 80, 1 } });
        seq.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100).withTimeStamp (0.5));
        AudioToMidi::snapToScale (seq, 0, scale);
        ASSERT_EQ (seq.getNumEvents(), 3) << scale;
        EXPECT_EQ (notesOf (seq)[0].note, 61);
    }
}

TEST (ScaleSnap, OtherScalesDropControllersAndCloseUnmatchedNotes)
{
    juce::MidiMessageSequence seq;
    // A note-on with no note-off, plus a controller.
    seq.addEvent (juce::MidiMessage::noteOn (10, 62, (juce::uint8) 70).withTimeStamp (1.0));
    seq.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100).withTimeStamp (0.5));
    AudioToMidi::snapToScale (seq, 0, 4);
    ASSERT_EQ (seq.getNumEvents(), 2);
    const auto notes = notesOf (seq);
    EXPECT_EQ (notes[0].note, 62);
    EXPECT_EQ (notes[0].channel, 10);
    // Snapping drops the controller and ends the unmatched note 0.25 s after its start.
    EXPECT_DOUBLE_EQ (notes[0].end, 1.25);
}

TEST (ScaleSnap, ManyNotesStayInTimeOrder)
{
    std::vector<Note> many;
    for (int i = 0; i < 2000; ++i)
        many.push_back ({ 40 + (i * 7) % 40, i * 0.1, i * 0.1 + 0.05, 90, 1 });
    auto seq = sequenceOf (many);
    AudioToMidi::snapToScale (seq, 2, 3);
    ASSERT_EQ (seq.getNumEvents(), 4000);
    // After snapping, event times must never decrease.
    for (int i = 1; i < seq.getNumEvents(); ++i)
        ASSERT_LE (seq.getEventTime (i - 1), seq.getEventTime (i));
}
