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

    /** The percentage to show; set it through setTarget, which starts the glide. */
    float target = 92.0f;
    /** The percentage drawn now. */
    float displayed = 92.0f;

    /** Sets the percentage to show and glides there; the meter's clock runs only while it glides. */
    void setTarget (float percent);

    /** The width at the top right that buttons of the page cover; the bars keep clear of it. */
    void setReservedRight (int pixels);

    void paint (juce::Graphics&) override;
    void drawBar (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& label, int percent, juce::Colour colour);

    /** One glide step, as the 33 ms timer runs it; returns true when it moved (and repainted). */
    bool step();
    /** The meter's clock runs: a glide is under way. */
    bool isGliding() const { return isTimerRunning(); }

private:
    void timerCallback() override;

    int reservedRight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HumanMeter)
};
} // namespace zvl
