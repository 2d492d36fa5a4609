#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zvl
{
/** The drop shadow the framework's look draws under a call-out box with outline `path`, in an
    image of the box's `width` x `height`: black at 70 %, blurred over 8 pixels, 2 pixels down.
    The framework fills the blurred outline through an edge table built from the mask's alpha,
    some tens of milliseconds for an effects panel on a busy machine, every time a box opens; this
    blends the same colour at the same levels pixel by pixel, and keeps the last few shadows so
    that a box opened again over the same place costs a copy. Message thread only. */
juce::Image callOutShadow (const juce::Path& path, int width, int height);

/** A call-out box's background as LookAndFeel_V4 draws it (shadow, fill, outline), with its
    shadow from callOutShadow. */
void drawCallOutBackground (juce::LookAndFeel_V4& look, juce::CallOutBox& box, juce::Graphics& g,
                            const juce::Path& path, juce::Image& cachedImage);
} // namespace zvl
