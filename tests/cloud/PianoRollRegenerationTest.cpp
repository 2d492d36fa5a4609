// A piano roll opened before its stem is regenerated against the stand-in service: its next edit
// is made on the new notes, neither writing the old ones over them nor getting lost.
#include "../ui/MouseFixtures.h"
#include "CloudFixture.h"
#include "../engine/StemFixtures.h"

#include <ui/output/PianoRoll.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace vesk::test;

namespace
{
constexpr int bassStem = 1;

juce::MidiMessageSequence notesOf (ZarvelAudioProcessor& p, int stem)
{
    return *p.stemNotesSnapshot (stem);
}
} // namespace

TEST_F (CloudJob, AnEditInARollOpenedBeforeARegenerationKeepsTheNewNotes)
{
    runCompose();
    auto& p = *processor;
    ASSERT_TRUE (p.hasNotes[bassStem].load());

    zvl::PianoRoll roll (p, bassStem);
    roll.setSize (780, 380);
    const auto shownBefore = roll.getNotes();
    ASSERT_FALSE (shownBefore.empty());

    ASSERT_TRUE (p.startRegenerate (bassStem));
    record ([] {});
    ASSERT_TRUE (waitFor ([&] { return p.hasNotes[bassStem].load(); }));
    const auto regenerated = notesOf (p, bassStem);
    ASSERT_GT (regenerated.getNumEvents(), 0);

    // An edit in the old window (its clock stopped, so it still shows the old notes): a new note
    // on empty grid is made on the regenerated notes.
    const auto g = roll.geometry();
    const juce::Point<float> empty { g.xOfTime (g.totalSeconds * 0.97), g.rowTop (g.lowNote) + 1.0f };
    roll.mouseDoubleClick (mouseAt (roll, empty, leftButton, 2));

    const auto regeneratedNotes = zvl::pianoroll::notesFromSequence (regenerated);
    auto now = zvl::pianoroll::notesFromSequence (notesOf (p, bassStem));
    ASSERT_EQ (now.size(), regeneratedNotes.size() + 1) << "the regenerated notes survive, and the new note joins them";
    for (const auto& n : regeneratedNotes)
        EXPECT_NE (std::find (now.begin(), now.end(), n), now.end());
    EXPECT_EQ (now.back().note, g.lowNote);
    EXPECT_TRUE (p.notesEdited[bassStem].load());
    EXPECT_EQ (roll.getNotes().size(), now.size()) << "the window shows them";

    // The next edit starts from them.
    const auto h = roll.geometry();
    roll.mouseDoubleClick (mouseAt (roll, { h.xOfTime (h.totalSeconds * 0.5), h.rowTop (h.highNote) + 1.0f }, leftButton, 2));
    EXPECT_EQ (zvl::pianoroll::notesFromSequence (notesOf (p, bassStem)).size(), regeneratedNotes.size() + 2);
}
