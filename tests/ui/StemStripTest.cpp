// The stem strip: its pure layout and meter maths, and its controls against a real processor.
#include "StemStripTestAccess.h"

#include "../engine/HostingFixtures.h"
#include "../engine/SignalFixtures.h"

#include <ui/output/EqEditor.h>
#include <ui/output/PianoRoll.h>
#include <ui/output/StemStripLayout.h>

#include <gtest/gtest.h>

using S = StemStripTestAccess;
using R = juce::Rectangle<int>;

//==================================================================================================
// Pure helpers

TEST (StemStripLayout, FullHeightStrip)
{
    // At height 120 the knobs are 50 pixels, inset 2 into 55-wide columns at x 310, 370 and 430,
    // with their captions below at y 78.
    const auto l = zvl::layoutStemStrip (900, 120);
    EXPECT_EQ (l.meter, R (16, 71, 106, 12));
    EXPECT_EQ (l.play, R (141, 41, 38, 38));
    EXPECT_EQ (l.solo, R (189, 43, 33, 34));
    EXPECT_EQ (l.mute, R (227, 43, 33, 34));
    EXPECT_EQ (l.lock, R (265, 43, 33, 34));
    EXPECT_EQ (l.vol, R (310 + 2, 25, 50, 50));
    EXPECT_EQ (l.volCaption, R (310, 78, 55, 16));
    EXPECT_EQ (l.pan, R (370 + 2, 25, 50, 50));
    EXPECT_EQ (l.pitch, R (430 + 2, 25, 50, 50));
    EXPECT_EQ (l.pitchCaption, R (430, 78, 55, 16));
    EXPECT_EQ (l.regen, R (496, 43, 32, 34));
    EXPECT_EQ (l.fx, R (533, 43, 37, 34));
    EXPECT_EQ (l.halfTime, R (574, 43, 31, 34));
    EXPECT_EQ (l.pianoRoll, R (609, 43, 31, 34));
    EXPECT_EQ (l.inst, R (644, 43, 44, 34));
    EXPECT_EQ (l.midiChip, R (830, 43, 54, 34));
    EXPECT_EQ (l.wavChip, R (771, 43, 54, 34));
    EXPECT_EQ (l.exportButton, R (710, 43, 56, 34));
}

TEST (StemStripLayout, LowStripShrinksTheKnobs)
{
    // At height 64 the knobs shrink to 30. The volume knob is centred in its 55-wide column: 310 +
    // (55 - 30) / 2 = 322. Its caption moves to 7 + 64 - 31 = 40.
    const auto l = zvl::layoutStemStrip (900, 64);
    EXPECT_EQ (l.vol, R (322, 7, 30, 30));
    EXPECT_EQ (l.pan.getY(), 7);
    EXPECT_EQ (l.pitch.getWidth(), 30);
    EXPECT_EQ (l.volCaption, R (310, 7 + 64 - 31, 55, 16));
    EXPECT_EQ (l.meter, R (16, 43, 106, 12));
    EXPECT_EQ (l.play.getY(), 13);
    EXPECT_EQ (l.solo.getY(), 15);
}

