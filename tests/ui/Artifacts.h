#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

/** Pictures that window tests keep under the build tree (test-artifacts/) for people to look at. */
namespace vesk::test
{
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
} // namespace vesk::test
