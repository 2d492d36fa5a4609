#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zvl
{
/** The Human Input Meter: "Human Input" at the current percentage and "AI Assistance" at the rest,
    gliding towards each new percentage. */
class HumanMeter : public juce::Component, private juce::Timer
{
public:
    HumanMeter();
    ~HumanMeter() override;

    /** The percentage to show; the next tick starts the glide. */
    float target = 92.0f;
    /** The percentage drawn now. */
    float displayed = 92.0f;

    /** The width at the top right that buttons of the page cover; the bars keep clear of it. */
    void setReservedRight (int pixels);

    void paint (juce::Graphics&) override;
    void drawBar (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& label, int percent, juce::Colour colour);

    /** One glide step, as the 33 ms timer runs it; returns true when it moved (and repainted). */
    bool step();

private:
    void timerCallback() override;

    int reservedRight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HumanMeter)
};
} // namespace zvl