TEST (StemStripLayout, ControlsNeverOverlapAndStayInside)
{
    // Heights 64, 75 and 120 cover the shrunk knobs, an in-between height and the full layout.
    for (int height : { 64, 75, 120 })
    {
        const auto l = zvl::layoutStemStrip (900, height);
        const std::vector<R> controls { l.play, l.solo, l.mute, l.lock, l.vol, l.pan, l.pitch, l.regen, l.fx, l.halfTime,
                                        l.pianoRoll, l.inst, l.exportButton, l.wavChip, l.midiChip };
        for (size_t i = 0; i < controls.size(); ++i)
        {
            // Each control must lie inside the strip, and each pair is checked only once (j > i).
            EXPECT_TRUE (R (0, 0, 900, height).contains (controls[i])) << height << " control " << i;
            for (size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE (controls[i].intersects (controls[j])) << height << " controls " << i << " and " << j;
        }
    }
}

TEST (StemStripLayout, NarrowStripGivesNoNegativeSizes)
{
    // Widths of 0, 20 and 100 are narrower than the full layout needs, so the layout must clamp
    // sizes at zero rather than go negative.
    for (int width : { 0, 20, 100 })
    {
        const auto l = zvl::layoutStemStrip (width, 64);
        for (const auto& r : { l.meter, l.play, l.vol, l.inst, l.midiChip })
        {
            EXPECT_GE (r.getWidth(), 0) << width;
            EXPECT_GE (r.getHeight(), 0) << width;
        }
        // The meter's segment width must also stay non-negative when the meter itself has
        // collapsed.
        EXPECT_GE (zvl::meterSegmentWidth (l.meter.getWidth()), 0.0f) << width;
    }
}

TEST (StemStripMeter, LitSegments)
{
    const struct
    {
        float level;
        int lit;
    } cases[] = { { 0.0f, 0 }, { 0.25f, 6 }, { 1.0f, 12 }, { 3.0f, 12 }, { 0.01f, 1 }, { -0.5f, 0 }, { std::nanf (""), 0 } };
    for (const auto& c : cases)
        EXPECT_EQ (zvl::litMeterSegments (c.level), c.lit) << c.level;
}

TEST (StemStripMeter, SegmentWidthAndFall)
{
    // A 106-pixel meter gives 7-pixel segments, and at 22 pixels the width is already 0. The 10
    // and 0 cases check that the result is clamped at zero instead of going negative.
    EXPECT_FLOAT_EQ (zvl::meterSegmentWidth (106), 7.0f);
    EXPECT_FLOAT_EQ (zvl::meterSegmentWidth (22), 0.0f);
    EXPECT_FLOAT_EQ (zvl::meterSegmentWidth (10), 0.0f);
    EXPECT_FLOAT_EQ (zvl::meterSegmentWidth (0), 0.0f);

    // A louder level is shown at once (0.2 becomes 0.5). A quieter one falls by a fifth per step,
    // 0.5 * 0.8 = 0.4, and does not drop straight to 0.2 or to 0.
    EXPECT_FLOAT_EQ (zvl::nextShownLevel (0.2f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ (zvl::nextShownLevel (0.5f, 0.2f), 0.4f);
    EXPECT_FLOAT_EQ (zvl::nextShownLevel (0.5f, 0.0f), 0.4f);
}

TEST (StemStripCaptions, PitchCaption)
{
    const struct
    {
        double value;
        const char* text;
    } cases[] = { { 0, "PITCH" }, { 12, "+12 st" }, { -12, "-12 st" }, { 3, "+3 st" }, { -5, "-5 st" }, { 0.9, "PITCH" },
                  { -0.9, "PITCH" } };
    for (const auto& c : cases)
        EXPECT_EQ (zvl::pitchCaptionText (c.value), juce::String (c.text)) << c.value;
}

TEST (StemStripCaptions, InstrumentTooltip)
{
    // With no instrument name the tooltip explains the button. With a name it appends the mode:
    // true gives Layer and false gives Replace.
    EXPECT_EQ (zvl::instrumentTooltip ({}, true), "Host a VST3 / LV2 instrument played by this stem's MIDI.");
    EXPECT_EQ (zvl::instrumentTooltip ("mda JX10", true), "mda JX10  (Layer)");
    EXPECT_EQ (zvl::instrumentTooltip ("mda JX10", false), "mda JX10  (Replace)");
}

TEST (FxPanelLayout, FifteenRowsWithKnobsAndTheEqEditButton)
{
    // Rows are 34 high on a 40-pixel pitch starting at 8. A knob row is pill 8..120, a 6-pixel
    // gap, then knob 126..160. The EQ row is pill 8..108 and Edit 114..160. Rows with no knob give
    // the pill the full 152 pixels.
    const auto rows = zvl::layoutFxPanel (zvl::fxPanelWidth, zvl::fxPanelHeight, true);
    for (int id = 0; id < zvl::numEffects; ++id)
    {
        const auto& row = rows[(size_t) id];
        EXPECT_EQ (row.effect, id);
        EXPECT_EQ (row.pill.getY(), 8 + 40 * id) << id;
        EXPECT_EQ (row.pill.getHeight(), 34) << id;
        EXPECT_EQ (row.pill.getX(), 8) << id;
        if (id == zvl::fxReverse)
        {
            EXPECT_TRUE (row.knob.isEmpty());
            EXPECT_EQ (row.pill.getWidth(), 152);
        }
        else if (id == zvl::fxEq)
        {
            EXPECT_TRUE (row.knob.isEmpty());
            EXPECT_EQ (row.edit, R (114, 8 + 40 * id, 46, 34));
            EXPECT_EQ (row.pill.getWidth(), 100);
        }
        else
        {
            EXPECT_EQ (row.knob, R (126, 8 + 40 * id, 34, 34)) << id;
            EXPECT_EQ (row.pill.getWidth(), 112) << id;
        }
    }
    // The last row's pill must end at least 8 pixels above the panel bottom, the same margin as
    // the top.
    EXPECT_LE (rows.back().pill.getBottom(), zvl::fxPanelHeight - 8);

    // Without an EQ editor there is no Edit button, so the EQ pill takes the full 152 pixels, as
    // Reverse does.
    const auto noEdit = zvl::layoutFxPanel (zvl::fxPanelWidth, zvl::fxPanelHeight, false);
    EXPECT_EQ (noEdit[(size_t) zvl::fxEq].pill.getWidth(), 152);
}

TEST (FxPanelLayout, KnobResetValues)
{
    for (int id = 0; id < zvl::numEffects; ++id)
        EXPECT_DOUBLE_EQ (zvl::fxKnobResetValue (id), id == zvl::fxCompression || id == zvl::fxFilter ? 0.5 : 0.4) << id;
}

//==================================================================================================
// Controls against the processor

namespace
{
constexpr int kStem = 2;

struct StripFixture : ::testing::Test
{
    ZarvelAudioProcessor processor;
    std::unique_ptr<zvl::StemStrip> strip;

    // Every stem is loaded and marked ready, so the strip under test behaves as it does for a
    // separated track. The audio is written under the audio lock, while the ready flags are set
    // after the lock is released.
    void SetUp() override
    {
        // Two seconds of a tone on every stem, rendered as it came.
        std::array<juce::AudioBuffer<float>, 6> stems;
        for (auto& s : stems)
            s = vesk::test::sine (440.0, 48000.0, 96000);
        {
            const juce::SpinLock::ScopedLockType lock (processor.audioLock);
            for (size_t i = 0; i < stems.size(); ++i)
            {
                processor.stems[i].audio.makeCopyOf (stems[i]);
                processor.stems[i].rendered.makeCopyOf (stems[i]);
                processor.stems[i].hasAudio = true;
            }
            processor.songLength = 96000;
        }
        processor.hasTrack = true;
        processor.stemsReady = true;
        strip = std::make_unique<zvl::StemStrip> (processor, kStem);
        strip->setSize (900, 100);
    }

    // Renders are waited for first, so no background render is still running when the strip is
    // deleted. The worker pool is stopped last.
    void TearDown() override
    {
        vesk::test::waitForRenders (processor, kStem);
        vesk::test::closeModalWindows();
        strip.reset();
        processor.shortWorkers.stopAll (-1);
    }

    zvl::StemState& state() { return processor.stems[(size_t) kStem]; }
    // This calls the button's onClick directly, so a test runs the strip's handler without any
    // mouse events.
    void click (const juce::String& which) { S::button (*strip, which).onClick(); }

    /** Renders started by `action`, counted once every render it asked for has finished. */
    unsigned int rendersOf (const std::function<void()>& action)
    {
        // The first wait lets earlier renders finish, so they are not counted as this action's
        // renders.
        EXPECT_TRUE (vesk::test::waitForRenders (processor, kStem));
        const auto before = vesk::test::renderCount (processor, kStem);
        action();
        EXPECT_TRUE (vesk::test::waitForRenders (processor, kStem));
        // The count is taken only after the second wait, so renders queued by the action but not
        // yet run are still counted.
        return vesk::test::renderCount (processor, kStem) - before;
    }
};

// This builds a mouse event at the centre of the component, with the component as both target and
// originator, the same time for the event and the press, one click, and no drag.
juce::MouseEvent eventOn (juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), c.getLocalBounds().getCentre().toFloat(), {},
                             0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, c.getLocalBounds().getCentre().toFloat(), now, 1,
                             false);
}
} // namespace

TEST_F (StripFixture, TogglesWriteTheStemAndEndASingleStemPreview)
{
    processor.playing = true;
    // Solo and mute each end a preview of this stem (playStem goes back to -1) while the transport
    // keeps playing. playStem is set again before each click so both buttons are checked.
    for (const char* which : { "solo", "mute" })
    {
        processor.playStem = kStem;
        click (which);
        EXPECT_EQ (processor.playStem.load(), -1) << which;
        EXPECT_TRUE (processor.playing.load()) << which << ": the transport keeps running";
    }
    EXPECT_TRUE (state().solo.load());
    EXPECT_TRUE (state().mute.load());
    EXPECT_EQ (S::button (*strip, "solo").findColour (juce::TextButton::buttonColourId), juce::Colour (0xFFE6C069));
    EXPECT_EQ (S::button (*strip, "mute").findColour (juce::TextButton::buttonColourId), juce::Colour (0xFFEF6A6A));

    processor.playStem = kStem;
    click ("lock");
    EXPECT_TRUE (state().locked.load());
    EXPECT_EQ (processor.playStem.load(), kStem) << "L leaves the preview alone";

    // A second click on each toggle clears it, and the solo button falls back to its off colour.
    click ("solo");
    click ("mute");
    click ("lock");
    EXPECT_FALSE (state().solo.load());
    EXPECT_FALSE (state().mute.load());
    EXPECT_FALSE (state().locked.load());
    EXPECT_EQ (S::button (*strip, "solo").findColour (juce::TextButton::buttonColourId), juce::Colour (0xFF1C2027));
}

TEST_F (StripFixture, VolumeAndPanKnobsWriteWithoutRendering)
{
    // Volume and pan are stored on the stem directly. The render count is zero because neither
    // setting needs re-rendering.
    const auto renders = rendersOf ([&]
    {
        S::knob (*strip, "vol").setValue (0.7, juce::sendNotificationSync);
        S::knob (*strip, "pan").setValue (-0.4, juce::sendNotificationSync);
    });
    EXPECT_FLOAT_EQ (state().gain.load(), 0.7f);
    EXPECT_FLOAT_EQ (state().pan.load(), -0.4f);
    EXPECT_EQ (renders, 0u);

    state().gain = 1.2f;
    // The refresh pulls the stem's gain into the knob. It does not push the knob's value back into
    // the stem.
    strip->refresh();
    EXPECT_DOUBLE_EQ (S::knob (*strip, "vol").getValue(), 1.2 + 0.0 * 1e-9) << "the knob follows the stem";
}

TEST_F (StripFixture, HalfTimeTogglesAndRendersOnce)
{
    // One click flips half-time and queues exactly one render of this stem.
    const auto renders = rendersOf ([&] { click ("halfTime"); });
    EXPECT_TRUE (state().halfTime.load());
    EXPECT_EQ (renders, 1u);
    EXPECT_EQ (S::button (*strip, "halfTime").findColour (juce::TextButton::buttonColourId), juce::Colour (0xFF12C98A));
}

TEST_F (StripFixture, PitchKnobRendersOncePerGesture)
{
    auto& pitch = S::knob (*strip, "pitch");

    // A drag: every step moves only the readout; the release commits once.
    auto renders = rendersOf ([&]
    {
        // The drag notification marks a gesture. Values set inside it update only the knob and its
        // caption, and the stem is written when the gesture ends.
        juce::Slider::ScopedDragNotification drag (pitch);
        for (int v = 1; v <= 5; ++v)
            pitch.setValue (v, juce::sendNotificationSync);
        EXPECT_EQ (state().pitch.load(), 0) << "nothing changes before the release";
        EXPECT_EQ (zvl::pitchCaptionText (pitch.getValue()), "+5 st");
    });
    EXPECT_EQ (state().pitch.load(), 5);
    EXPECT_EQ (renders, 1u);

    // One wheel step: the framework wraps it in drag notifications too.
    renders = rendersOf ([&] { pitch.mouseWheelMove (eventOn (pitch), juce::MouseWheelDetails { 0.0f, 0.5f, false, false, false }); });
    EXPECT_GT (state().pitch.load(), 5);
    EXPECT_EQ (state().pitch.load(), (int) pitch.getValue());
    EXPECT_EQ (renders, 1u);

    // A change without a gesture (the keyboard) commits at once.
    renders = rendersOf ([&] { pitch.setValue (-12, juce::sendNotificationSync); });
    EXPECT_EQ (state().pitch.load(), -12);
    EXPECT_EQ (renders, 1u);

    // A gesture that ends where it began has nothing new to render.
    renders = rendersOf ([&] { juce::Slider::ScopedDragNotification drag (pitch); });
    EXPECT_EQ (renders, 0u);
}

TEST_F (StripFixture, SingleStemPreview)
{
    // A song length of zero is treated as nothing loaded, so play does not start the transport.
    processor.songLength = 0;
    click ("play");
    EXPECT_FALSE (processor.playing.load()) << "nothing loaded, nothing plays";
    processor.songLength = 96000;

    // The first press starts a preview of only this stem, and the button text changes to its stop
    // symbol.
    click ("play");
    EXPECT_TRUE (processor.playing.load());
    EXPECT_EQ (processor.playStem.load(), kStem);
    EXPECT_EQ (S::button (*strip, "play").getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xa0"));

    // A second press ends the single-stem preview and hands over to the full mix, without stopping
    // the transport.
    click ("play");
    EXPECT_TRUE (processor.playing.load()) << "the whole mix goes on";
    EXPECT_EQ (processor.playStem.load(), -1);
    EXPECT_EQ (S::button (*strip, "play").getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xb6"));
}

TEST_F (StripFixture, RefreshFollowsTheStem)
{
    state().fxOn[(size_t) zvl::fxVinyl] = true;
    // Marking this stem as regenerating changes the regen button's text. An effect that is on
    // changes the FX button's text colour.
    processor.regeneratingStem = kStem;
    strip->refresh();
    EXPECT_EQ (S::button (*strip, "fx").findColour (juce::TextButton::textColourOffId), juce::Colour (0xFF53E0AC));
    EXPECT_EQ (S::button (*strip, "regen").getButtonText(), juce::String::fromUTF8 ("\xe2\x80\xa6"));

    state().fxOn[(size_t) zvl::fxVinyl] = false;
    processor.regeneratingStem = -1;
    strip->refresh();
    EXPECT_EQ (S::button (*strip, "fx").findColour (juce::TextButton::textColourOffId), juce::Colour (0xFF97A0AC));
    EXPECT_EQ (S::button (*strip, "inst").getTooltip(), "Host a VST3 / LV2 instrument played by this stem's MIDI.");

    // The meter jumps to a louder level and falls by a fifth per refresh after playback stops.
    processor.playing = true;
    // While playing, a level of 0.25 is shown at once. After playback stops, the next refresh
    // shows 0.25 minus a fifth, which is 0.2.
    state().level = 0.25f;
    strip->refresh();
    EXPECT_FLOAT_EQ (S::shownLevel (*strip), 0.25f);
    processor.playing = false;
    strip->refresh();
    EXPECT_FLOAT_EQ (S::shownLevel (*strip), 0.2f);

    // A track without this stem's audio: the strip is dimmed.
    state().hasAudio = false;
    strip->refresh();
    EXPECT_TRUE (S::noContent (*strip));
    EXPECT_NEAR (strip->getAlpha(), 0.5f, 0.01f);
    processor.hasTrack = false;
    strip->refresh();
    EXPECT_FALSE (S::noContent (*strip)) << "before any track no strip counts as empty";
}

TEST_F (StripFixture, ThePianoRollAndEqButtonsOpenOneWindowEachAndRaiseIt)
{
    // Opening real top-level windows under the test X server can raise X errors, and this call
    // keeps them from failing the run.
    vesk::test::tolerateXErrors();
    using Slot = zvl::StemStrip::WindowSlot;
    EXPECT_TRUE (S::button (*strip, "pianoRoll").isEnabled());
    EXPECT_TRUE (S::button (*strip, "inst").isEnabled());
    EXPECT_TRUE (S::button (*strip, "pianoRoll").getTooltip().isNotEmpty());
    EXPECT_TRUE (S::button (*strip, "inst").getTooltip().isNotEmpty());

    click ("pianoRoll");
    auto* roll = strip->windowIn (Slot::pianoRoll);
    ASSERT_NE (roll, nullptr);
    // Window titles are the prefix, the stem's name from zvl::stemNames, and the window kind.
    EXPECT_EQ (roll->getName(), juce::String ("VESK  -  ") + zvl::stemNames[(size_t) kStem] + " Piano Roll");
    EXPECT_NE (dynamic_cast<zvl::PianoRoll*> (roll->getContentComponent()), nullptr);
    EXPECT_TRUE (roll->isResizable());
    // A second press must bring the existing window forward rather than open another one, so the
    // slot still holds the same pointer.
    click ("pianoRoll");
    EXPECT_EQ (strip->windowIn (Slot::pianoRoll), roll) << "a second press raises the open window";

    strip->openEqEditor();
    auto* eq = strip->windowIn (Slot::eq);
    ASSERT_NE (eq, nullptr);
    EXPECT_EQ (eq->getName(), juce::String ("VESK  -  ") + zvl::stemNames[(size_t) kStem] + " EQ");
    EXPECT_NE (dynamic_cast<zvl::EqEditor*> (eq->getContentComponent()), nullptr);
    strip->openEqEditor();
    EXPECT_EQ (strip->windowIn (Slot::eq), eq);

    // Closing with the window's own button empties the slot; nothing of the stem changes.
    dynamic_cast<zvl::PluginHostWindow*> (roll)->closeButtonPressed();
    EXPECT_EQ (strip->windowIn (Slot::pianoRoll), nullptr);
    EXPECT_FALSE (processor.notesEdited[(size_t) kStem].load());
}

TEST_F (StripFixture, TheInstButtonShowsTheInstrumentMenu)
{
    const int before = vesk::test::openModalWindows();
    click ("inst");
    // The instrument menu opens asynchronously, so the message loop is pumped until the count of
    // modal windows rises. The menu is then closed without picking an entry.
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return vesk::test::openModalWindows() > before; }));
    vesk::test::closeModalWindows();
    EXPECT_EQ (S::button (*strip, "inst").getTooltip(), "Host a VST3 / LV2 instrument played by this stem's MIDI.");
}

