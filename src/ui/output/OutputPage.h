#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ZarvelAudioProcessor;

namespace zvl
{
/** The Output page: the place where the track, its stems and their tools live. */
class OutputPage : public juce::Component
{
public:
    explicit OutputPage (ZarvelAudioProcessor&);
    ~OutputPage() override;

    void paint (juce::Graphics&) override;

    /** Brings the page up to date with the processor; the editor calls it every tick while it shows. */
    void tick();

private:
    ZarvelAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputPage)
};
} // namespace zvl
