/*
 * Drives ZarvelAudioProcessor one block at a time with a recording instrument hosted on stem 1,
 * and checks what reaches that instrument: its prepare call, note-ons at their sample offsets, All
 * Notes Off on start, seek, loop wrap and stop, and how its output mixes with the stem. The Hosted
 * fixture installs six short constant stems and hosts the recorder before it prepares the
 * processor. Each test sets notes and transport fields, calls run once per block, and reads the
 * recorded events between runs.
 */
#include "AppTestSupport.h"
#include "engine/StemFixtures.h"

#include <gtest/gtest.h>

#include <thread>

using vesk::test::constantBuffer;
using vesk::test::hostRecorder;
using vesk::test::installStems;
using vesk::test::RecordingInstrument;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480; // 10 ms, so note times in seconds map to whole samples

struct Hosted : ::testing::Test
{
    Hosted()
    {
        std::array<juce::AudioBuffer<float>, 6> buffers;
        for (auto& b : buffers)
            b = constantBuffer (2, songLength, 0.5f);
        installStems (p, buffers);

        // Hosting comes before prepareToPlay, so PrepareToPlayPreparesHostedInstruments can count
        // that one prepare reaching the recorder.
        instrument = &hostRecorder (p, 1);
        p.prepareToPlay (rate, block);
    }

    juce::AudioBuffer<float> run()
    {
        juce::AudioBuffer<float> out (2, block);
        juce::MidiBuffer midi;
        p.processBlock (out, midi);
        return out;
    }

    void setNotes (std::initializer_list<std::pair<double, int>> notes)
    {
        juce::MidiMessageSequence seq;
        for (auto [time, note] : notes)
        {
            seq.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), time);
            // Each note-off follows 1 ms later, which is 48 samples, so each note used here ends
            // inside the block it starts in (120 + 48 = 168, below 480).
            seq.addEvent (juce::MidiMessage::noteOff (1, note), time + 0.001);
        }
        // Links each note-on to its note-off in the sequence before it is handed to the processor.
        seq.updateMatchedPairs();
        vesk::test::installNotes (p, 1, std::move (seq));
    }

    std::vector<vesk::test::ReceivedEvent> noteOns() const
    {
        std::vector<vesk::test::ReceivedEvent> found;
        for (const auto& e : instrument->events)
            if (e.message.isNoteOn())
                found.push_back (e);
        return found;
    }

    static constexpr int songLength = 4800; // 0.1 s
    ZarvelAudioProcessor p;
    RecordingInstrument* instrument = nullptr;
};
} // namespace

TEST_F (Hosted, PrepareToPlayPreparesHostedInstruments)
{
    EXPECT_EQ (instrument->prepared, 1);
    EXPECT_EQ (instrument->preparedRate, rate);
    EXPECT_EQ (instrument->preparedBlock, block);
    EXPECT_GE (p.instrumentBuffers[1].getNumSamples(), block);
}

TEST_F (Hosted, NotesArriveAtTheirSampleOffsets)
{
    setNotes ({ { 0.0025, 60 }, { 0.0125, 62 } }); // samples 120 and 600
    p.playing = true;
    run();
    run();

    const auto ons = noteOns();
    ASSERT_EQ (ons.size(), 2u);
    EXPECT_EQ (ons[0].block, 0);
    EXPECT_EQ (ons[0].offset, 120);
    // Sample 600 falls in the second 480-sample block, at 600 - 480 = 120.
    EXPECT_EQ (ons[1].block, 1);
    EXPECT_EQ (ons[1].offset, 120);
}

