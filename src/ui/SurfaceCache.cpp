#include "SurfaceCache.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

namespace zvl
{
namespace
{
// Enough for every card and page of the window at once (nine form cards, six strips, the Output
// page's panels, the meter, the sign-in card, two page backgrounds) with room for a resize.
static constexpr size_t kSharedCapacity = 48;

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

SurfaceCache::SurfaceCache (size_t cap) : capacity (juce::jmax ((size_t) 1, cap)) {}

const juce::Image& SurfaceCache::get (const SurfaceKey& key, const std::function<juce::Image()>& make)
{
    ++useClock;
    for (auto& e : entries)
        if (e.key == key)
        {
            e.lastUse = useClock;
            return e.image;
        }

    if (entries.size() >= capacity)
    {
        auto oldest = std::min_element (entries.begin(), entries.end(),
                                        [] (const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
        entries.erase (oldest);
    }
    ++madeCount;
    entries.push_back ({ key, make != nullptr ? make() : juce::Image(), useClock });
    return entries.back().image;
}

namespace
{
// Released with the framework at shutdown, before the image machinery it holds goes.
struct SharedSurfaces : juce::DeletedAtShutdown
{
    SurfaceCache cache { kSharedCapacity };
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
