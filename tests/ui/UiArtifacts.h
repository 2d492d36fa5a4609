#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace vesk::test
{
/** Where a test keeps a picture for people to look at: test-artifacts/NAME.png in the build tree. */
inline juce::File artifactFile (const juce::String& name)
{
    auto dir = juce::File (VESK_BINARY_DIR).getChildFile ("test-artifacts");
    dir.createDirectory();
    return dir.getChildFile (name + ".png");
}

/** Keeps `image` as test-artifacts/NAME.png. */
inline void saveArtifact (const juce::Image& image, const juce::String& name)
{
    auto file = artifactFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}

/** How far apart two colours are: the sum of the red, green and blue differences. */
inline int colourDistance (juce::Colour a, juce::uint32 b)
{
    const juce::Colour c (b);
    return std::abs (a.getRed() - c.getRed()) + std::abs (a.getGreen() - c.getGreen()) + std::abs (a.getBlue() - c.getBlue());
}
} // namespace vesk::test
