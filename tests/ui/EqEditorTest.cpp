// The EQ editor component driven through its mouse handlers and buttons against a real processor.
#include "MouseFixtures.h"
#include "Snapshots.h"
#include "TestSupport.h"

#include <app/PluginProcessor.h>
#include <ui/output/EqEditor.h>

#include <gtest/gtest.h>

using namespace vesk::test;

namespace
{
// The stem index that every test here edits and renders.
constexpr int stem = 3;

// A real processor whose stem 3 has audio and its EQ on, with an EQ editor at the size of the
// window's opening size.
struct Eq : ::testing::Test
{
    ZarvelAudioProcessor p;
    std::unique_ptr<zvl::EqEditor> editor;

    void SetUp() override
    {
        {
            // 4800 silent samples but for one impulse, so the stem has audio to render; the swap
            // happens under audioLock, the lock held while the stem's audio is replaced.
            juce::AudioBuffer<float> audio (2, 4800);
            audio.clear();
            audio.setSample (0, 10, 0.5f);
            const juce::SpinLock::ScopedLockType lock (p.audioLock);
            p.stems[stem].audio = std::move (audio);
        }
        auto& s = p.stems[stem];
        // The bands get their default frequencies; their gains stay as the stem holds them.
        for (int b = 0; b < zvl::numEqBands; ++b)
            s.eqBands[(size_t) b].freq = zvl::eqDefaultFreq (b);
        s.fxOn[(size_t) zvl::fxEq] = true;
        // The editor is built after the stem is set up, so it starts from that state.
        editor = std::make_unique<zvl::EqEditor> (p, stem);
        editor->setSize (580, 380);
    }

    void TearDown() override
    {
        // Waits for every render before destroying the editor, so no test ends with one still
        // waiting or running.
        settle();
        editor.reset();
    }

    /** Waits until no background render of the stem waits or runs. */
    void settle() { EXPECT_TRUE (pumpUntil ([this] { return ! p.isStemRendering (stem); }, 20000)); }

    /** Renders of the stem so far, counted once those asked for have run. */
    unsigned int renders()
    {
        // Settling first makes the count include every render asked for so far, so counts before
        // and after an action compare exactly.
        settle();
        return p.renderGeneration[stem].load();
    }
    zvl::eqeditor::Band band (int b) const
    {
        return { p.stems[stem].eqBands[(size_t) b].freq.load(), p.stems[stem].eqBands[(size_t) b].gainDb.load() };
    }
    // Handle positions come from the editor's own plot, so they follow its size.
    juce::Point<float> handleOf (int b) const { return editor->plot().handle (band (b)); }
};
} // namespace

TEST_F (Eq, DraggingAHandleWritesTheBandAndRendersOnceAtTheRelease)
{
    const auto before = renders();
    editor->mouseDown (mouseAt (*editor, handleOf (1), leftButton));
    EXPECT_EQ (editor->getDragBand(), 1);
    // Dragging far above-left clamps the band to 20 Hz and +15 dB, and far below-right to 20 kHz
    // and -15 dB.
    editor->mouseDrag (mouseAt (*editor, { -50.0f, -50.0f }, leftButton));
    EXPECT_FLOAT_EQ (band (1).freq, 20.0f);
    EXPECT_FLOAT_EQ (band (1).gainDb, 15.0f);
    editor->mouseDrag (mouseAt (*editor, { 900.0f, 900.0f }, leftButton));
    EXPECT_NEAR (band (1).freq, 20000.0f, 0.01f);
    EXPECT_FLOAT_EQ (band (1).gainDb, -15.0f);
    EXPECT_EQ (renders(), before) << "nothing is rendered during the drag";
    editor->mouseUp (mouseAt (*editor, { 900.0f, 900.0f }));
    EXPECT_EQ (renders(), before + 1);
    EXPECT_EQ (editor->getDragBand(), -1);

    // A press and release on a handle renders again; one far from every handle does nothing.
    editor->mouseDown (mouseAt (*editor, handleOf (2), leftButton));
    editor->mouseUp (mouseAt (*editor, handleOf (2)));
    EXPECT_EQ (renders(), before + 2);
    // 22 px is outside the pick radius, so this press starts no drag and its release renders
    // nothing.
    editor->mouseDown (mouseAt (*editor, handleOf (2) + juce::Point<float> (0.0f, 22.0f), leftButton));
    EXPECT_EQ (editor->getDragBand(), -1);
    editor->mouseUp (mouseAt (*editor, handleOf (2)));
    EXPECT_EQ (renders(), before + 2);
}