TEST_F (StripFixture, WindowSlotsHoldOneWindowEachAndCloseThroughTheirButton)
{
    using Slot = zvl::StemStrip::WindowSlot;
    // An empty slot has nothing to raise, so raiseWindow reports false.
    EXPECT_EQ (strip->windowIn (Slot::pianoRoll), nullptr);
    EXPECT_FALSE (strip->raiseWindow (Slot::pianoRoll));

    auto& first = strip->openWindow (Slot::pianoRoll, "VESK  -  Piano Piano Roll");
    // The safe pointer goes null when the window is deleted, which is how the replacement on the
    // next open is detected.
    juce::Component::SafePointer<juce::Component> firstAlive (&first);
    EXPECT_TRUE (first.isOnDesktop());
    EXPECT_TRUE (first.isAlwaysOnTop());
    EXPECT_EQ (first.getName(), "VESK  -  Piano Piano Roll");

    // Opening into an occupied slot deletes the old window and stores the new one.
    auto& second = strip->openWindow (Slot::pianoRoll, "again");
    EXPECT_EQ (firstAlive, nullptr) << "a new window replaces the slot's old one";
    EXPECT_EQ (strip->windowIn (Slot::pianoRoll), &second);
    EXPECT_TRUE (strip->raiseWindow (Slot::pianoRoll));

    strip->openWindow (Slot::eq, "eq");
    // Closing the piano-roll window clears only its own slot, and the EQ window stays open.
    second.closeButtonPressed();
    EXPECT_EQ (strip->windowIn (Slot::pianoRoll), nullptr);
    EXPECT_NE (strip->windowIn (Slot::eq), nullptr) << "each slot closes on its own";

    zvl::PluginHostWindow orphan ("orphan");
    orphan.closeButtonPressed(); // without a callback the button does nothing
    EXPECT_TRUE (orphan.isOnDesktop());
}

