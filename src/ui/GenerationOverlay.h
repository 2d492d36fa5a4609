#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zvl
{
/** What the overlay's headline shows at one moment of its animation clock. */
struct OverlayHeadline
{
    juce::String text;
    bool isPrompt = false; // the remix direction row: drawn in gold, without dots
};

/** The headline at clock `t`: one row a second from the compose or remix list, with 1 to 3 dots. */
OverlayHeadline overlayHeadline (float t, bool remixing, const juce::String& remixPrompt);

/** Bounds of the overlay's cancel button for an overlay of the given size. */
juce::Rectangle<int> overlayCancelBounds (int width, int height);

/** The panel that covers the pages while a generation runs; its owner feeds and shows it. */
class GenerationOverlay : public juce::Component, private juce::Timer
{
public:
    GenerationOverlay();
    ~GenerationOverlay() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onCancel;
    float phase = 0.0f;
    juce::String statusText;
    bool remixing = false;
    juce::String remixPrompt;
    juce::TextButton cancelButton;

    /** Starts the 33 ms animation when it is not running. */
    void startAnimation();
    /** Stops the animation. */
    void stopAnimation();
    bool isAnimating() const { return isTimerRunning(); }

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenerationOverlay)
};
} // namespace zvl
