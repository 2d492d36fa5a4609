#pragma once

#include "HumanMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ZarvelAudioProcessor;

namespace zvl
{
/** The Build page: the scrolling form of nine cards over a fixed strip with the Human Input
    Meter, the selection line, the info button and COMPOSE. */
class BuildPage : public juce::Component
{
public:
    class Content;

    explicit BuildPage (ZarvelAudioProcessor&);
    ~BuildPage() override;

    void resized() override;

    /** Run by the COMPOSE button; set by the editor. */
    std::function<void()> onCompose;

    /** The meter's target and the "Selection Limit" line, from the blueprint. Cheap: runs on
        every tick of the editor's timer. */
    void refreshMeter();
    /** Replaces the form with one built from the processor's blueprint, scrolled to the top. Run
        by whoever replaces the blueprint from outside the form. */
    void rebuild();

    /** Opens the influence panel in a call-out box over the info button. */
    void showInfluenceInfo();

    Content* getContent() const noexcept { return content.get(); }

private:
    friend struct BuildPageTestAccess;

    void attachContent();
    void dismissCallOuts();

    ZarvelAudioProcessor& processor;
    juce::Viewport viewport;
    std::unique_ptr<Content> content;
    HumanMeter meter;
    juce::Label limitLabel;
    /** The "Randomize everything" die: laid out when it exists. */
    std::unique_ptr<juce::Component> diceButton;
    juce::TextButton composeButton { "COMPOSE" };
    juce::TextButton infoButton;
    juce::Component::SafePointer<juce::CallOutBox> infoBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BuildPage)
};
} // namespace zvl
