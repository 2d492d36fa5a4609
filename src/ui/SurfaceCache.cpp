#include "SurfaceCache.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

namespace zvl
{
namespace
{
// Enough for every card and page background of a large window at once (the Build form's canvas
// alone is some 8 MB at 1280 wide), not for every size a live resize passes through.
static constexpr size_t kSharedBytes = 96 * 1024 * 1024;

size_t bytesOf (const juce::Image& image)
{
    if (! image.isValid())
        return 0;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    return (size_t) pixels.lineStride * (size_t) image.getHeight();
}

int hundredths (float v)
{
    return juce::roundToInt ((v - std::floor (v)) * 100.0f);
}
} // namespace

bool SurfaceKey::operator== (const SurfaceKey& o) const
{
    return kind == o.kind && width == o.width && height == o.height && subX == o.subX && subY == o.subY
        && radius == o.radius && fill == o.fill && scale == o.scale;
}

SurfaceKey cardKey (juce::Rectangle<float> bounds, float radius, juce::Colour fill, float scale)
{
    SurfaceKey k;
    k.kind = SurfaceKey::Kind::card;
    k.width = juce::roundToInt (bounds.getWidth() * 100.0f);
    k.height = juce::roundToInt (bounds.getHeight() * 100.0f);
    k.subX = hundredths (bounds.getX());
    k.subY = hundredths (bounds.getY());
    k.radius = radius;
    k.fill = fill.getARGB();
    k.scale = scale;
    return k;
}

SurfaceKey canvasKey (juce::Rectangle<int> area, float scale)
{
    SurfaceKey k;
    k.kind = SurfaceKey::Kind::canvas;
    k.width = area.getWidth();
    k.height = area.getHeight();
    k.scale = scale;
    return k;
}

SurfaceCache::SurfaceCache (size_t budget) : maxBytes (budget) {}

const juce::Image& SurfaceCache::get (const SurfaceKey& key, const std::function<juce::Image()>& make)
{
    ++useClock;
    for (auto& e : entries)
        if (e.key == key)
        {
            e.lastUse = useClock;
            return e.image;
        }

    ++madeCount;
    auto image = make != nullptr ? make() : juce::Image();
    const auto needed = bytesOf (image);
    while (! entries.empty() && usedBytes + needed > maxBytes)
    {
        auto oldest = std::min_element (entries.begin(), entries.end(),
                                        [] (const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
        usedBytes -= bytesOf (oldest->image);
        entries.erase (oldest);
    }
    // The newest image is kept even when it alone is over the budget: it is the one being drawn.
    usedBytes += needed;
    entries.push_back ({ key, std::move (image), useClock });
    return entries.back().image;
}

namespace
{
// Released with the framework at shutdown, before the image machinery it holds goes.
struct SharedSurfaces : juce::DeletedAtShutdown
{
    SurfaceCache cache { kSharedBytes };
    ~SharedSurfaces() override { clearSingletonInstance(); }
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (SharedSurfaces)
};
JUCE_IMPLEMENT_SINGLETON (SharedSurfaces)
} // namespace

SurfaceCache& sharedSurfaces()
{
    return SharedSurfaces::getInstance()->cache;
}
} // namespace zvl
