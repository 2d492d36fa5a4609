#pragma once

#include "TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vesk::test
{
/** Keeps a captured picture under the build tree's test-artifacts/ for people to look at. */
inline void saveArtifact (const juce::Image& image, const juce::String& name)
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

/** The sum of the red, green and blue differences between a pixel and a palette colour. */
inline int colourDistance (juce::Colour a, juce::uint32 b)
{
    const juce::Colour c (b);
    return std::abs (a.getRed() - c.getRed()) + std::abs (a.getGreen() - c.getGreen()) + std::abs (a.getBlue() - c.getBlue());
}

/** Pixels of `image` inside `area` within `tolerance` of `colour`. */
inline int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 colour, int tolerance)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += colourDistance (image.getPixelAt (x, y), colour) <= tolerance ? 1 : 0;
    return n;
}
/** The call-out box on the desktop once it shows; it gets there through the message loop, later
    on a loaded machine. Null when none showed in time. */
inline juce::CallOutBox* shownCallOut()
{
    juce::CallOutBox* box = nullptr;
    pumpUntil ([&box]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
                box = c;
        return box != nullptr && box->isShowing();
    });
    return box;
}
} // namespace vesk::test
