// The strips' windows inside the real editor after a COMPOSE against the stand-in service: the
// piano roll with the stem's notes edited by real X pointer events (xdotool on the test's own
// display) and heard in the stem's MIDI export, the EQ editor with a boosted band, and a hosted
// mda-lv2 instrument's window. Pictures go to test-artifacts/.
#include "../engine/HostingFixtures.h"
#include "StripsInEditorFixture.h"

#include <ui/Palette.h>
#include <ui/output/EqEditor.h>
#include <ui/output/PianoRoll.h>

#include <gtest/gtest.h>

using A = EditorTestAccess;
using S = StemStripTestAccess;
using Slot = zvl::StemStrip::WindowSlot;
using vesk::test::folderHolding;
using vesk::test::mdaBundle;
using vesk::test::mdaJx10;

namespace
{
constexpr int bassStem = 1;

struct WindowsInEditor : vesk::test::StripsInEditor
{
    void SetUp() override
    {
        vesk::test::tolerateXErrors();
        StripsInEditor::SetUp();
    }

    void compose()
    {
        record ([&] { editor->composeRequest(); });
        waitForPoller();
        ASSERT_TRUE (processor->stemsReady.load());
        A::tick (*editor, 3);
        editor->showView (ZarvelAudioProcessorEditor::Output);
    }

    /** Runs xdotool with `args` on this display while the message loop keeps going. */
    bool xdotool (const juce::StringArray& args)
    {
        juce::ChildProcess tool;
        juce::StringArray command ("xdotool");
        command.addArray (args);
        if (! tool.start (command))
            return false;
        vesk::test::pumpUntil ([&] { return ! tool.isRunning(); }, 20000);
        return tool.getExitCode() == 0;
    }
};

std::vector<zvl::pianoroll::Note> notesOf (ZarvelAudioProcessor& p, int stem)
{
    return zvl::pianoroll::notesFromSequence (*p.notesForEditing (stem).notes);
}
} // namespace

