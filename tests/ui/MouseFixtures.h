#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vesk::test
{
/** A mouse event over `c` at `p` as the framework would deliver it, for calling a component's
    mouse handlers directly. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1,
                                 juce::Point<float> downAt = { -1.0f, -1.0f })
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downAt.x < 0.0f ? p : downAt, now, clicks, false);
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys ctrlLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };
inline const juce::ModifierKeys shiftLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };

/** A press, drags through `path` and a release, as one gesture. */
template <typename Target>
void dragAlong (Target& c, juce::Point<float> from, std::initializer_list<juce::Point<float>> path,
                juce::ModifierKeys mods = leftButton)
{
    c.mouseDown (mouseAt (c, from, mods));
    juce::Point<float> last = from;
    for (auto p : path)
    {
        c.mouseDrag (mouseAt (c, p, mods, 1, from));
        last = p;
    }
    c.mouseUp (mouseAt (c, last, {}, 1, from));
}
} // namespace vesk::test
