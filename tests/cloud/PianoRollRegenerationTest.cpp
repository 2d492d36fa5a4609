// A piano roll opened before its stem is regenerated against the stand-in service: its next edit
// must not write the old notes over the new ones.
#include "../ui/MouseFixtures.h"
#include "CloudFixture.h"
#include "../engine/StemFixtures.h"

#include <ui/output/PianoRoll.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace vesk::test;

namespace
{
constexpr int bassStem = 1;

juce::MidiMessageSequence notesOf (ZarvelAudioProcessor& p, int stem)
{
    const juce::SpinLock::ScopedLockType lock (p.audioLock);
    return p.stemNotes[(size_t) stem];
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

    // An edit in the old window: a new note on empty grid.
    const auto g = roll.geometry();
    const juce::Point<float> empty { g.xOfTime (g.totalSeconds * 0.97), g.rowTop (g.lowNote) + 1.0f };
    roll.mouseDoubleClick (mouseAt (roll, empty, leftButton, 2));

    EXPECT_TRUE (sameEvents (notesOf (p, bassStem), regenerated)) << "the regenerated notes survive";
    EXPECT_FALSE (p.notesEdited[bassStem].load());
    EXPECT_EQ (roll.getNotes(), zvl::pianoroll::notesFromSequence (regenerated)) << "the window shows them";

    // The next edit starts from them.
    const auto h = roll.geometry();
    roll.mouseDoubleClick (mouseAt (roll, { h.xOfTime (h.totalSeconds * 0.97), h.rowTop (h.lowNote) + 1.0f }, leftButton, 2));
    EXPECT_EQ (zvl::pianoroll::notesFromSequence (notesOf (p, bassStem)).size(),
               zvl::pianoroll::notesFromSequence (regenerated).size() + 1);
    EXPECT_TRUE (p.notesEdited[bassStem].load());
}
