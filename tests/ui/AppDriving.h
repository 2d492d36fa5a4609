#pragma once

// What the tests that drive the real application share: where its binary is, and the steps of
// the scripts that tests/ui/drive_app.py runs.
#include <juce_graphics/juce_graphics.h>

#include <initializer_list>
#include <utility>

namespace vesk::test
{
/** The standalone application of this build, or a missing file. */
inline juce::File appBinary()
{
    for (auto* config : { "RelWithDebInfo", "Release", "Debug", "MinSizeRel" })
    {
        auto f = juce::File (VESK_BINARY_DIR).getChildFile ("Vesk_artefacts").getChildFile (config).getChildFile ("Standalone/VESK");
        if (f.existsAsFile())
            return f;
    }
    return {};
}

/** One step of a driving script: an object with the given members. */
inline juce::var step (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (auto& m : members)
        o->setProperty (m.first, m.second);
    return juce::var (o);
}

/** A point of a driving script, relative to the editor's top-left corner. */
inline juce::var at (juce::Point<int> p)
{
    return juce::Array<juce::var> { p.x, p.y };
}
} // namespace vesk::test
