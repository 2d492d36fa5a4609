// Whatever writes a stem's notes, every reader sees that write: the audio thread's sequence, the
// stem's MIDI export (read back with mido) and a piano roll that was open in the real editor
// across the write. An edit made in that roll afterwards is made on the new notes and exported.
#include "MouseFixtures.h"
#include "StripsInEditorFixture.h"

#include "../engine/HostingFixtures.h"
#include "../engine/StemFixtures.h"

#include <ui/output/PianoRoll.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

using namespace vesk::test;
using zvl::pianoroll::Note;
using S = StemStripTestAccess;
using Slot = zvl::StemStrip::WindowSlot;

namespace
{
constexpr int drumsStem = 0, bassStem = 1, pianoStem = 2, guitarStem = 3;

struct NotesWriters;

/** The same notes as the stem stores them, in any order (a roll keeps its notes in the order
    they were made, a sequence in time order). */
bool sameNotes (std::vector<Note> a, std::vector<Note> b)
{
    const auto byTime = [] (const Note& x, const Note& y)
    { return std::tie (x.start, x.note, x.end) < std::tie (y.start, y.note, y.end); };
    std::sort (a.begin(), a.end(), byTime);
    std::sort (b.begin(), b.end(), byTime);
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), zvl::pianoroll::sameStoredNote);
}

/** One way a stem's notes get written, and what the stem holds after it. */
struct Writer
{
    const char* name;
    int stem;
    /** The song is composed before the roll opens (else the roll opens on an empty project). */
    bool composedFirst;
    std::function<void (NotesWriters&)> write;
    /** Whether the notes after the write are what this writer writes, given the notes before. */
    std::function<bool (const std::vector<Note>& before, const std::vector<Note>& after)> wrote;
};

std::ostream& operator<< (std::ostream& out, const Writer& w)
{
    return out << w.name;
}

struct NotesWriters : vesk::test::StripsInEditor, ::testing::WithParamInterface<Writer>
{
    // For the writers in the table.
    using CloudJob::processor;
    using CloudJob::record;
    using CloudJob::service;
    using CloudJob::waitForPoller;

    void SetUp() override
    {
        vesk::test::tolerateXErrors();
        StripsInEditor::SetUp();
    }

    int stem() const { return GetParam().stem; }

    /** COMPOSE; with `notesSent` it waits until the service's notes are in. */
    void compose (bool notesSent = true)
    {
        record ([&] { editor->composeRequest(); });
        if (notesSent)
            waitForPoller();
        EditorTestAccess::tick (*editor, 3);
    }

    zvl::PianoRoll* roll()
    {
        auto* s = strip (stem());
        auto* window = s != nullptr ? s->windowIn (Slot::pianoRoll) : nullptr;
        return window != nullptr ? dynamic_cast<zvl::PianoRoll*> (window->getContentComponent()) : nullptr;
    }

    /** The ♫ press: opens the stem's roll, or raises the open one. */
    void pressPianoRoll()
    {
        auto* s = strip (stem());
        ASSERT_NE (s, nullptr);
        S::button (*s, "pianoRoll").onClick();
        ASSERT_NE (roll(), nullptr);
    }

    std::vector<Note> stemNotes() { return zvl::pianoroll::notesFromSequence (*processor->stemNotesSnapshot (stem())); }

    /** The roll shows what the stem holds, with nothing running that would change it. */
    bool settled()
    {
        auto* r = roll();
        return ! processor->backend->isJobRunning() && processor->hasNotes[(size_t) stem()].load() && r != nullptr
               && ! r->isLoading() && ! processor->isStemRendering (stem()) && sameNotes (r->getNotes(), stemNotes());
    }

    /** The note-ons of the stem's MIDI export as (seconds, note), read back by mido; none when no
        file was written (a stem without notes). */
    std::vector<std::pair<double, int>> exported()
    {
        std::vector<std::pair<double, int>> ons;
        const auto file = processor->writeStemMidiTemp (stem());
        if (! file.existsAsFile())
            return ons;
        juce::String out;
        EXPECT_EQ (vesk::test::runCommand ({ "/usr/bin/python3", "-c", R"(
import sys, mido
f = mido.MidiFile(sys.argv[1])
tempo, t = 500000, 0
for m in f.tracks[0]:
    t += m.time
    if m.type == 'set_tempo': tempo = m.tempo
    if m.type == 'note_on' and m.velocity > 0: print(mido.tick2second(t, f.ticks_per_beat, tempo), m.note)
)", file.getFullPathName() }, &out), 0) << out;
        for (const auto& line : juce::StringArray::fromLines (out.trim()))
            if (line.isNotEmpty())
                ons.emplace_back (line.upToFirstOccurrenceOf (" ", false, false).getDoubleValue(),
                                  line.fromFirstOccurrenceOf (" ", false, false).getIntValue());
        file.deleteFile();
        return ons;
    }

    /** Every reader of the stem's notes reads `notes`. */
    void everyReaderReads (const std::vector<Note>& notes)
    {
        {
            const auto snapshot = processor->stemNotesSnapshot (stem());
            const juce::SpinLock::ScopedLockType lock (processor->audioLock);
            EXPECT_TRUE (vesk::test::sameEvents (processor->stemNotes.playedLocked (stem()), *snapshot))
                << "the audio thread plays what the others read";
        }
        ASSERT_NE (roll(), nullptr);
        EXPECT_TRUE (sameNotes (roll()->getNotes(), notes)) << "the open roll shows them";

        auto sorted = notes;
        std::stable_sort (sorted.begin(), sorted.end(), [] (const Note& a, const Note& b) { return a.start < b.start; });
        const auto file = exported();
        ASSERT_EQ (file.size(), sorted.size()) << "the MIDI export holds them";
        for (size_t i = 0; i < file.size(); ++i)
        {
            EXPECT_NEAR (file[i].first, sorted[i].start, 0.002) << i;
            EXPECT_EQ (file[i].second, sorted[i].note) << i;
        }
    }
};

juce::MidiMessageSequence threeBassNotes()
{
    juce::MidiMessageSequence seq;
    for (const auto& [start, note] : std::vector<std::pair<double, int>> { { 0.25, 48 }, { 0.75, 53 }, { 1.25, 55 } })
    {
        seq.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 90), start);
        seq.addEvent (juce::MidiMessage::noteOff (1, note), start + 0.25);
    }
    seq.updateMatchedPairs();
    return seq;
}

