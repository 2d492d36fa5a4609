/*
 * Checks that a stem's notes can be read, replaced and played at the same time without any reader
 * seeing them change. startSong prepares a processor, gives every stem a sine source and installs
 * tick-aligned notes on the Bass stem. writers() lists five ways of publishing new notes, and the
 * first two tests run each of them in turn: one hashes a taken snapshot on a second thread while a
 * writer publishes, and one counts heap calls and lock holds inside the audio lock when the heap
 * counter is built in. Two more tests read a MIDI export back with a Python script and play a
 * piano-roll edit in the next block.
 */
#include "AppTestSupport.h"
#include "TestSupport.h"
#include "engine/SignalFixtures.h"
#include "engine/StemFixtures.h"

#include <app/PluginProcessor.h>
#include <ui/PluginEditor.h>

#include <gtest/gtest.h>

#include <HeapCounter.h>
#if VESK_HEAP_COUNTER
 #include <HoldWatch.h>
#endif

#include <functional>
#include <thread>

using namespace vesk::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBassStem = 1;
// 20000 notes make 40000 events, one note-on and one note-off each, as the first test asserts. The
// hold test runs both this count and kFewNotes, so any growth of holds with the note count shows
// as a difference between the two runs.
constexpr int kManyNotes = 20000;
constexpr int kFewNotes = 20;
/** Custom: the service's notes are installed as sent, so what was installed can be compared. */
constexpr int kNoSnapping = 8;
// Both are in seconds. At 120 bpm and 960 ticks a beat, a second is 1920 ticks, so the spacing is
// 30 ticks and the length 15: whole ticks that a MIDI export keeps exactly.
constexpr double kNoteSpacing = 1.0 / 64.0, kNoteLength = 1.0 / 128.0;

/** `count` notes on whole ticks of a 120 bpm file (1920 ticks a second). */
juce::MidiMessageSequence tickNotes (int count, int shift = 0)
{
    // The shift is passed to manyNotes unchanged. startSong uses 0 and the writers use 7 and 11,
    // and the first test expects a writer's notes to differ from the ones startSong installed.
    return vesk::test::manyNotes (count, kNoteSpacing, shift);
}

/** Installs `notes` on `stem` as the service's notes arrive. */
void serveNotes (ZarvelAudioProcessor& p, int stem, const juce::MidiMessageSequence& notes)
{
    // Only the slot for `stem` is filled; every other slot reaches applyServerStemNotes as an
    // empty sequence.
    std::array<juce::MidiMessageSequence, zvl::numStems> served;
    served[(size_t) stem] = notes;
    p.applyServerStemNotes (served);
}

