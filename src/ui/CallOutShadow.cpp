/*
 * Draws call-out box backgrounds with the framework's drop shadow, made here. The path is filled
 * into a single-channel mask shifted by shadowOffset, blurred with repeated three-point averages,
 * and blended into a transparent ARGB image as black at shadowAlpha. callOutShadow keeps up to
 * keptShadows recent images, matched by box size and path, in one static list ordered from least
 * to most recent. drawCallOutBackground stores the image in the caller's cachedImage, so later
 * paints skip even the lookup.
 */
#include "CallOutShadow.h"

#include <algorithm>
#include <vector>

namespace zvl
{
namespace
{
// The framework look's call-out shadow.
constexpr int shadowRadius = 8;
const juce::Point<int> shadowOffset (0, 2);
constexpr float shadowAlpha = 0.7f, schemeAlpha = 0.8f, outlineWidth = 2.0f;
// Shadows kept: one per stem's effects panel and a few more.
constexpr size_t keptShadows = 8;

// The framework's blur for drop shadows: each row, then each column, averaged with its neighbours
// over and over. Kept step for step, so that the shadow's pixels are the framework's.
void blurTriplets (juce::uint8* d, int num, int delta)
{
    // last holds the previous sample before it was blurred, since that slot has already been
    // overwritten. The +1 rounds: 0, 255, 0 becomes 85, 85, 85.
    juce::uint32 last = d[0];
    d[0] = (juce::uint8) ((d[0] + d[delta] + 1) / 3);
    d += delta;
    // The first and last samples are done outside the loop, so the loop runs num - 2 times;
    // makeShadow only calls this on at least three samples.
    num -= 2;
    do
    {
        const juce::uint32 newLast = d[0];
        d[0] = (juce::uint8) ((last + d[0] + d[delta] + 1) / 3);
        d += delta;
        last = newLast;
    } while (--num > 0);
    d[0] = (juce::uint8) ((last + d[0] + 1) / 3);
}

void blurMask (juce::Image& mask, int radius)
{
    const juce::Image::BitmapData bm (mask, juce::Image::BitmapData::readWrite);
    // Sixteen passes each way for the radius of 8.
    const int repetitions = 2 * radius;
    for (int y = 0; y < bm.height; ++y)
        for (int i = 0; i < repetitions; ++i)
            blurTriplets (bm.data + bm.lineStride * y, bm.width, 1);
    for (int x = 0; x < bm.width; ++x)
        for (int i = 0; i < repetitions; ++i)
            blurTriplets (bm.data + x, bm.height, bm.lineStride);
}

juce::Image makeShadow (const juce::Path& path, int width, int height)
{
    juce::Image shadow (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
    // The path's bounds, shifted like the shadow and grown by the blur's reach plus one, clipped
    // to the image grown by the same amount, so the blur near the image's edges still sees the
    // path beyond them.
    const auto area = (path.getBounds().getSmallestIntegerContainer() + shadowOffset)
                          .expanded (shadowRadius + 1)
                          .getIntersection (shadow.getBounds().expanded (shadowRadius + 1));
    // Too small for the blur's three samples; the shadow stays fully transparent.
    if (area.getWidth() <= 2 || area.getHeight() <= 2)
        return shadow;

    juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
    {
        juce::Graphics g (mask);
        g.setColour (juce::Colours::white);
        // Moves the path from box coordinates into the mask's, which start at the area's corner.
        g.fillPath (path, juce::AffineTransform::translation ((float) (shadowOffset.x - area.getX()),
                                                              (float) (shadowOffset.y - area.getY())));
    }
    blurMask (mask, shadowRadius);

    // The colour at each pixel's mask level, as the framework's solid fill blends it.
    const auto colour = juce::Colours::black.withAlpha (shadowAlpha).getPixelARGB();
    // The area may reach past the image by the blur's reach, so only the overlap is written.
    const auto target = area.getIntersection (shadow.getBounds());
    const juce::Image::BitmapData from (mask, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (shadow, juce::Image::BitmapData::readWrite);
    for (int y = target.getY(); y < target.getBottom(); ++y)
        for (int x = target.getX(); x < target.getRight(); ++x)
        {
            const auto level = *from.getPixelPointer (x - area.getX(), y - area.getY());
            if (level == 0)
                continue;
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (to.getPixelPointer (x, y));
            // A full level blends the colour as it is; a partial level scales it by the level
            // first.
            if (level == 0xFF)
                pixel->blend (colour);
            else
                pixel->blend (colour, (juce::uint32) level);
        }
    return shadow;
}

struct KeptShadow
{
    int width = 0, height = 0;
    juce::Path path;
    juce::Image image;
};
} // namespace

juce::Image callOutShadow (const juce::Path& path, int width, int height)
{
    // One list for every call-out in the program, holding at most keptShadows entries.
    static std::vector<KeptShadow> kept;
    const auto found = std::find_if (kept.begin(), kept.end(), [&] (const KeptShadow& k)
                                     { return k.width == width && k.height == height && k.path == path; });
    if (found != kept.end())
    {
        // The most recent last, so the one dropped when the list is full is the least recent.
        std::rotate (found, found + 1, kept.end());
        return kept.back().image;
    }
    // The list is full: the least recent entry, at the front, goes.
    if (kept.size() >= keptShadows)
        kept.erase (kept.begin());
    kept.push_back ({ width, height, path, makeShadow (path, width, height) });
    return kept.back().image;
}

void drawCallOutBackground (juce::LookAndFeel_V4& look, juce::CallOutBox& box, juce::Graphics& g,
                            const juce::Path& path, juce::Image& cachedImage)
{
    // Made once per cached image; later paints draw the stored image.
    if (cachedImage.isNull())
        cachedImage = callOutShadow (path, box.getWidth(), box.getHeight());

    using UIColour = juce::LookAndFeel_V4::ColourScheme::UIColour;
    const auto& scheme = look.getCurrentColourScheme();
    // An opaque current colour draws the ARGB shadow image at its own opacity.
    g.setColour (juce::Colours::black);
    g.drawImageAt (cachedImage, 0, 0);
    // The fill and the outline are drawn over the shadow at schemeAlpha, so the shadow shows
    // faintly through them.
    g.setColour (scheme.getUIColour (UIColour::widgetBackground).withAlpha (schemeAlpha));
    g.fillPath (path);
    g.setColour (scheme.getUIColour (UIColour::outline).withAlpha (schemeAlpha));
    g.strokePath (path, juce::PathStrokeType (outlineWidth));
}
} // namespace zvl
