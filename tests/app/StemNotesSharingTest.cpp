#include "AppTestSupport.h"
#include "TestSupport.h"
#include "engine/SignalFixtures.h"
#include "engine/StemFixtures.h"

#include <app/PluginProcessor.h>
#include <ui/PluginEditor.h>

#include <gtest/gtest.h>

#include <HeapCounter.h>

#include <functional>
#include <thread>

using namespace vesk::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBassStem = 1;
constexpr int kManyNotes = 20000;
/** Custom: the service's notes are installed as sent, so what was installed can be compared. */
constexpr int kNoSnapping = 8;
constexpr double kNoteSpacing = 1.0 / 64.0, kNoteLength = 1.0 / 128.0;

#if VESK_HEAP_COUNTER
/** Heap calls made inside holds of the audio lock, on whichever thread held it. */
std::atomic<long> allocationsInHolds { 0 };

void countAllocationsInHolds (bool holding)
{
    if (holding)
        vesk::bench::startCountingAllocations();
    else
        allocationsInHolds += vesk::bench::stopCountingAllocations().allocations;
}
#endif

/** `count` notes on whole ticks of a 120 bpm file (1920 ticks a second). */
juce::MidiMessageSequence tickNotes (int count, int shift = 0)
{
    return vesk::test::manyNotes (count, kNoteSpacing, shift);
}

/** Installs `notes` on `stem` as the service's notes arrive. */
void serveNotes (ZarvelAudioProcessor& p, int stem, const juce::MidiMessageSequence& notes)
{
    std::array<juce::MidiMessageSequence, zvl::numStems> served;
    served[(size_t) stem] = notes;
    p.applyServerStemNotes (served);
}

/** Reads every event of `notes`: time stamps and bytes, folded into one number. */
juce::uint64 readAll (const juce::MidiMessageSequence& notes)
{
    juce::uint64 sum = 1469598103934665603ull;
    for (const auto* holder : notes)
    {
        const auto& m = holder->message;
        sum = (sum ^ (juce::uint64) juce::roundToInt (m.getTimeStamp() * 1.0e6)) * 1099511628211ull;
        for (int i = 0; i < m.getRawDataSize(); ++i)
            sum = (sum ^ m.getRawData()[i]) * 1099511628211ull;
    }
    return sum;
}

/** A song of six stems with a tone each, the Bass stem carrying many notes. */
void startSong (ZarvelAudioProcessor& p)
{
    p.prepareToPlay (kRate, kBlock);
    p.spec.scale = kNoSnapping;
    p.spec.bpm = 120;
    for (int stem = 0; stem < zvl::numStems; ++stem)
        installSource (p, stem, sine (220.0 * (stem + 1), kRate, (int) kRate * 2));
    p.stemsReady = true;
    serveNotes (p, kBassStem, tickNotes (kManyNotes));
    ASSERT_TRUE (p.hasNotes[kBassStem].load());
}

/** Waits for the workers a replacement starts: its render and the transcription of its notes. */
bool waitForReplacement (ZarvelAudioProcessor& p, int stem)
{
    return pumpUntil ([&] { return ! p.isStemRendering (stem) && p.shortWorkers.running() == 0 && p.hasNotes[(size_t) stem].load(); },
                      60000);
}

struct Writer
{
    const char* name;
    std::function<void (ZarvelAudioProcessor&)> publish;
};

const std::vector<Writer>& writers()
{
    static const std::vector<Writer> all {
        { "the service's notes", [] (ZarvelAudioProcessor& p) { serveNotes (p, kBassStem, tickNotes (kManyNotes, 7)); } },
        { "a transcription", [] (ZarvelAudioProcessor& p)
          {
              p.hasNotes[kBassStem] = false;
              p.ensureStemSeq (kBassStem);
          } },
        { "a piano roll commit", [] (ZarvelAudioProcessor& p)
          {
              auto editing = p.notesForEditing (kBassStem);
              EXPECT_TRUE (p.commitEditedNotes (kBassStem, tickNotes (kManyNotes, 11), editing.revision));
          } },
        { "a replacement of the audio", [] (ZarvelAudioProcessor& p)
          {
              p.replaceStemAudio (kBassStem, sine (330.0, kRate, (int) kRate * 2), true);
              EXPECT_TRUE (waitForReplacement (p, kBassStem));
          } },
        { "a new project", [] (ZarvelAudioProcessor& p)
          {
              ZarvelAudioProcessorEditor editor (p);
              editor.newProjectConfirmed (true);
          } },
    };
    return all;
}
} // namespace

