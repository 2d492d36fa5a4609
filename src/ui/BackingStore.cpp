/*
 * Every intervalMs, repaints one pixel at each of two opposite corners of the watched component's
 * top-level window.
 */
#include "BackingStore.h"

namespace zvl
{
std::array<juce::Rectangle<int>, 2> backingStoreCorners (int width, int height)
{
    // A window of zero or negative size gives two empty rectangles, which the timer skips.
    if (width < 1 || height < 1)
        return {};
    return { juce::Rectangle<int> (0, 0, 1, 1), juce::Rectangle<int> (width - 1, height - 1, 1, 1) };
}

BackingStoreKeeper::BackingStoreKeeper (juce::Component& component) : watched (&component)
{
    startTimer (intervalMs);
}

BackingStoreKeeper::~BackingStoreKeeper()
{
    stopTimer();
}

void BackingStoreKeeper::timerCallback()
{
    // The top-level window is looked up on each tick; the pointer turns null once the component is
    // deleted.
    auto* window = watched != nullptr ? watched->getTopLevelComponent() : nullptr;
    // Windows off the desktop or hidden are left alone.
    if (window == nullptr || ! window->isOnDesktop() || ! window->isShowing())
        return;
    for (const auto& corner : backingStoreCorners (window->getWidth(), window->getHeight()))
        if (! corner.isEmpty())
            window->repaint (corner);
}
} // namespace zvl