TEST_F (Eq, WithTheEqOffHandlesStayButDoubleClickAndFlattenStillReset)
{
    p.stems[stem].eqBands[2].gainDb = 7.0f;
    p.stems[stem].fxOn[(size_t) zvl::fxEq] = false;
    editor = std::make_unique<zvl::EqEditor> (p, stem);
    editor->setSize (580, 380);
    const auto before = renders();

    // With the EQ off a press picks no handle, but a double-click still resets band 2 to 0 dB at
    // its default 2500 Hz.
    editor->mouseDown (mouseAt (*editor, handleOf (2), leftButton));
    EXPECT_EQ (editor->getDragBand(), -1);
    editor->mouseDoubleClick (mouseAt (*editor, handleOf (2), leftButton, 2));
    EXPECT_FLOAT_EQ (band (2).gainDb, 0.0f);
    EXPECT_FLOAT_EQ (band (2).freq, 2500.0f);

    p.stems[stem].eqBands[0].freq = 300.0f;
    editor->flatten().triggerClick();
    // triggerClick delivers the click asynchronously, so the message loop runs briefly before the
    // result is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FLOAT_EQ (band (0).freq, 90.0f);
    EXPECT_EQ (renders(), before) << "nothing is rendered while the EQ is off";

    editor->eqOn().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (p.stems[stem].fxOn[(size_t) zvl::fxEq].load());
    EXPECT_EQ (renders(), before + 1) << "switching the EQ renders";
}

TEST_F (Eq, ADoubleClickOnAHandleRendersOnce)
{
    p.stems[stem].eqBands[3].gainDb = -6.0f;
    const auto before = renders();
    const auto at = handleOf (3);
    // A double-click arrives as a press, the double-click and a release, all with a click count of
    // 2; together they give one render, not one per handler.
    editor->mouseDown (mouseAt (*editor, at, leftButton, 2));
    editor->mouseDoubleClick (mouseAt (*editor, at, leftButton, 2));
    editor->mouseUp (mouseAt (*editor, at, {}, 2));
    EXPECT_FLOAT_EQ (band (3).gainDb, 0.0f);
    EXPECT_EQ (renders(), before + 1);
}

TEST_F (Eq, TheToggleFollowsTheStemsEqSwitchedElsewhereSoOneClickActs)
{
    // The editor's clock is what re-reads the stem's EQ switch, so it must run for the toggle to
    // follow changes made elsewhere.
    editor->startClock();
    ASSERT_TRUE (editor->eqOn().getToggleState());

    // A new song switches the stem's EQ off while the window stays open.
    p.stems[stem].fxOn[(size_t) zvl::fxEq] = false;
    EXPECT_TRUE (pumpUntil ([this] { return ! editor->eqOn().getToggleState(); }, 10000)) << "the toggle still shows EQ on";

    const auto before = renders();
    editor->eqOn().triggerClick();
    EXPECT_TRUE (pumpUntil ([this] { return p.stems[stem].fxOn[(size_t) zvl::fxEq].load(); }, 10000))
        << "one click switches the EQ back on";
    EXPECT_TRUE (editor->eqOn().getToggleState());
    EXPECT_EQ (renders(), before + 1);

    p.stems[stem].fxOn[(size_t) zvl::fxEq] = true;
    // The mismatch is forced the other way, with the toggle off while the stem's EQ is on, and the
    // clock must set it back.
    editor->eqOn().setToggleState (false, juce::dontSendNotification);
    EXPECT_TRUE (pumpUntil ([this] { return editor->eqOn().getToggleState(); }, 10000)) << "and the other way round";
}

TEST_F (Eq, AfterADragThePictureIsTheOneAFreshEditorDraws)
{
    // The largest per-channel difference allowed between the two pictures.
    constexpr int levels = 2;
    paintedWhole (*editor);
    const auto from = handleOf (1);
    editor->mouseDown (mouseAt (*editor, from, leftButton));
    editor->mouseDrag (mouseAt (*editor, from + juce::Point<float> (60.0f, -40.0f), leftButton));
    const auto dragged = paintedWhole (*editor);
    saveArtifact (dragged, "eq-editor-dragging");

    zvl::EqEditor fresh (p, stem);
    fresh.setSize (editor->getWidth(), editor->getHeight());
    // A fresh editor built from the dragged state, with the same handle pressed, must paint the
    // same picture as the one mid-drag.
    fresh.mouseDown (mouseAt (fresh, handleOf (1), leftButton)); // the same handle shows as the dragged one
    EXPECT_LE (largestChannelDifference (dragged, paintedWhole (fresh)), levels);
    // Both drags are released; the first release asks for a render, which TearDown waits for.
    editor->mouseUp (mouseAt (*editor, handleOf (1)));
    fresh.mouseUp (mouseAt (fresh, handleOf (1)));
}