TEST (StemNotesSharing, AReadersNotesStayWholeAndUnchangedWhileAWriterReplacesThem)
{
    for (const auto& writer : writers())
    {
        SCOPED_TRACE (writer.name);
        ZarvelAudioProcessor p;
        startSong (p);

        const auto taken = p.notesForEditing (kBassStem);
        const juce::MidiMessageSequence asTaken (*taken.notes);
        ASSERT_EQ (asTaken.getNumEvents(), 2 * kManyNotes);
        const auto expected = readAll (asTaken);

        // The reader goes on reading its notes on its own thread while the writer replaces them.
        std::atomic<bool> published { false };
        std::atomic<int> reads { 0 }, changedReads { 0 };
        std::thread reader ([&]
        {
            while (! published.load() || reads.load() < 2)
            {
                if (readAll (*taken.notes) != expected)
                    ++changedReads;
                ++reads;
            }
        });
        writer.publish (p);
        published = true;
        reader.join();

        EXPECT_EQ (changedReads.load(), 0);
        EXPECT_TRUE (sameEvents (*taken.notes, asTaken));
        const auto now = p.notesForEditing (kBassStem);
        EXPECT_NE (now.notes, taken.notes) << "the writer published new notes";
        EXPECT_FALSE (sameEvents (*now.notes, asTaken));
        EXPECT_TRUE (sameEvents (*now.notes, p.stemNotes.playedLocked (kBassStem))) << "the audio thread plays what readers read";
    }
}

TEST (StemNotesSharing, HoldsOfTheAudioLockStayShortWhateverTheNumberOfNotes)
{
    ZarvelAudioProcessor p;
    startSong (p);
    for (int stem = 0; stem < zvl::numStems; ++stem)
        serveNotes (p, stem, tickNotes (kManyNotes, stem));

#if VESK_HEAP_COUNTER
    zvl::SharedAudio::watchHolds (countAllocationsInHolds);
#endif
    zvl::SharedAudio::measureHolds (true);
    for (const auto& writer : writers())
    {
        SCOPED_TRACE (writer.name);
        writer.publish (p);
    }
    for (int stem = 0; stem < zvl::numStems; ++stem)
    {
        serveNotes (p, stem, tickNotes (kManyNotes, stem + 1));
        const auto file = p.writeStemMidiTemp (stem);
        EXPECT_TRUE (file.existsAsFile()) << stem;
        file.deleteFile();
    }
    zvl::SharedAudio::measureHolds (false);
    zvl::SharedAudio::watchHolds (nullptr);

    // Notes copied under the lock are notes allocated under it, however fast the machine.
#if VESK_HEAP_COUNTER
    EXPECT_EQ (allocationsInHolds.load(), 0) << "notes were copied or allocated under the audio lock";
#endif
    // Only a stall: the bound is far above any hold of swaps even on a busy machine, and the
    // benchmark measures the holds themselves.
    constexpr double generousHoldMs = 20.0;
    EXPECT_LT (zvl::SharedAudio::longestHoldMs(), generousHoldMs);
}

TEST (StemNotesSharing, AMidiExportOfManyNotesReadsBackAsTheNotes)
{
    ZarvelAudioProcessor p;
    startSong (p);

    const auto file = p.writeStemMidiTemp (kBassStem);
    ASSERT_TRUE (file.existsAsFile());

    juce::String out;
    ASSERT_EQ (runCommand ({ "/usr/bin/python3", "-c",
                             "import sys, mido\n"
                             "f = mido.MidiFile(sys.argv[1])\n"
                             "tick = 0\n"
                             "for m in f.tracks[0]:\n"
                             "    tick += m.time\n"
                             "    if m.type in ('note_on', 'note_off'):\n"
                             "        on = m.type == 'note_on' and m.velocity > 0\n"
                             "        print(tick, 1 if on else 0, m.note, m.velocity if on else 0, m.channel + 1)\n",
                             file.getFullPathName() },
                           &out),
               0)
        << out;
    file.deleteFile();

    constexpr double ticksPerSecond = 120.0 / 60.0 * 960.0;
    juce::StringArray expected;
    for (const auto* holder : tickNotes (kManyNotes))
    {
        const auto& m = holder->message;
        expected.add (juce::String (juce::roundToInt (m.getTimeStamp() * ticksPerSecond)) + " " + (m.isNoteOn() ? "1" : "0") + " "
                      + juce::String (m.getNoteNumber()) + " " + juce::String (m.isNoteOn() ? (int) m.getVelocity() : 0) + " "
                      + juce::String (m.getChannel()));
    }
    const auto lines = juce::StringArray::fromLines (out.trim());
    ASSERT_EQ (lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i)
        ASSERT_EQ (lines[i], expected[i]) << "event " << i;
}

TEST (StemNotesSharing, NotesInstalledDuringPlaybackArePlayed)
{
    ZarvelAudioProcessor p;
    startSong (p);
    auto& recorder = hostRecorder (p, kBassStem);
    p.playing = true;

    juce::AudioBuffer<float> out (2, kBlock);
    juce::MidiBuffer midi;
    p.processBlock (out, midi);

    // One note at the start of the next block, and nothing else, from the piano roll.
    juce::MidiMessageSequence edit;
    const double next = p.playPosition.load() / kRate;
    edit.addEvent (juce::MidiMessage::noteOn (1, 99, (juce::uint8) 90), next);
    edit.addEvent (juce::MidiMessage::noteOff (1, 99), next + kNoteLength);
    edit.updateMatchedPairs();
    auto editing = p.notesForEditing (kBassStem);
    ASSERT_TRUE (p.commitEditedNotes (kBassStem, edit, editing.revision));

    recorder.events.clear();
    p.processBlock (out, midi);
    std::vector<int> played;
    for (const auto& e : recorder.events)
        if (e.message.isNoteOn())
            played.push_back (e.message.getNoteNumber());
    EXPECT_EQ (played, std::vector<int> { 99 });
}