//==================================================================================================
// The effects panel

TEST_F (StripFixture, EffectsPanelPillsAndKnobsRenderOnlyWhenAudible)
{
    // Flanger is switched on before the panel opens, so its pill starts in the on colour.
    state().fxOn[(size_t) zvl::fxFlanger] = true;
    strip->showFxPanel();
    auto* panel = S::fxPanel (*strip);
    ASSERT_NE (panel, nullptr);
    // The panel is 168 wide: the rows end at 160, plus an 8-pixel margin.
    EXPECT_EQ (panel->getWidth(), 168);
    EXPECT_EQ (panel->pill (zvl::fxFlanger).findColour (juce::TextButton::buttonColourId), juce::Colour (0xFF10BD82));
    EXPECT_EQ (panel->knob (zvl::fxReverse), nullptr);
    EXPECT_EQ (panel->knob (zvl::fxEq), nullptr);

    // A knob of an effect that is off: the drag stores the amount, the release renders nothing.
    auto* reverb = panel->knob (zvl::fxReverb);
    // The reverb is off, so releasing its knob stores the amount but queues no render.
    auto renders = rendersOf ([&]
    {
        juce::Slider::ScopedDragNotification drag (*reverb);
        reverb->setValue (0.8, juce::sendNotificationSync);
    });
    EXPECT_FLOAT_EQ (state().fxAmount[0].load(), 0.8f);
    EXPECT_EQ (renders, 0u);

    // Switching it on renders once, with the dragged amount.
    renders = rendersOf ([&] { panel->pill (zvl::fxReverb).onClick(); });
    EXPECT_TRUE (state().fxOn[(size_t) zvl::fxReverb].load());
    EXPECT_EQ (renders, 1u);
    EXPECT_EQ (panel->pill (zvl::fxReverb).findColour (juce::TextButton::buttonColourId), juce::Colour (0xFF10BD82));

    // A knob of an effect that is on: one render at the release, none during the drag.
    auto* flanger = panel->knob (zvl::fxFlanger);
    // Three values inside one gesture queue only one render, at the release. The last value, 0.3,
    // is the one stored.
    renders = rendersOf ([&]
    {
        juce::Slider::ScopedDragNotification drag (*flanger);
        for (double v : { 0.1, 0.2, 0.3 })
            flanger->setValue (v, juce::sendNotificationSync);
    });
    EXPECT_FLOAT_EQ (state().fxAmount[10].load(), 0.3f);
    EXPECT_EQ (renders, 1u);

    // Reverse has no knob, but its pill renders.
    renders = rendersOf ([&] { panel->pill (zvl::fxReverse).onClick(); });
    EXPECT_EQ (renders, 1u);

    EXPECT_TRUE (panel->eqEditButton().isEnabled()) << "the strip's EQ editor is attached";
    bool opened = false;
    // Replacing the open-EQ callback lets the test see that Edit calls it, without opening an
    // editor window.
    panel->setOpenEq ([&] { opened = true; });
    panel->eqEditButton().onClick();
    EXPECT_TRUE (opened);
    EXPECT_NE (S::fxPanel (*strip), nullptr) << "Edit leaves the panel open";
}

