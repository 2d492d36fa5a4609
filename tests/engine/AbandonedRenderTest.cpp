// Renders and transcriptions nobody wants any more stop part way when their flag is raised: they
// come back empty, leave no file and install nothing, and the same work asked for again afterwards
// is whole and the same, to the byte, as work that was never given a flag.
#include "SignalFixtures.h"
#include "StemFixtures.h"
#include "TestSupport.h"

#include <engine/AudioToMidi.h>
#include <engine/TempRender.h>
#include <gtest/gtest.h>

#include <thread>

using namespace vesk::test;

namespace
{
constexpr double kRate = 48000.0;
// Long enough that each render or transcription below runs far longer than the test takes to
// raise the flag once the work has begun.
constexpr int kLongStem = (int) kRate * 180;

/** Kick-like thumps and noisy snares under a melody of plain tones, in mono: both transcribers
    find notes in it. */
juce::AudioBuffer<float> song (int numSamples)
{
    juce::AudioBuffer<float> b (1, numSamples);
    auto* x = b.getWritePointer (0);
    const int beat = (int) kRate / 2;
    double phase = 0.0;
    unsigned noise = 1;
    for (int i = 0; i < numSamples; ++i)
    {
        const int step = i / beat;
        const double t = (i % beat) / kRate;
        const double freq = 220.0 * std::pow (2.0, ((step * 5) % 12) / 12.0);
        phase += juce::MathConstants<double>::twoPi * freq / kRate;
        noise = noise * 1664525u + 1013904223u;
        const double white = (double) (noise >> 8) / (double) (1u << 24) * 2.0 - 1.0;
        const double hit = step % 2 == 0 ? std::sin (juce::MathConstants<double>::twoPi * 60.0 * t) : white;
        x[i] = (float) (0.3 * std::sin (phase) + 0.6 * hit * std::exp (-t * 30.0));
    }
    return b;
}

/** Runs `work` on a thread, raises `stop` as soon as `begun` says the work is under way, and waits
    for the work to return. */
template <typename Work, typename Begun>
void stopPartWay (std::atomic<bool>& stop, Work work, Begun begun)
{
    std::thread worker (work);
    while (! begun())
        std::this_thread::yield();
    stop = true;
    worker.join();
}

juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}
} // namespace

TEST (AbandonedTranscription, AStopBeforeTheStartLeavesTheNotesAlone)
{
    const auto audio = song ((int) kRate * 4);
    for (const bool drums : { true, false })
    {
        SCOPED_TRACE (drums ? "drums" : "pitched");
        juce::MidiMessageSequence out;
        out.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        const std::atomic<bool> stop { true };
        const bool finished = drums ? zvl::AudioToMidi::transcribeDrums (audio, kRate, out, &stop)
                                    : zvl::AudioToMidi::transcribePitched (audio, kRate, out, &stop);
        EXPECT_FALSE (finished);
        EXPECT_EQ (out.getNumEvents(), 1) << "nothing added, nothing taken";
    }
}

TEST (AbandonedTranscription, AStemStoppedPartWayHasNoNotesAndTheNextTranscriptionIsWhole)
{
    ZarvelAudioProcessor p;
    p.spec.root = 2;
    p.spec.scale = 4;
    const auto audio = song (kLongStem);

    // The drums and a pitched stem: each transcriber stops on its own checks.
    for (const int stem : { 0, 3 })
    {
        SCOPED_TRACE (stem);
        installSource (p, stem, audio);
        const auto before = p.notesGeneration[(size_t) stem].load();
        std::atomic<bool> stop { false };
        stopPartWay (stop, [&] { p.ensureStemSeq (stem, &stop); },
                     [&] { return p.notesGeneration[(size_t) stem].load() != before; });

        EXPECT_FALSE (p.hasNotes[(size_t) stem].load()) << "a stopped transcription is not the stem's notes";
        EXPECT_EQ (p.stemNotesSnapshot (stem)->getNumEvents(), 0) << "nothing of it was installed";

        // Asked again without a stop, the stem gets the notes of a transcription that never had a flag.
        p.ensureStemSeq (stem);
        juce::MidiMessageSequence expected;
        if (stem == 0)
            zvl::AudioToMidi::transcribeDrums (audio, kRate, expected);
        else
        {
            zvl::AudioToMidi::transcribePitched (audio, kRate, expected);
            zvl::AudioToMidi::snapToScale (expected, p.spec.root, p.spec.scale);
        }
        ASSERT_GT (expected.getNumEvents(), 100);
        EXPECT_TRUE (p.hasNotes[(size_t) stem].load());
        EXPECT_TRUE (sameEvents (*p.stemNotesSnapshot (stem), expected));
    }
}

TEST (AbandonedRender, AStoppedRenderLeavesNoFileAndTheNextIsTheSameAsOneWithoutAFlag)
{
    ZarvelAudioProcessor p;
    p.prepareToPlay (kRate, 512);
    const auto audio = song (kLongStem);
    installSource (p, 0, audio);
    installSource (p, 3, audio);
    p.stems[3].pan = 0.4f;
    p.hasTrack = true;
    p.stemsReady = true;

    const auto folder = zvl::privateTempFolder();
    ASSERT_TRUE (folder.isDirectory());

    struct Case
    {
        const char* name;
        std::function<juce::File (const std::atomic<bool>*)> render;
    };
    // The stems' MIDI transcribes the drums first; its second attempt finds them transcribed.
    for (const auto& c : { Case { "mix", [&] (const std::atomic<bool>* stop) { return p.writeMasterWavTemp (stop); } },
                           Case { "stem WAV", [&] (const std::atomic<bool>* stop) { return p.writeStemWavTemp (3, stop); } },
                           Case { "stem MIDI", [&] (const std::atomic<bool>* stop) { return p.writeStemMidiTemp (0, stop); } } })
    {
        SCOPED_TRACE (c.name);
        const auto before = namesIn (folder);

        const std::atomic<bool> stoppedAlready { true };
        EXPECT_EQ (c.render (&stoppedAlready), juce::File());

        std::atomic<bool> stop { false }, begun { false };
        juce::File partWay { "/not/returned" };
        stopPartWay (stop, [&] { begun = true; partWay = c.render (&stop); }, [&] { return begun.load(); });
        EXPECT_EQ (partWay, juce::File());
        EXPECT_EQ (namesIn (folder), before) << "no file, finished or half written, is left";
        EXPECT_FALSE (p.hasNotes[0].load());

        // Whole again: a render with a flag nobody raises writes the bytes of one without a flag.
        const std::atomic<bool> never { false };
        const auto withFlag = c.render (&never);
        const auto without = c.render (nullptr);
        ASSERT_TRUE (withFlag.existsAsFile());
        ASSERT_TRUE (without.existsAsFile());
        EXPECT_NE (withFlag, without);
        EXPECT_TRUE (bytesOf (withFlag) == bytesOf (without));

        if (withFlag.hasFileExtension ("wav"))
        {
            juce::String samples;
            EXPECT_EQ (runCommand ({ "soxi", "-s", withFlag.getFullPathName() }, &samples), 0);
            EXPECT_EQ (samples.trim(), juce::String (kLongStem)) << "the whole song, read back by sox";
        }
        withFlag.deleteFile();
        without.deleteFile();
    }
}
