// The piano roll, the EQ editor and a hosted instrument's window, captured for people to look at
// (build/test-artifacts/), with a few anchor pixels checked.
#include "../engine/HostingFixtures.h"
#include "Snapshots.h"
#include "MouseFixtures.h"
#include "TestSupport.h"
#include "engine/StemFixtures.h"

#include <app/PluginProcessor.h>
#include <ui/Palette.h>
#include <ui/output/EqEditor.h>
#include <ui/output/InstrumentMenu.h>
#include <ui/output/PianoRoll.h>

#include <gtest/gtest.h>

using namespace vesk::test;

namespace
{
// Each note starts `step` after the last, from 0.25 s, and is held for 90% of a step, so
// neighbours never touch. Velocity cycles 40, 60, 80, 100, 120 and back to 40. With step 0.45, the
// second note sounds from 0.70 s to 1.105 s.
juce::MidiMessageSequence melody (int channel, std::initializer_list<int> keys, double step)
{
    juce::MidiMessageSequence seq;
    double t = 0.25;
    int velocity = 40;
    for (int key : keys)
    {
        seq.addEvent (juce::MidiMessage::noteOn (channel, key, (juce::uint8) velocity), t);
        seq.addEvent (juce::MidiMessage::noteOff (channel, key), t + step * 0.9);
        t += step;
        velocity = velocity >= 120 ? 40 : velocity + 20;
    }
    // Links each note-on to its note-off through noteOffObject, which readers of the sequence
    // follow to find each note's length.
    seq.updateMatchedPairs();
    return seq;
}

// Every test starts from a processor prepared at 48 kHz, with its blueprint at 120 BPM and a song
// 8 s long.
struct Windows : ::testing::Test
{
    ZarvelAudioProcessor p;

    void SetUp() override
    {
        tolerateXErrors();
        p.prepareToPlay (48000.0, 512);
        p.spec.bpm = 120;
        // The length is in samples, taken from the rate that prepareToPlay set: 8 × 48000 =
        // 384000.
        p.songLength = (int) (8 * p.sampleRate.load());
    }

    void install (int stem, juce::MidiMessageSequence seq)
    {
        vesk::test::installNotes (p, stem, std::move (seq));
        // Besides storing the sequence, the stem is flagged as having notes.
        p.hasNotes[(size_t) stem] = true;
    }
};
} // namespace

TEST_F (Windows, PianoRollWithTheStemsNotes)
{
    // Sixteen notes 0.45 s apart: the last starts at 0.25 + 15 × 0.45 = 7.0 s and ends at 7.405 s,
    // inside the 8 s song.
    install (2, melody (1, { 60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 60, 55 }, 0.45));
    zvl::PianoRoll roll (p, 2);
    roll.setSize (780, 380);
    // One note selected by a click, the playhead at 3 s.
    const auto g = roll.geometry();
    // A drag with no further points is a press and release in one place: 0.5 s on row 60 falls on
    // the first note (0.25 to 0.655 s), which the click selects.
    dragAlong (roll, { g.xOfTime (0.5), g.rowTop (60) + 2.0f }, {});
    // 3 s at 48 kHz is 144000 samples.
    p.playPosition = (int) (3.0 * p.sampleRate.load());

    auto image = roll.createComponentSnapshot (roll.getLocalBounds());
    vesk::test::saveArtifact (image, "piano-roll");
    EXPECT_LE (vesk::test::colourDistance (image.getPixelAt (400, 10), zvl::palette::cardBody), 3) << "header";
    EXPECT_LE (vesk::test::colourDistance (image.getPixelAt ((int) g.xOfTime (3.0), 300), zvl::palette::gold), 60) << "playhead";
    // The fourth note is key 65, starting at 0.25 + 3 × 0.45 = 1.6 s.
    const auto note = g.noteBounds (roll.getNotes()[3]).getCentre();
    EXPECT_GT (vesk::test::colourDistance (image.getPixelAt ((int) note.x, (int) note.y), zvl::palette::background), 60) << "a note";

    // Every named lane from the second kick to the second ride, so that each label shows.
    install (0, melody (10, { 35, 36, 42, 38, 40, 42, 36, 47, 48, 50, 46, 49, 57, 51, 59 }, 0.5));
    // The drum stem uses channel 10, and its keys run from 35 to 59, half a second apart.
    zvl::PianoRoll drums (p, 0);
    drums.setSize (780, 380);
    vesk::test::saveArtifact (drums.createComponentSnapshot (drums.getLocalBounds()), "piano-roll-drums");

    install (3, {});
    // An empty sequence still gives a roll to capture.
    zvl::PianoRoll empty (p, 3);
    empty.setSize (780, 380);
    vesk::test::saveArtifact (empty.createComponentSnapshot (empty.getLocalBounds()), "piano-roll-empty");
}