TEST_F (StripFixture, EffectsPanelGoesWithTheStrip)
{
    strip->showFxPanel();
    juce::Component::SafePointer<juce::CallOutBox> box (S::fxCallOut (*strip));
    juce::Component::SafePointer<zvl::FxPanel> panel (S::fxPanel (*strip));
    ASSERT_NE (box, nullptr);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (box->getParentComponent(), nullptr) << "a window of its own on the desktop";
    EXPECT_TRUE (box->isOnDesktop());
    // The comparison uses the instance returned by FxLookAndFeel().get(), which must be the one
    // the panel is using.
    EXPECT_EQ (&panel->getLookAndFeel(), &zvl::FxLookAndFeel().get()) << "the shared effects look";

    // Dismissed by the user (a click outside, Escape), it deletes itself and its panel.
    juce::Desktop::setMousePosition (box->getScreenBounds().getBottomRight() + juce::Point<int> (40, 40));
    box->inputAttemptWhenModal();
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return box == nullptr && panel == nullptr; }));
    strip->showFxPanel();
    box = S::fxCallOut (*strip);

    // A second FX click replaces the open panel.
    strip->showFxPanel();
    EXPECT_EQ (box, nullptr);
    box = S::fxCallOut (*strip);
    panel = S::fxPanel (*strip);

    // Deleting the strip deletes its call-out and panel synchronously, and leaves no modal window
    // behind.
    strip.reset();
    EXPECT_EQ (box, nullptr) << "the call-out goes with the strip, at once";
    EXPECT_EQ (panel, nullptr);
    EXPECT_EQ (vesk::test::openModalWindows(), 0);

    // With no panel left nothing else holds the effects look: it lives only while it is used.
    zvl::FxLookAndFeel probe;
    // A new instance with a reference count of 1 shows that no other holder of the shared
    // look-and-feel is left.
    EXPECT_EQ (probe.getReferenceCount(), 1);
}

