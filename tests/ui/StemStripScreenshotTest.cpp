// The six stem strips and the effects panel as real desktop windows under the test's X server.
// The pictures go to test-artifacts/ for people to look at; a few anchor pixels are checked here.
#include "Snapshots.h"
#include "StemStripTestAccess.h"

#include "../engine/SignalFixtures.h"

#include <ui/Fonts.h>
#include <ui/output/StemStripLayout.h>
#include <ui/Palette.h>
#include <ui/Theme.h>

#include <gtest/gtest.h>

using S = StemStripTestAccess;

namespace
{
/** Six strips stacked as the Output page stacks them, under the editor's theme. */
struct StripStack : juce::Component
{
    // Each strip is 960 wide with 10 pixels between strips; 24 pixels of margin on each side give
    // the 1008-pixel window width set in the constructor.
    static constexpr int stripWidth = 960, stripGap = 10;

    // The theme is installed before the strips are added so every strip draws with it. The height
    // is 10 pixels per gap plus 30 for the border: for 120-high strips that is 6 * 130 + 30 = 810.
    StripStack (ZarvelAudioProcessor& p, int stripHeight) : height (stripHeight)
    {
        setLookAndFeel (&theme);
        for (int s = 0; s < zvl::numStems; ++s)
            addAndMakeVisible (strips.add (new zvl::StemStrip (p, s)));
        setSize (stripWidth + 48, zvl::numStems * (height + stripGap) + 30);
    }
    // Strips are cleared while the theme is still set, so none is left holding the look-and-feel
    // after it is detached. The theme, declared first, is also destroyed last.
    ~StripStack() override
    {
        strips.clear();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override { zvl::drawCanvas (g, getLocalBounds()); }
    // Strip s sits at y = 15 + s * (height + 10); the pixel checks in the tests rely on this
    // offset. With 120-high strips, strip 1 starts at 145.
    void resized() override
    {
        for (int s = 0; s < strips.size(); ++s)
            strips[s]->setBounds (24, 15 + s * (height + stripGap), stripWidth, height);
    }
    void refresh()
    {
        for (auto* s : strips)
            s->refresh();
    }

    zvl::Theme theme;
    int height;
    juce::OwnedArray<zvl::StemStrip> strips;
};

// Every stem gets a 220 Hz tone and is marked as having audio, so each strip draws a loaded stem
// unless a test clears it.
struct StripWindows : ::testing::Test
{
    ZarvelAudioProcessor processor;

    void SetUp() override
    {
        auto tone = vesk::test::sine (220.0, 48000.0, 48000);
        // Stem buffers and flags are written under the processor's audio lock, the same lock the
        // tests take before swapping in other audio.
        const juce::SpinLock::ScopedLockType lock (processor.audioLock);
        for (auto& s : processor.stems)
        {
            s.audio.makeCopyOf (tone);
            s.rendered.makeCopyOf (tone);
            s.hasAudio = true;
        }
        processor.songLength = 48000;
        processor.hasTrack = true;
        processor.stemsReady = true;
    }

    void TearDown() override { vesk::test::closeModalWindows(); }

