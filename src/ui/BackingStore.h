#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace zvl
{
/** The two one-pixel areas, at opposite corners of a window `width` x `height`, that
    BackingStoreKeeper repaints: together they span the whole window. Empty for an empty window. */
std::array<juce::Rectangle<int>, 2> backingStoreCorners (int width, int height);

/** Keeps the image a desktop window is painted into alive and as large as the window. On Linux
    the framework lets that image go after three seconds without a paint, and the next paint makes
    a new one the size of the area it repaints: fresh shared memory, which that paint touches page
    by page (tens of milliseconds for the main window on a busy machine, for the first page switch
    after a pause), and again whenever a larger area needs a larger image (the title bar and
    borders when another window takes the focus). Repainting a pixel at two opposite corners of
    the window every second holds the image at the window's size and shows nothing new.
    Follows the top-level window of `component`; message thread only. */
class BackingStoreKeeper : private juce::Timer
{
public:
    explicit BackingStoreKeeper (juce::Component& component);
    ~BackingStoreKeeper() override;

    /** Well inside the framework's three seconds, on a message thread that may be late. */
    static constexpr int intervalMs = 1000;

private:
    void timerCallback() override;

    juce::Component::SafePointer<juce::Component> watched;

    JUCE_DECLARE_NON_COPYABLE (BackingStoreKeeper)
};
} // namespace zvl