TEST_F (Windows, EqEditorWithABoostedBandAndSwitchedOff)
{
    auto& stem = p.stems[1];
    // Every band is reset to its default frequency before two bands are moved, so only the boost
    // and the cut differ from a default curve.
    for (int b = 0; b < zvl::numEqBands; ++b)
        stem.eqBands[(size_t) b].freq = zvl::eqDefaultFreq (b);
    stem.eqBands[2].freq = 1000.0f;
    stem.eqBands[2].gainDb = 9.0f;
    stem.eqBands[0].gainDb = -4.0f;
    stem.fxOn[(size_t) zvl::fxEq] = true;

    zvl::EqEditor editor (p, 1);
    editor.setSize (580, 380);
    auto image = editor.createComponentSnapshot (editor.getLocalBounds());
    vesk::test::saveArtifact (image, "eq-editor");
    // Maps a (frequency, gain) pair to the point where that band's handle is drawn; the pixel 4 px
    // to its left must be within 40 of lightAccent.
    const auto handle = editor.plot().handle ({ 1000.0f, 9.0f });
    EXPECT_LE (vesk::test::colourDistance (image.getPixelAt ((int) handle.x - 4, (int) handle.y), zvl::palette::lightAccent), 40) << "beside the band number";
    EXPECT_LE (vesk::test::colourDistance (image.getPixelAt (editor.getWidth() - 168, 28), 0xFF11BF83), 60) << "EQ ON";

    // Turning the EQ off takes three steps: the stem's flag, the toggle's state set without
    // notification so that no click handler runs, and the toggle's styling.
    stem.fxOn[(size_t) zvl::fxEq] = false;
    editor.eqOn().setToggleState (false, juce::dontSendNotification);
    zvl::EqEditor::styleToggle (editor.eqOn(), false);
    image = editor.createComponentSnapshot (editor.getLocalBounds());
    vesk::test::saveArtifact (image, "eq-editor-off");
    EXPECT_LT (image.getPixelAt ((int) handle.x, (int) handle.y).getBrightness(), 0.7f) << "dimmed";

    // A flat EQ puts every handle on the middle line, where the notice would otherwise go.
    for (int b = 0; b < zvl::numEqBands; ++b)
    {
        stem.eqBands[(size_t) b].freq = zvl::eqDefaultFreq (b);
        stem.eqBands[(size_t) b].gainDb = 0.0f;
    }
    // This last picture is saved without any pixel checks.
    vesk::test::saveArtifact (editor.createComponentSnapshot (editor.getLocalBounds()), "eq-editor-off-flat");
}

TEST_F (Windows, HostedMdaInstrumentWindow)
{
    ASSERT_TRUE (mdaBundle().isDirectory()) << "mda-lv2 must be installed";
    // The bundle is scanned from a fresh folder that holds it, with a callback that always returns
    // false; the JX10 entry is then picked from what was found.
    const auto found = zvl::scanPlugins (folderHolding (mdaBundle(), freshDir ("mda")), {}, [] { return false; });
    const juce::PluginDescription* jx10 = nullptr;
    for (auto& d : found.found)
        if (d.fileOrIdentifier == mdaJx10)
            jx10 = &d;
    ASSERT_NE (jx10, nullptr);
    // An empty string back from the load is the sign of success.
    ASSERT_TRUE (p.loadStemInstrument (2, *jx10).isEmpty());

    std::unique_ptr<juce::DocumentWindow> window;
    juce::Component owner;
    // The menu gets three callbacks over the test's own window pointer: one returns the current
    // window, one makes a new window with the given title, and one destroys it.
    zvl::InstrumentMenu menu (p, 2, owner,
                              { [&] { return window.get(); },
                                [&] (const juce::String& title) -> juce::DocumentWindow&
                                {
                                    window = std::make_unique<juce::DocumentWindow> (title, juce::Colours::black,
                                                                                     juce::DocumentWindow::closeButton, true);
                                    return *window;
                                },
                                [&] { window.reset(); } },
                              {});
    // Opening the editor goes through the second callback, so `window` is set once it returns.
    menu.openEditor();
    ASSERT_NE (window, nullptr);
    // This waits up to 5 s, but it does not fail if the window never shows.
    pumpUntil ([&] { return window->isShowing(); }, 5000);
    auto* content = window->getContentComponent();
    ASSERT_NE (content, nullptr);
    auto image = content->createComponentSnapshot (content->getLocalBounds());
    vesk::test::saveArtifact (image, "instrument-window-mda");
    EXPECT_GE (image.getWidth(), 360);
    // Locals are destroyed in reverse order, so without this reset the window would outlive the
    // menu and `owner`; the reset closes it while both still exist.
    window.reset();
}