    // The stack becomes its own desktop window at the screen origin. It is refreshed once so the
    // strips read the stem state set by the test, then the message loop runs for 50 ms so it is
    // painted before a snapshot.
    std::unique_ptr<StripStack> showStack (int stripHeight)
    {
        auto stack = std::make_unique<StripStack> (processor, stripHeight);
        stack->setTopLeftPosition (0, 0);
        stack->addToDesktop (0);
        stack->setVisible (true);
        stack->refresh();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        return stack;
    }
};
} // namespace

TEST_F (StripWindows, SixStripsWithSoloMuteAndTheirStates)
{
    processor.stems[1].solo = true;
    processor.stems[2].mute = true;
    processor.stems[3].locked = true;
    processor.stems[3].halfTime = true;
    processor.stems[0].fxOn[(size_t) zvl::fxReverb] = true;
    processor.stems[0].pitch = 3;
    processor.stems[5].pitch = -5;
    processor.stems[4].hasAudio = false;
    processor.playing = true;
    processor.playStem = 0;
    // Levels rise 0.15 per strip, from 0.15 on strip 0 to 0.9 on strip 5, so each meter lights a
    // different number of segments.
    for (int s = 0; s < zvl::numStems; ++s)
        processor.stems[(size_t) s].level = 0.15f * (float) (s + 1);

    auto stack = showStack (120);
    auto image = stack->createComponentSnapshot (stack->getLocalBounds());
    vesk::test::saveArtifact (image, "stem-strips");

    // 130 is the 120-pixel strip plus the 10-pixel gap, so strip n starts at 15 + n * 130.
    const int stripY = 15, step = 130;
    // Solo on Bass (gold), mute on Piano (coral), lock on Guitar (green).
    const auto l = zvl::layoutStemStrip (960, 120);
    // The solo button of strip 1 (stems[1].solo) is sampled 6 pixels below its top edge, offset by
    // the 24-pixel left margin.
    EXPECT_LE (vesk::test::colourDistance (image.getPixelAt (24 + l.solo.getCentreX(), stripY + step + l.solo.getY() + 6), zvl::palette::gold), 60);
    EXPECT_LE (vesk::test::colourDistance (image.getPixelAt (24 + l.mute.getCentreX(), stripY + 2 * step + l.mute.getY() + 6), zvl::palette::red), 60);
    // The Drums meter is lit green at its left end; the empty Melodic strip draws no meter.
    EXPECT_LE (vesk::test::colourDistance (image.getPixelAt (24 + l.meter.getX() + 3, stripY + l.meter.getCentreY()), zvl::palette::accent), 40);

    // Assigning a new stack deletes the 120-high window. The 64-high strips are saved only as a
    // picture, with the smaller knobs of the low layout.
    stack = showStack (64);
    image = stack->createComponentSnapshot (stack->getLocalBounds());
    vesk::test::saveArtifact (image, "stem-strips-64");
}

TEST_F (StripWindows, EffectsPanelOpen)
{
    processor.stems[2].fxOn[(size_t) zvl::fxReverb] = true;
    processor.stems[2].fxOn[(size_t) zvl::fxEq] = true;
    processor.stems[2].fxAmount[0] = 0.8f;
    auto stack = showStack (100);
    auto& strip = *stack->strips[2];
    // The call-out opens asynchronously on the desktop, so the loop runs for 100 ms before the box
    // is looked up.
    strip.showFxPanel();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    auto* box = S::fxCallOut (strip);
    ASSERT_NE (box, nullptr);
    ASSERT_TRUE (box->isOnDesktop());
    auto image = box->createComponentSnapshot (box->getLocalBounds());
    vesk::test::saveArtifact (image, "stem-fx-panel");

    auto* panel = S::fxPanel (strip);
    ASSERT_NE (panel, nullptr);
    // The pill centre is in panel coordinates, and the panel's position converts it into the
    // call-out box image's coordinates.
    const auto pill = panel->pill (zvl::fxReverb).getBoundsInParent().getCentre() + panel->getPosition();
    EXPECT_LE (vesk::test::colourDistance (image.getPixelAt (pill.x, pill.y + 8), 0xFF10BD82), 60) << "Reverb on";
}

TEST_F (StripWindows, StripShowsThatItsStemIsRendering)
{
    // A long stem with every effect on renders for a while in the background.
    auto longStem = vesk::test::noise (48000 * 60);
    {
        const juce::SpinLock::ScopedLockType lock (processor.audioLock);
        processor.stems[2].audio.makeCopyOf (longStem);
    }
    // Every effect is switched on for stem 2 so its render runs long enough to be caught while it
    // is still going.
    for (auto& on : processor.stems[2].fxOn)
        on = true;

    auto stack = showStack (100);
    auto& strip = *stack->strips[2];
    // Pressing half-time is what starts the background render checked on the next line.
    S::button (strip, "halfTime").onClick();
    ASSERT_TRUE (processor.isStemRendering (2));
    strip.refresh();
    auto image = stack->createComponentSnapshot (stack->getLocalBounds());
    vesk::test::saveArtifact (image, "stem-strip-rendering");

    // The note sits on the STEM line in gold while the render runs, and goes when it ends.
    const auto line = juce::Rectangle<int> (24 + 62, 15 + 2 * 110 + 50 - 30, 50, 13);
    // This counts the pixels in the band that lie within a distance of 90 of gold. It is a looser
    // match than the single-pixel checks, because text edges blend with the background.
    auto goldIn = [&] (const juce::Image& img)
    {
        int n = 0;
        for (int y = line.getY(); y < line.getBottom(); ++y)
            for (int x = line.getX(); x < line.getRight(); ++x)
                n += vesk::test::colourDistance (img.getPixelAt (x, y), zvl::palette::gold) < 90 ? 1 : 0;
        return n;
    };
    // The render may already have finished by the time the snapshot is taken, so the gold note is
    // only required while it is still running.
    if (processor.isStemRendering (2))
    {
        EXPECT_GT (goldIn (image), 5);
    }

    // The wait is bounded so a stuck render fails the test instead of hanging it. The refresh
    // afterwards lets the strip drop the note.
    ASSERT_TRUE (vesk::test::waitForRenders (processor, 2, 120000));
    strip.refresh();
    EXPECT_EQ (goldIn (stack->createComponentSnapshot (stack->getLocalBounds())), 0);
}
