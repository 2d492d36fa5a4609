#pragma once

// The "watch" steps of a driving script (see tests/ui/drive_app.py): conditions on areas of the
// real window, looked at many times a second from a marked moment, and where the notice pill of a
// given text stands.
#include "AppDriving.h"

#include <ui/EditorLayout.h>
#include <ui/Fonts.h>

namespace vesk::test
{
/** At least `min` (and at most `max`, unless negative) pixels of `r` within `tolerance` of `colour`. */
inline juce::var area (juce::Rectangle<int> r, juce::uint32 colour, int tolerance, int min, int max)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("at", juce::Array<juce::var> { r.getX(), r.getY() });
    o->setProperty ("size", juce::Array<juce::var> { r.getWidth(), r.getHeight() });
    o->setProperty ("colour", rgb (colour));
    o->setProperty ("tolerance", tolerance);
    o->setProperty ("min", min);
    if (max >= 0)
        o->setProperty ("max", max);
    return juce::var (o);
}

/** Looks many times a second until every condition holds, up to `capSeconds` after the mark `since`. */
inline juce::var watch (const juce::String& name, juce::Array<juce::var> until, const juce::String& since, double capSeconds)
{
    auto s = step ({ { "do", "watch" }, { "name", name }, { "until", until }, { "cap", capSeconds } });
    if (since.isNotEmpty())
        s.getDynamicObject()->setProperty ("since", since);
    return s;
}

/** The notice pill that shows `text`. */
inline juce::Rectangle<int> noticePill (int editorWidth, const juce::String& text)
{
    return zvl::noticePillBounds (editorWidth, zvl::uiFont (12.5f, true).getStringWidthFloat (text));
}

/** A row of that pill above its text, and a little on either side of it. */
inline juce::Rectangle<int> noticePillRow (int editorWidth, const juce::String& text)
{
    const auto pill = noticePill (editorWidth, text);
    return { pill.getX() - 12, pill.getY() + 6, pill.getWidth() + 24, 1 };
}

/** The seconds a watch or a JACK step of `capture` wrote for `name`, or -1. */
inline double secondsIn (const Capture& capture, const juce::String& name)
{
    const auto json = juce::JSON::parse (capture.dir.getChildFile (name + ".json"));
    return json.isObject() ? (double) json["seconds"] : -1.0;
}
} // namespace vesk::test
