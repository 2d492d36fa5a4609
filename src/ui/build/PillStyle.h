#pragma once

#include <ui/Palette.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace zvl
{
/** The one on/off colouring of every pill button. It leaves the toggle state alone: the truth is
    kept by the caller (the blueprint), which restyles the pill whenever it changes. */
inline void stylePill (juce::TextButton& pill, bool on)
{
    static constexpr juce::uint32 onBody = 0xFF10BD82;
    const juce::Colour body (on ? onBody : palette::surface);
    const juce::Colour text (on ? palette::background : palette::muted);
    pill.setColour (juce::TextButton::buttonColourId, body);
    pill.setColour (juce::TextButton::textColourOffId, text);
    pill.setColour (juce::TextButton::textColourOnId, text);
}
} // namespace zvl