TEST_F (StripFixture, EffectsPanelStaysOpenWhileThePointerIsOnIt)
{
    // The EQ editor opened by Edit is a new window; X11 reports it to the modal box as input
    // elsewhere while the pointer is still on the Edit button.
    strip->showFxPanel();
    juce::Component::SafePointer<juce::CallOutBox> box (S::fxCallOut (*strip));
    auto* panel = S::fxPanel (*strip);
    ASSERT_NE (box, nullptr);
    ASSERT_NE (panel, nullptr);
    // The pointer is moved onto the Edit button. The pump waits until the desktop reports it
    // inside the box, because the X server applies the move asynchronously.
    juce::Desktop::setMousePosition (panel->eqEditButton().getScreenBounds().getCentre());
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return box->getScreenBounds().contains (juce::Desktop::getMousePosition()); }));
    box->inputAttemptWhenModal();
    // The box is given up to 300 ms to close on its own. It must still exist afterwards.
    vesk::test::pumpUntil ([&] { return box == nullptr; }, 300);
    ASSERT_NE (box, nullptr) << "the panel stays open under the pointer";
    EXPECT_TRUE (box->isVisible());

    // The same dismissal with the pointer outside the box must still close it.
    juce::Desktop::setMousePosition (box->getScreenBounds().getBottomRight() + juce::Point<int> (40, 40));
    box->inputAttemptWhenModal();
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return box == nullptr; })) << "a click away from it still closes it";
}

