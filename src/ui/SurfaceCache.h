#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace zvl
{
/** What a cached surface looks like: everything its pixels depend on. Two equal keys draw the
    same pixels, so an image made for one serves the other; any change of size, corner, colour,
    sub-pixel offset or display scale needs a new image. */
struct SurfaceKey
{
    enum class Kind
    {
        canvas,
        card
    };

    Kind kind = Kind::canvas;
    int width = 0, height = 0;
    /** Position within its pixel, in hundredths, so that a card at x = 10.5 is not drawn at 10. */
    int subX = 0, subY = 0;
    float radius = 0.0f;
    juce::uint32 fill = 0;
    /** Physical pixels per logical pixel of the context drawn into. */
    float scale = 1.0f;

    bool operator== (const SurfaceKey& other) const;
    bool operator!= (const SurfaceKey& other) const { return ! operator== (other); }
};

/** The key of a card drawn over `bounds` into a context of `scale`. */
SurfaceKey cardKey (juce::Rectangle<float> bounds, float radius, juce::Colour fill, float scale);
/** The key of a canvas drawn over `area` into a context of `scale`. */
SurfaceKey canvasKey (juce::Rectangle<int> area, float scale);

/** The images of the large surfaces every page paints (page backgrounds, cards with their
    shadows), kept between paints: a shadowed, gradient-filled card costs the software renderer
    several full passes over its area, a copied image one. An image is made when a surface of a
    new key is first drawn, that is after a resize or a change of look, and the least recently
    used images go once their pixels take more than `maxBytes` (a live resize makes a new set
    for every size it passes). Message thread only. */
class SurfaceCache
{
public:
    explicit SurfaceCache (size_t maxBytes);

    /** The image for `key`, made by `make` when there is none. */
    const juce::Image& get (const SurfaceKey& key, const std::function<juce::Image()>& make);

    /** Images made since construction: how often a paint had to draw a surface from scratch. */
    int made() const noexcept { return madeCount; }
    size_t size() const noexcept { return entries.size(); }
    /** The pixel memory the kept images take. */
    size_t bytes() const noexcept { return usedBytes; }
    void clear()
    {
        entries.clear();
        usedBytes = 0;
    }

private:
    struct Entry
    {
        SurfaceKey key;
        juce::Image image;
        juce::uint64 lastUse = 0;
    };
    std::vector<Entry> entries;
    size_t maxBytes;
    size_t usedBytes = 0;
    juce::uint64 useClock = 0;
    int madeCount = 0;
};

/** The cache drawCanvas and drawCard draw from. */
SurfaceCache& sharedSurfaces();
} // namespace zvl