std::vector<Writer> writers()
{
    const auto changed = [] (const std::vector<Note>& before, const std::vector<Note>& after)
    { return ! after.empty() && after != before; };
    return {
        { "Compose", drumsStem, false, [] (NotesWriters& t) { t.compose(); },
          [] (const std::vector<Note>&, const std::vector<Note>& after) { return after.size() == 3; } },
        { "ServiceNotes", bassStem, true,
          [] (NotesWriters& t)
          {
              std::array<juce::MidiMessageSequence, zvl::numStems> delivered;
              delivered[bassStem] = threeBassNotes();
              t.processor->applyServerStemNotes (delivered);
          },
          [] (const std::vector<Note>& before, const std::vector<Note>& after) { return after.size() == 3 && after != before; } },
        // A song whose notes the service does not send: they are transcribed from its stems.
        { "Transcription", pianoStem, false,
          [] (NotesWriters& t)
          {
              t.service.configure (vesk::test::object ({ { "notes", "none" } }));
              t.compose (false);
          },
          changed },
        { "RollEdit", bassStem, true,
          [] (NotesWriters& t)
          {
              auto* r = t.roll();
              const auto g = r->geometry();
              r->mouseDoubleClick (mouseAt (*r, { g.xOfTime (g.totalSeconds * 0.5), g.rowTop (g.highNote) + 1.0f }, leftButton, 2));
          },
          [] (const std::vector<Note>& before, const std::vector<Note>& after) { return after.size() == before.size() + 1; } },
        { "Replace", guitarStem, true,
          [] (NotesWriters& t)
          {
              S::installReplacement (*t.strip (guitarStem), vesk::test::sine (440.0, t.processor->sampleRate.load(),
                                                                                (int) t.processor->sampleRate.load()), true);
          },
          changed },
        { "Regeneration", bassStem, true,
          [] (NotesWriters& t)
          {
              // The new bass is another line, and the service sends no notes for it: they are
              // transcribed from the new audio.
              t.service.configure (vesk::test::object ({ { "bassLine", "legato" }, { "notes", "none" } }));
              ASSERT_TRUE (t.processor->startRegenerate (bassStem));
              t.record ([] {});
          },
          changed },
        { "NewProject", bassStem, true,
          [] (NotesWriters& t)
          {
              t.editor->newProjectConfirmed (true);
              // The song's windows close with it; a roll opened now reads the project's notes.
              EXPECT_EQ (t.roll(), nullptr);
              t.pressPianoRoll();
          },
          [] (const std::vector<Note>&, const std::vector<Note>& after) { return after.empty(); } },
    };
}
} // namespace

TEST_P (NotesWriters, EveryReaderSeesTheWriteAndAnEditAfterIt)
{
    const auto& writer = GetParam();
    if (writer.composedFirst)
    {
        compose();
    }
    editor->showView (ZarvelAudioProcessorEditor::Output);
    pressPianoRoll();
    ASSERT_TRUE (tickUntil ([&] { return settled(); })) << "the roll opened on the stem's notes";
    const auto before = stemNotes();
    const auto versionBefore = processor->stemNotes.version (stem());

    writer.write (*this);
    ASSERT_TRUE (tickUntil ([&] { return processor->stemNotes.version (stem()) != versionBefore && settled(); }))
        << "the roll shows the written notes";
    const auto after = stemNotes();
    EXPECT_TRUE (writer.wrote (before, after)) << before.size() << " notes before, " << after.size() << " after";
    everyReaderReads (after);
    vesk::test::saveArtifact (roll()->createComponentSnapshot (roll()->getLocalBounds()),
                              juce::String ("roll-after-") + writer.name);

    // An edit in the same roll: a note added on empty grid, on the lowest row.
    auto* r = roll();
    const auto g = r->geometry();
    r->mouseDoubleClick (mouseAt (*r, { g.xOfTime (g.totalSeconds * 0.97), g.rowTop (g.lowNote) + 1.0f }, leftButton, 2));
    const auto edited = stemNotes();
    ASSERT_EQ (edited.size(), after.size() + 1) << "the edit is made on the stem's notes as they are now";
    EXPECT_EQ (edited.back().note, g.lowNote);
    EXPECT_TRUE (processor->notesEdited[(size_t) stem()].load());
    everyReaderReads (edited);
}

INSTANTIATE_TEST_SUITE_P (Writers, NotesWriters, ::testing::ValuesIn (writers()),
                          [] (const ::testing::TestParamInfo<Writer>& tested) { return std::string (tested.param.name); });