TEST_F (Hosted, LoopWrapSendsAllNotesOffThenTheSongStart)
{
    setNotes ({ { 0.0005, 64 } }); // sample 24
    p.playing = true;
    // 4800 - 100 - 480 = 4220, so the first run plays samples 4220 to 4700. The second run plays
    // the last 100 samples and wraps to the song start at offset 100.
    p.playPosition = songLength - 100 - block;
    run(); // the start's All Notes Off goes out here, at offset 0
    instrument->events.clear();

    run();
    const auto offs = instrument->allNotesOff();
    ASSERT_EQ (offs.size(), 2u);
    EXPECT_EQ (offs[0].offset, 100);
    EXPECT_EQ (offs[0].message.getChannel(), 1);
    EXPECT_EQ (offs[1].message.getChannel(), 10);

    const auto ons = noteOns();
    ASSERT_EQ (ons.size(), 1u);
    // The note at song sample 24 sounds 24 samples after the wrap.
    EXPECT_EQ (ons[0].offset, 100 + 24);
}

TEST_F (Hosted, StopStartAndSeekEachSilenceHangingNotes)
{
    p.playing = true;
    run();
    ASSERT_EQ (instrument->allNotesOff().size(), 2u) << "start";
    EXPECT_EQ (instrument->allNotesOff()[0].offset, 0);

    instrument->events.clear();
    run();
    EXPECT_TRUE (instrument->allNotesOff().empty()) << "a continuing block sends none";

    // Moving playPosition between blocks is what the processor treats as a seek here.
    p.playPosition = 3000;
    run();
    EXPECT_EQ (instrument->allNotesOff().size(), 2u) << "seek";

    instrument->events.clear();
    p.playing = false;
    const auto stopped = run();
    EXPECT_EQ (instrument->allNotesOff().size(), 2u) << "stop";
    EXPECT_EQ (stopped.getMagnitude (0, block), 0.0f) << "the stopped transport stays silent";

    instrument->events.clear();
    run();
    EXPECT_TRUE (instrument->events.empty()) << "only the first stopped block";
}

TEST_F (Hosted, StopWhileTheLockIsBusyOwesTheNotesOff)
{
    p.playing = true;
    run();
    instrument->events.clear();

    p.playing = false;
    {
        // While this thread holds audioLock, the block run on the other thread finds the lock busy
        // and sends nothing. The notes off it owes go out on the next block.
        const juce::SpinLock::ScopedLockType lock (p.audioLock);
        std::thread audio ([&] { run(); });
        audio.join();
    }
    EXPECT_TRUE (instrument->events.empty());

    run();
    EXPECT_EQ (instrument->allNotesOff().size(), 2u);
}

TEST_F (Hosted, ReplaceModePlaysTheInstrumentAloneLayerModeAddsTheStem)
{
    p.playStem = 1;
    p.playing = true;
    // The centre gain the test expects is cos(pi/4) ≈ 0.7071 times 1.4142, which is about 1.0.
    const float centre = std::cos (juce::MathConstants<float>::pi / 4.0f) * 1.4142f;

    auto out = run();
    // In replace mode, with playStem at 1, the output is the instrument's value alone, without the
    // stem's 0.5.
    EXPECT_NEAR (out.getSample (0, 5), RecordingInstrument::outputValue * centre, 1.0e-5f);

    p.instrumentLayer[1] = true;
    out = run();
    // In layer mode, the stem's constant 0.5 is added to the instrument's output before the gain.
    EXPECT_NEAR (out.getSample (0, 5), (RecordingInstrument::outputValue + 0.5f) * centre, 1.0e-5f);
}

TEST_F (Hosted, MutedStemsInstrumentStillRunsAndItsMeterDecays)
{
    setNotes ({ { 0.0025, 60 } });
    p.stems[1].mute = true;
    p.stems[1].level = 1.0f;
    p.playing = true;
    run();

    EXPECT_EQ (instrument->blocks, 1);
    EXPECT_EQ (noteOns().size(), 1u);
    // One block with the stem muted takes its meter from 1.0 to 0.85. Even so, the instrument
    // processed the block and got its note.
    EXPECT_FLOAT_EQ (p.stems[1].level, 0.85f);
}