/** Reads every event of `notes`: time stamps and bytes, folded into one number. */
juce::uint64 readAll (const juce::MidiMessageSequence& notes)
{
    // Each time stamp (scaled to microseconds and rounded) and then each raw byte is xored into
    // the sum, which is then multiplied by a fixed constant. A change to any time, byte or order
    // almost surely changes the result, so two reads that agree saw the same events.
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

/** A song of six stems with a tone each, the Bass stem carrying `notes` notes. */
void startSong (ZarvelAudioProcessor& p, int notes = kManyNotes)
{
    p.prepareToPlay (kRate, kBlock);
    // With no snapping, the installed notes match the sent ones event for event, which the
    // comparisons with tickNotes depend on.
    p.spec.scale = kNoSnapping;
    p.spec.bpm = 120;
    for (int stem = 0; stem < zvl::numStems; ++stem)
        installSource (p, stem, sine (220.0 * (stem + 1), kRate, (int) kRate * 2));
    p.stemsReady = true;
    serveNotes (p, kBassStem, tickNotes (notes));
    // An ASSERT inside a helper returns only from the helper. A failure here is reported, but the
    // calling test goes on running.
    ASSERT_TRUE (p.hasNotes[kBassStem].load());
}

/** Waits for the workers a replacement starts: its render and the transcription of its notes. */
bool waitForReplacement (ZarvelAudioProcessor& p, int stem)
{
    // True only when three things hold at once: the replacement's render has ended, no short
    // worker is running, and the stem has notes again from the transcription. 60000 is the limit
    // given to pumpUntil.
    return pumpUntil ([&] { return ! p.isStemRendering (stem) && p.shortWorkers.running() == 0 && p.hasNotes[(size_t) stem].load(); },
                      60000);
}

/** Publishes new notes on the Bass stem, `notes` of them where the writer brings its own. */
struct Writer
{
    const char* name;
    std::function<void (ZarvelAudioProcessor&, int notes)> publish;
};

const std::vector<Writer>& writers()
{
    static const std::vector<Writer> all {
        { "the service's notes", [] (ZarvelAudioProcessor& p, int notes) { serveNotes (p, kBassStem, tickNotes (notes, 7)); } },
        { "a transcription", [] (ZarvelAudioProcessor& p, int)
          {
              // hasNotes is cleared first, so the stem counts as having no notes when
              // ensureStemSeq is called. This writer ignores the count.
              p.hasNotes[kBassStem] = false;
              p.ensureStemSeq (kBassStem);
          } },
        { "a piano roll commit", [] (ZarvelAudioProcessor& p, int notes)
          {
              // The commit carries the revision read just before it, as a piano roll would.
              // commitEditedNotes reports through its return value whether it took the notes.
              auto editing = p.notesForEditing (kBassStem);
              EXPECT_TRUE (p.commitEditedNotes (kBassStem, tickNotes (notes, 11), editing.revision));
          } },
        { "a replacement of the audio", [] (ZarvelAudioProcessor& p, int)
          {
              p.replaceStemAudio (kBassStem, sine (330.0, kRate, (int) kRate * 2), true, kRate);
              // The wait means the checks after publish see the transcription of the new audio,
              // not the notes from before.
              EXPECT_TRUE (waitForReplacement (p, kBassStem));
          } },
        { "a new project", [] (ZarvelAudioProcessor& p, int)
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

        // taken holds a pointer to the notes that were current. The test reads through it after
        // the writer has finished and compares it with the pointer that is current afterwards.
        const auto taken = p.notesForEditing (kBassStem);
        // A private copy made before the reader starts; every later read is checked against it.
        const juce::MidiMessageSequence asTaken (*taken.notes);
        ASSERT_EQ (asTaken.getNumEvents(), 2 * kManyNotes);
        const auto expected = readAll (asTaken);

        // The reader goes on reading its notes on its own thread while the writer replaces them.
        std::atomic<bool> published { false };
        std::atomic<int> reads { 0 }, changedReads { 0 };
        std::thread reader ([&]
        {
            // Loops until the writer has finished and at least two reads have been made, so even a
            // thread that starts late reads the notes.
            while (! published.load() || reads.load() < 2)
            {
                if (readAll (*taken.notes) != expected)
                    ++changedReads;
                ++reads;
            }
        });
        writer.publish (p, kManyNotes);
        // Set only after publish returns, so the reader's last reads happen once the new notes are
        // in place.
        published = true;
        reader.join();

        EXPECT_EQ (changedReads.load(), 0);
        EXPECT_TRUE (sameEvents (*taken.notes, asTaken));
        const auto now = p.notesForEditing (kBassStem);
        // The writer must have put a new sequence in place rather than changing the one readers
        // still hold.
        EXPECT_NE (now.notes, taken.notes) << "the writer published new notes";
        EXPECT_FALSE (sameEvents (*now.notes, asTaken));
        // playedLocked gives what the audio thread plays, so after the swap, playback and readers
        // see the same notes.
        EXPECT_TRUE (sameEvents (*now.notes, p.stemNotes.playedLocked (kBassStem))) << "the audio thread plays what readers read";
    }
}

TEST (StemNotesSharing, HoldsOfTheAudioLockStayShortWhateverTheNumberOfNotes)
{
#if VESK_HEAP_COUNTER
    // A hold is short by what is done inside it, whatever the machine's speed: no heap call (notes
    // copied under the lock are notes allocated under it), and as many holds for many notes as
    // for few (nothing is done piece by piece under the lock either).
    const auto holdsTaken = []
    {
        juce::int64 holds = 0;
        for (int kind = 0; kind < zvl::SharedAudio::numHoldKinds; ++kind)
            holds += zvl::SharedAudio::measuredHolds ((zvl::SharedAudio::HoldKind) kind).holds;
        return holds;
    };
    const auto publishWatched = [&] (const std::function<void (ZarvelAudioProcessor&, int)>& publish, int notes)
    {
        ZarvelAudioProcessor p;
        startSong (p, notes);
        // Every stem gets notes of the same count, shifted by its index, so each writer works
        // beside full sequences on all stems.
        for (int stem = 0; stem < zvl::numStems; ++stem)
            serveNotes (p, stem, tickNotes (notes, stem));

        // The watch covers only the publish call below. Heap calls made while the audio lock is
        // held inside it are what heapCallsInside reports.
        const vesk::bench::HoldWatch watch;
        publish (p, notes);
        const auto inside = vesk::bench::HoldWatch::heapCallsInside();
        EXPECT_EQ (inside.allocations, 0) << "notes were copied or allocated under the audio lock";
        EXPECT_EQ (inside.releases, 0) << "notes were freed under the audio lock";
        return holdsTaken();
    };

    auto all = writers();
    // The exports are added as a sixth writer. Each stem is given new notes and written to a
    // temporary MIDI file, which is checked and then deleted.
    all.push_back ({ "the exports of every stem's notes", [] (ZarvelAudioProcessor& p, int notes)
                     {
                         for (int stem = 0; stem < zvl::numStems; ++stem)
                         {
                             serveNotes (p, stem, tickNotes (notes, stem + 1));
                             const auto file = p.writeStemMidiTemp (stem);
                             EXPECT_TRUE (file.existsAsFile()) << stem;
                             file.deleteFile();
                         }
                     } });
    for (const auto& writer : all)
    {
        SCOPED_TRACE (writer.name);
        const auto withFew = publishWatched (writer.publish, kFewNotes);
        const auto withMany = publishWatched (writer.publish, kManyNotes);
        // A count above zero shows the writer took the audio lock at all, so the equality below is
        // not two zeros.
        EXPECT_GT (withMany, 0);
        EXPECT_EQ (withMany, withFew) << "the number of holds grew with the number of notes";
    }
#else
    GTEST_SKIP() << "the heap is counted only where the allocator can be replaced";
#endif
}

TEST (StemNotesSharing, AMidiExportOfManyNotesReadsBackAsTheNotes)
{
    ZarvelAudioProcessor p;
    startSong (p);

    const auto file = p.writeStemMidiTemp (kBassStem);
    ASSERT_TRUE (file.existsAsFile());

    juce::String out;
    // The script adds each delta time to an absolute tick and prints the tick, an on flag, the
    // note, the velocity and the channel for each note message. A note-on with velocity 0 is
    // printed as an off, and the 0-based channel is printed from 1 to match the other side.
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

    // 120 bpm is two beats a second, and at 960 ticks a beat that makes 1920 ticks a second. An
    // event at 1/64 s becomes tick 30.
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
    // playPosition counts samples, so dividing by the rate gives the next block's start in
    // seconds, which is the time base of the note sequence.
    const double next = p.playPosition.load() / kRate;
    edit.addEvent (juce::MidiMessage::noteOn (1, 99, (juce::uint8) 90), next);
    edit.addEvent (juce::MidiMessage::noteOff (1, 99), next + kNoteLength);
    edit.updateMatchedPairs();
    auto editing = p.notesForEditing (kBassStem);
    ASSERT_TRUE (p.commitEditedNotes (kBassStem, edit, editing.revision));

    // Cleared so that only the second block's events are checked.
    recorder.events.clear();
    p.processBlock (out, midi);
    std::vector<int> played;
    for (const auto& e : recorder.events)
        if (e.message.isNoteOn())
            played.push_back (e.message.getNoteNumber());
    // Exactly one note-on, for note 99: once the edit is installed, the block plays only what the
    // edit holds.
    EXPECT_EQ (played, std::vector<int> { 99 });
}
