// The corners the backing-store keeper repaints span the whole window, one pixel each.
#include <ui/BackingStore.h>

#include <gtest/gtest.h>

TEST (BackingStore, TheRepaintedCornersSpanTheWindow)
{
    // The 1 x 1 window is the case where both corners fall on the same single pixel.
    const struct { int w, h; } windows[] = { { 1288, 834 }, { 580, 380 }, { 1, 1 }, { 208, 654 } };
    for (const auto& w : windows)
    {
        SCOPED_TRACE (juce::String (w.w) + " x " + juce::String (w.h));
        const auto corners = zvl::backingStoreCorners (w.w, w.h);
        // Two one-pixel rectangles whose union is the whole window must sit at diagonally opposite
        // corners; for 580 x 380 that is pixels 0 and 579 across, 0 and 379 down.
        EXPECT_EQ (corners[0].getUnion (corners[1]), juce::Rectangle<int> (0, 0, w.w, w.h));
        for (const auto& c : corners)
            EXPECT_EQ (c.getWidth() * c.getHeight(), 1);
    }
    // A zero width leaves no pixel to keep, so every corner returned must be empty.
    for (const auto& c : zvl::backingStoreCorners (0, 10))
        EXPECT_TRUE (c.isEmpty()) << "nothing to keep for an empty window";
}
