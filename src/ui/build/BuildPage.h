#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ZarvelAudioProcessor;

namespace zvl
{
/** The Build page: the place where the blueprint form lives. */
class BuildPage : public juce::Component
{
public:
    explicit BuildPage (ZarvelAudioProcessor&);
    ~BuildPage() override;

    void paint (juce::Graphics&) override;

    /** Run by the COMPOSE button. */
    std::function<void()> onCompose;

    /** Refreshes the Human Input Meter from the blueprint. */
    void refreshMeter();
    /** Builds the form anew from the processor's blueprint. */
    void rebuild();

private:
    ZarvelAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BuildPage)
};
} // namespace zvl
