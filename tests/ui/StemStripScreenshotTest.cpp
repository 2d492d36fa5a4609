// The six stem strips and the effects panel as real desktop windows under the test's X server.
// The pictures go to test-artifacts/ for people to look at; a few anchor pixels are checked here.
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
void saveArtifact (const juce::Image& image, const juce::String& name)
{
    auto dir = juce::File (VESK_BINARY_DIR).getChildFile ("test-artifacts");
    dir.createDirectory();
    auto file = dir.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}

int distance (juce::Colour a, juce::uint32 b)
{
    const juce::Colour c (b);
    return std::abs (a.getRed() - c.getRed()) + std::abs (a.getGreen() - c.getGreen()) + std::abs (a.getBlue() - c.getBlue());
}

/** Six strips stacked as the Output page stacks them, under the editor's theme. */
struct StripStack : juce::Component
{
    static constexpr int stripWidth = 960, stripGap = 10;

    StripStack (ZarvelAudioProcessor& p, int stripHeight) : height (stripHeight)
    {
        setLookAndFeel (&theme);
        for (int s = 0; s < zvl::numStems; ++s)
            addAndMakeVisible (strips.add (new zvl::StemStrip (p, s)));
        setSize (stripWidth + 48, zvl::numStems * (height + stripGap) + 30);
    }
    ~StripStack() override
    {
        strips.clear();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override { zvl::drawCanvas (g, getLocalBounds()); }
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

struct StripWindows : ::testing::Test
{
    ZarvelAudioProcessor processor;

    void SetUp() override
    {
        auto tone = vesk::test::sine (220.0, 48000.0, 48000);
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
    for (int s = 0; s < zvl::numStems; ++s)
        processor.stems[(size_t) s].level = 0.15f * (float) (s + 1);

    auto stack = showStack (120);
    auto image = stack->createComponentSnapshot (stack->getLocalBounds());
    saveArtifact (image, "stem-strips");

    const int stripY = 15, step = 130;
    // Solo on Bass (gold), mute on Piano (coral), lock on Guitar (green).
    const auto l = zvl::layoutStemStrip (960, 120);
    EXPECT_LE (distance (image.getPixelAt (24 + l.solo.getCentreX(), stripY + step + l.solo.getY() + 6), zvl::palette::gold), 60);
    EXPECT_LE (distance (image.getPixelAt (24 + l.mute.getCentreX(), stripY + 2 * step + l.mute.getY() + 6), zvl::palette::red), 60);
    // The Drums meter is lit green at its left end; the empty Melodic strip draws no meter.
    EXPECT_LE (distance (image.getPixelAt (24 + l.meter.getX() + 3, stripY + l.meter.getCentreY()), zvl::palette::accent), 40);

    stack = showStack (64);
    image = stack->createComponentSnapshot (stack->getLocalBounds());
    saveArtifact (image, "stem-strips-64");
}

TEST_F (StripWindows, EffectsPanelOpen)
{
    processor.stems[2].fxOn[(size_t) zvl::fxReverb] = true;
    processor.stems[2].fxOn[(size_t) zvl::fxEq] = true;
    processor.stems[2].fxAmount[0] = 0.8f;
    auto stack = showStack (100);
    auto& strip = *stack->strips[2];
    strip.showFxPanel();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    auto* box = S::fxCallOut (strip);
    ASSERT_NE (box, nullptr);
    ASSERT_TRUE (box->isOnDesktop());
    auto image = box->createComponentSnapshot (box->getLocalBounds());
    saveArtifact (image, "stem-fx-panel");

    auto* panel = S::fxPanel (strip);
    ASSERT_NE (panel, nullptr);
    const auto pill = panel->pill (zvl::fxReverb).getBoundsInParent().getCentre() + panel->getPosition();
    EXPECT_LE (distance (image.getPixelAt (pill.x, pill.y + 8), 0xFF10BD82), 60) << "Reverb on";
}