TEST_F (WindowsInEditor, PianoRollEditedWithThePointerIsInTheStemsMidiExport)
{
    compose();
    auto* bass = strip (bassStem);
    ASSERT_NE (bass, nullptr);
    S::button (*bass, "pianoRoll").onClick();
    auto* window = bass->windowIn (Slot::pianoRoll);
    ASSERT_NE (window, nullptr);
    auto* roll = dynamic_cast<zvl::PianoRoll*> (window->getContentComponent());
    ASSERT_NE (roll, nullptr);
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return window->isShowing() && ! roll->isLoading(); }));
    const auto before = notesOf (*processor, bassStem);
    ASSERT_FALSE (before.empty());
    EXPECT_EQ (roll->getNotes(), before);
    vesk::test::saveArtifact (roll->createComponentSnapshot (roll->getLocalBounds()), "editor-piano-roll");

    // A double-click on empty grid near the end of the song, on the lowest row, adds a note there.
    const auto g = roll->geometry();
    const auto local = juce::Point<float> (g.xOfTime (g.totalSeconds * 0.9), g.rowTop (g.lowNote) + g.rowHeight() / 2.0f);
    const auto screen = roll->localPointToGlobal (local).roundToInt();
    // Other window tests may share this display and move its pointer: a double-click that went
    // elsewhere is tried again, with the roll raised first.
    const auto added1 = [&] { return notesOf (*processor, bassStem).size() == before.size() + 1; };
    for (int attempt = 0; attempt < 3 && ! added1(); ++attempt)
    {
        window->toFront (true);
        ASSERT_TRUE (xdotool ({ "mousemove", "--sync", juce::String (screen.x), juce::String (screen.y), "click", "--repeat",
                                "2", "--delay", "60", "1" }));
        vesk::test::pumpUntil (added1, 5000);
    }
    ASSERT_TRUE (added1());
    EXPECT_TRUE (processor->notesEdited[bassStem].load());
    vesk::test::saveArtifact (roll->createComponentSnapshot (roll->getLocalBounds()), "editor-piano-roll-edited");

    const auto added = roll->getNotes().back();
    EXPECT_EQ (added.note, g.lowNote);

    // The stem's MIDI export (what the MIDI chip and Export write) holds the new note.
    const auto file = processor->writeStemMidiTemp (bassStem);
    ASSERT_TRUE (file.existsAsFile());
    juce::String out;
    ASSERT_EQ (vesk::test::runCommand ({ "/usr/bin/python3", "-c", R"(
import sys, mido
f = mido.MidiFile(sys.argv[1])
tempo, t, ons = 500000, 0, []
for m in f.tracks[0]:
    t += m.time
    if m.type == 'set_tempo': tempo = m.tempo
    if m.type == 'note_on' and m.velocity > 0: ons.append((round(mido.tick2second(t, f.ticks_per_beat, tempo), 3), m.note))
print(len(ons)); print(*ons[-1])
)", file.getFullPathName() }, &out), 0) << out;
    const auto lines = juce::StringArray::fromLines (out.trim());
    EXPECT_EQ (lines[0].getIntValue(), (int) before.size() + 1);
    bool found = false;
    for (const auto& n : roll->getNotes())
        found = found || (n.note == added.note && std::abs (n.start - added.start) < 0.002);
    EXPECT_TRUE (found);
    const auto last = juce::StringArray::fromTokens (lines[1], " ", "");
    EXPECT_NEAR (last[0].getDoubleValue(), added.start, 0.002);
    EXPECT_EQ (last[1].getIntValue(), added.note);
}

TEST_F (WindowsInEditor, EqEditorWithABoostedBandAndAHostedMdaInstrument)
{
    compose();
    auto* piano = strip (2);
    ASSERT_NE (piano, nullptr);

    auto& state = processor->stems[2];
    state.fxOn[(size_t) zvl::fxEq] = true;
    state.eqBands[2].freq = 1200.0f;
    state.eqBands[2].gainDb = 10.0f;
    piano->openEqEditor();
    auto* eqWindow = piano->windowIn (Slot::eq);
    ASSERT_NE (eqWindow, nullptr);
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return eqWindow->isShowing(); }));
    auto* eq = dynamic_cast<zvl::EqEditor*> (eqWindow->getContentComponent());
    ASSERT_NE (eq, nullptr);
    const auto image = eq->createComponentSnapshot (eq->getLocalBounds());
    vesk::test::saveArtifact (image, "editor-eq-boosted");
    const auto handle = eq->plot().handle ({ 1200.0f, 10.0f });
    EXPECT_LE (vesk::test::colourDistance (image.getPixelAt ((int) handle.x - 4, (int) handle.y), zvl::palette::lightAccent), 40) << "beside the band number";

    ASSERT_TRUE (mdaBundle().isDirectory()) << "mda-lv2 must be installed";
    const auto found = zvl::scanPlugins (folderHolding (mdaBundle(), vesk::test::freshDir ("mda")), {}, [] { return false; });
    const juce::PluginDescription* jx10 = nullptr;
    for (auto& d : found.found)
        if (d.fileOrIdentifier == mdaJx10)
            jx10 = &d;
    ASSERT_NE (jx10, nullptr);
    processor->knownPlugins.addType (*jx10);

    const auto known = processor->knownPlugins.getTypes();
    int item = 0;
    for (int i = 0; i < known.size(); ++i)
        if (known[i].fileOrIdentifier == mdaJx10)
            item = 0x324503f4 + i;
    S::instrumentMenu (*piano).menuChosen (item, known);
    ASSERT_NE (processor->stemInstruments[2], nullptr);
    S::instrumentMenu (*piano).menuChosen (zvl::instmenu::openEditorId, known);
    auto* instWindow = piano->windowIn (Slot::instrument);
    ASSERT_NE (instWindow, nullptr);
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return instWindow->isShowing(); }));
    EXPECT_TRUE (instWindow->getName().startsWith ("Piano  -  "));
    vesk::test::saveArtifact (instWindow->getContentComponent()->createComponentSnapshot (
                                  instWindow->getContentComponent()->getLocalBounds()),
                              "editor-instrument-mda");

    // Removing the instrument from the menu takes its window with it.
    juce::Component::SafePointer<juce::Component> alive (instWindow);
    S::instrumentMenu (*piano).menuChosen (zvl::instmenu::removeId, known);
    EXPECT_EQ (alive, nullptr);
    EXPECT_EQ (processor->stemInstruments[2], nullptr);
}
