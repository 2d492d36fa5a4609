// A blueprint that comes in from outside (a project file, the saved state, an undo snapshot) with
// values no control can show is brought into range where it enters: the form shows what the brief
// sends, the brief names only existing choices, and undo still steps back past the open.
#include "BuildPageTestAccess.h"
#include "TestSupport.h"
#include "ui/EditorTestAccess.h"
#include "ui/Snapshots.h"

#include <model/SpecNormalise.h>
#include <ui/ProjectFile.h>

#include <gtest/gtest.h>

using A = EditorTestAccess;

namespace
{
/** One field of a project file set to a value outside its range, and what the user gets. */
struct OutOfRangeCase
{
    const char* property;
    juce::String stored;
    std::function<void (const zvl::BuildSpec&)> checkBlueprint;
    std::function<void (const juce::var& brief)> checkBrief;
};

juce::String briefDrum (const juce::var& brief, const char* part)
{
    return brief["drums"][juce::Identifier (part)].toString();
}

const juce::String longLyrics = juce::String::repeatedString ("la ", 4000); // 12,000 characters

std::vector<OutOfRangeCase> outOfRangeCases()
{
    using S = const zvl::BuildSpec&;
    using B = const juce::var&;
    return {
        { "bpm", "999", [] (S s) { EXPECT_EQ (s.bpm, 220); }, [] (B b) { EXPECT_EQ ((int) b["bpm"], 220); } },
        { "bpm", "-5", [] (S s) { EXPECT_EQ (s.bpm, 40); }, [] (B b) { EXPECT_EQ ((int) b["bpm"], 40); } },
        { "root", "12", [] (S s) { EXPECT_EQ (s.root, 11); }, [] (B b) { EXPECT_EQ (b["key"].toString(), "B"); } },
        { "root", "-3", [] (S s) { EXPECT_EQ (s.root, 0); }, [] (B b) { EXPECT_EQ (b["key"].toString(), "C"); } },
        { "scale", "9", [] (S s) { EXPECT_EQ (s.scale, 8); }, [] (B b) { EXPECT_EQ (b["scale"].toString(), "Custom"); } },
        { "scale", "-1", [] (S s) { EXPECT_EQ (s.scale, 0); }, [] (B b) { EXPECT_EQ (b["scale"].toString(), "Natural Minor"); } },
        { "drum0", "9999", [] (S s) { EXPECT_EQ (s.drum[0], std::vector<int> { 0 }); },
          [] (B b) { EXPECT_EQ (briefDrum (b, "Kick"), "Kick #24"); } },
        { "drum0", "3,9999,-2", [] (S s) { EXPECT_EQ (s.drum[0], std::vector<int> { 3 }); },
          [] (B b) { EXPECT_EQ (briefDrum (b, "Kick"), "Sub Kick"); } },
        { "drum8", "7", [] (S s) { EXPECT_EQ (s.drum[8], std::vector<int> { 0 }); },
          [] (B b) { EXPECT_EQ (briefDrum (b, "Rim"), "Rim 1"); } },
        { "instSel0", "500", [] (S s) { EXPECT_EQ (s.instSel[0], std::vector<int> { 0 }); },
          [] (B b) { EXPECT_EQ (b["instruments"][0]["sound"].toString(), "Dark Grand"); } },
        { "groove", "300", [] (S s) { EXPECT_EQ (s.groove, std::vector<int> { 0 }); },
          [] (B b) { EXPECT_EQ (b["groove"].toString(), "Westcoast G-Funk Hip-Hop"); } },
        { "voiceGender", "Robot", [] (S s) { EXPECT_EQ (s.voiceGender, ""); },
          [] (B b) { EXPECT_FALSE (b.hasProperty ("voiceGender")); } },
        { "lyrics", longLyrics, [] (S s) { EXPECT_EQ (s.lyrics, longLyrics.substring (0, 10000)); },
          [] (B b) { EXPECT_EQ (b["lyrics"].toString().length(), 10000); } },
    };
}

struct BoundaryFixture : vesk::test::EditorWithBuildPage
{
    /** The build the user had before opening the project. */
    static zvl::BuildSpec earlierBuild()
    {
        zvl::BuildSpec s;
        s.bpm = 101;
        s.root = 2;
        s.scale = 4;
        s.drum[0] = { 2 };
        s.groove = { 3 };
        s.lyrics = "before";
        s.voiceGender = "female";
        return s;
    }

    /** Runs the editor's timer past its undo snapshot, as a user who waits a moment does. */
    void settle() { A::tick (*editor, 2 * 45); }
};
} // namespace

TEST_F (BoundaryFixture, OutOfRangeProjectFieldsOpenNormalisedAndUndoStepsBackPastTheOpen)
{
    const auto dir = vesk::test::freshDir ("boundary-projects");
    for (const auto& c : outOfRangeCases())
    {
        SCOPED_TRACE (juce::String (c.property) + " = " + c.stored.substring (0, 20));
        processor.spec = earlierBuild();
        page().rebuild();
        settle();
        const auto before = processor.spec.toValueTree();

        auto tree = zvl::BuildSpec().toValueTree();
        tree.setProperty (c.property, c.stored, nullptr);
        if (juce::String (c.property) == "voiceGender")
            tree.setProperty ("lyrics", "la", nullptr);
        const auto file = dir.getChildFile (juce::String (c.property) + ".vesk");
        ASSERT_TRUE (zvl::writeProjectTree (tree, file));

        editor->openProjectFile (file);
        settle();
        c.checkBlueprint (processor.spec);
        c.checkBrief (processor.spec.toBrief());
        EXPECT_TRUE (processor.undoStack.back().isEquivalentTo (processor.spec.toValueTree()))
            << "the newest snapshot is what the form shows";

        editor->undo();
        EXPECT_TRUE (processor.spec.toValueTree().isEquivalentTo (before)) << "undo reaches the build before the open";
        settle();
        EXPECT_TRUE (processor.spec.toValueTree().isEquivalentTo (before)) << "and stays there";
    }
}

