// A call-out box's background (its shadow above all) looks as the framework's look draws it, and a
// box opened again over the same place reuses its shadow rather than blurring it again.
#include "Snapshots.h"

#include <ui/CallOutShadow.h>

#include <gtest/gtest.h>

namespace
{
/** The framework's look with the call-out background of ours; everything else is the same. */
struct OurCallOuts : juce::LookAndFeel_V4
{
    void drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path, juce::Image& cached) override
    {
        zvl::drawCallOutBackground (*this, box, g, path, cached);
    }
};

/** A call-out box with `contentSize` of content pointing at `target`, inside a 900 x 900 parent,
    painted whole by `look` into an image of its size; its shadow image goes to `shadow`. */
juce::Image paintedBox (juce::LookAndFeel& look, juce::Point<int> contentSize, juce::Rectangle<int> target)
{
    juce::Component parent, content;
    parent.setSize (900, 900);
    content.setSize (contentSize.x, contentSize.y);
    juce::CallOutBox box (content, target, &parent);
    box.setLookAndFeel (&look);
    auto image = vesk::test::paintedWhole (box);
    box.setLookAndFeel (nullptr);
    return image;
}
} // namespace

TEST (CallOutShadow, TheBoxLooksAsTheFrameworksLookDrawsIt)
{
    juce::LookAndFeel_V4 stock;
    OurCallOuts ours;
    // An effects panel beside its button, and boxes pointing down, up and to the left.
    const struct { const char* name; juce::Point<int> content; juce::Rectangle<int> target; } boxes[] = {
        { "effects-panel", { 168, 614 }, { 100, 140, 30, 24 } },
        { "above", { 270, 180 }, { 400, 700, 60, 30 } },
        { "below", { 300, 120 }, { 420, 40, 40, 24 } },
        { "left", { 200, 260 }, { 800, 400, 40, 24 } },
    };
    for (const auto& b : boxes)
    {
        SCOPED_TRACE (b.name);
        const auto expected = paintedBox (stock, b.content, b.target);
        const auto shown = paintedBox (ours, b.content, b.target);
        ASSERT_EQ (shown.getBounds(), expected.getBounds());
        // One step of 255 in a channel is the rounding of a blend done in another order; nothing
        // a person can see.
        EXPECT_LE (vesk::test::largestChannelDifference (shown, expected), 1);
        EXPECT_GT (vesk::test::countNear (shown, shown.getBounds(), 0xFF000000, 60), 0) << "a shadow was drawn";
        vesk::test::saveArtifact (shown, juce::String ("call-out-") + b.name);
    }
}

TEST (CallOutShadow, ABoxOverTheSamePlaceReusesItsShadow)
{
    juce::Path outline;
    outline.addBubble ({ 20.0f, 20.0f, 168.0f, 614.0f }, { 0.0f, 0.0f, 208.0f, 654.0f }, { 0.0f, 300.0f }, 9.0f, 20.0f);
    const auto first = zvl::callOutShadow (outline, 208, 654);
    const auto again = zvl::callOutShadow (outline, 208, 654);
    EXPECT_EQ (again.getPixelData(), first.getPixelData()) << "the same pixels, not a new blur";

    auto moved = outline;
    moved.applyTransform (juce::AffineTransform::translation (0.0f, 30.0f));
    EXPECT_NE (zvl::callOutShadow (moved, 208, 654).getPixelData(), first.getPixelData()) << "another outline, another shadow";
    EXPECT_NE (zvl::callOutShadow (outline, 208, 700).getPixelData(), first.getPixelData()) << "another size, another shadow";
}