TEST_F (StripFixture, EffectsPanelActsOnNothingOnceItsStripIsGone)
{
    auto launcher = std::make_unique<juce::Component>();
    // The launcher is deleted right after the panel is built, so the panel's clicks and drags must
    // leave the stem's flags, amounts and render count as they were.
    zvl::FxPanel panel (processor, kStem, launcher.get());
    launcher.reset();
    const auto renders = vesk::test::renderCount (processor, kStem);
    panel.pill (zvl::fxVinyl).onClick();
    EXPECT_FALSE (state().fxOn[(size_t) zvl::fxVinyl].load());
    juce::Slider::ScopedDragNotification drag (*panel.knob (zvl::fxVinyl));
    panel.knob (zvl::fxVinyl)->setValue (0.9, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (state().fxAmount[4].load(), zvl::fxDefaultAmounts[4]);
    EXPECT_EQ (vesk::test::renderCount (processor, kStem), renders);
}

TEST_F (StripFixture, EffectsPanelShowsItsOwnTooltips)
{
    strip->showFxPanel();
    auto* panel = S::fxPanel (*strip);
    ASSERT_NE (panel, nullptr);

    // Its own tooltip window, on the desktop (the editor's serves the editor's window only), and
    // only for the panel's controls, so the editor's tips never show twice.
    auto& tips = panel->tooltipWindow();
    // The panel's tooltip window has no parent, so it is its own desktop window.
    EXPECT_EQ (tips.getParentComponent(), nullptr);
    EXPECT_EQ (tips.getTipFor (*panel->knob (zvl::fxDelay)), "Amount");
    EXPECT_EQ (tips.getTipFor (panel->eqEditButton()), "Open the 4-band EQ curve editor");
    // The strip's regen button is not one of the panel's controls, so the panel's tooltip window
    // returns no tip for it.
    EXPECT_EQ (tips.getTipFor (S::button (*strip, "regen")), "");
}
