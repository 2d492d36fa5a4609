#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zvl
{
/** The Drums card's "ⓘ" panel: what choosing drums does and does not promise. */
class DrumInfoPanel : public juce::Component
{
public:
    static constexpr int panelWidth = 300;
    static constexpr int panelHeight = 132;

    DrumInfoPanel();
    void paint (juce::Graphics&) override;

    static const juce::String title;
    static const juce::String body;
};
} // namespace zvl