TEST_F (BoundaryFixture, LyricsCutFromAProjectAreAnnouncedAndTheFormShowsTheLimit)
{
    auto tree = zvl::BuildSpec().toValueTree();
    tree.setProperty ("lyrics", longLyrics, nullptr);
    const auto file = vesk::test::freshDir ("boundary-lyrics").getChildFile ("long.vesk");
    ASSERT_TRUE (zvl::writeProjectTree (tree, file));

    editor->openProjectFile (file);
    EXPECT_EQ (A::noticeText (*editor), zvl::lyricsCutNotice());
    auto& form = *page().getContent();
    EXPECT_EQ (form.lyricsEditor.getText().length(), 10000);
    EXPECT_EQ (form.lyricsCountLabel.getText(), "10000 / 10000 characters, the limit");
    zvl::BuildPageTestAccess::viewport (page()).setViewPosition (0, form.lyricsEditor.getY() - 120);
    vesk::test::saveArtifact (editor->createComponentSnapshot (editor->getLocalBounds()), "build-lyrics-cut");

    // Typing at the limit adds nothing; taking one character away leaves room for one.
    form.lyricsEditor.moveCaretToEnd();
    form.lyricsEditor.insertTextAtCaret ("more");
    EXPECT_EQ (form.lyricsEditor.getText().length(), 10000);
    form.lyricsEditor.deleteBackwards (false);
    ASSERT_TRUE (vesk::test::pumpUntil ([this] { return processor.spec.lyrics.length() == 9999; }));
    EXPECT_EQ (form.lyricsCountLabel.getText(), "9999 characters");
    form.lyricsEditor.insertTextAtCaret ("xyz");
    ASSERT_TRUE (vesk::test::pumpUntil ([this] { return processor.spec.lyrics.length() == 10000; }));
    EXPECT_TRUE (processor.spec.lyrics.endsWith ("x"));
    EXPECT_EQ (form.lyricsCountLabel.getText(), "10000 / 10000 characters, the limit");
}

TEST_F (BoundaryFixture, SavedStateAndUndoSnapshotsComeBackInRange)
{
    // A saved state written by anything: out-of-range values are brought into range on restore,
    // and cut lyrics are announced on the editor's next tick.
    ZarvelAudioProcessor other;
    other.spec.bpm = 5000;
    other.spec.scale = 40;
    other.spec.instSel[2] = { 77 };
    other.spec.lyrics = longLyrics;
    juce::MemoryBlock state;
    other.getStateInformation (state);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (processor.spec.bpm, 220);
    EXPECT_EQ (processor.spec.scale, 8);
    EXPECT_EQ (processor.spec.instSel[2], std::vector<int> { 0 });
    EXPECT_EQ (processor.spec.lyrics.length(), 10000);
    A::tick (*editor);
    EXPECT_EQ (A::noticeText (*editor), zvl::lyricsCutNotice());

    // A snapshot that names a missing option is restored in range and takes the restored
    // blueprint's place, so the next undo goes further back instead of landing here again.
    processor.spec = earlierBuild();
    processor.commitUndo();
    const auto earliest = processor.spec.toValueTree();
    auto broken = earliest.createCopy();
    broken.setProperty ("groove", "3,400", nullptr);
    broken.setProperty ("root", 30, nullptr);
    processor.undoStack.push_back (broken);
    processor.spec.bpm = 150;
    processor.commitUndo();

    ASSERT_TRUE (processor.undoBlueprint());
    EXPECT_EQ (processor.spec.groove, std::vector<int> { 3 });
    EXPECT_EQ (processor.spec.root, 11);
    settle();
    ASSERT_TRUE (processor.undoBlueprint());
    EXPECT_TRUE (processor.spec.toValueTree().isEquivalentTo (earliest));
}

TEST (SpecNormalise, RunningTwiceChangesNothingAndAClearedPickerStaysCleared)
{
    zvl::OptionCounts counts;
    counts.drums.fill (5);
    counts.instruments.fill (4);
    counts.grooves = 26;

    zvl::BuildSpec s;
    s.drum[1] = {};
    s.instSel[3] = {};
    s.drum[2] = { 4, 5, 1 };
    s.voiceGender = "male";
    zvl::normaliseSpec (s, counts);
    EXPECT_TRUE (s.drum[1].empty());
    EXPECT_TRUE (s.instSel[3].empty());
    EXPECT_EQ (s.drum[2], (std::vector<int> { 4, 1 })) << "order kept";
    EXPECT_EQ (s.voiceGender, "male");

    const auto once = s.toValueTree();
    EXPECT_FALSE (zvl::normaliseSpec (s, counts).lyricsCut);
    EXPECT_TRUE (s.toValueTree().isEquivalentTo (once));
}
