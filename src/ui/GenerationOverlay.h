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

/** The panel that covers the pages while a generation runs; its owner feeds and shows it. Its
    clock is the time since the animation started, and each frame repaints only what moves: the
    cover and the glow are painted once into a cached image. */
class GenerationOverlay : public juce::Component, private juce::Timer
{
public:
    GenerationOverlay();
    ~GenerationOverlay() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onCancel;
    /** The animation clock, in units of about two thirds of a second (1.5 units a headline row). */
    float phase = 0.0f;
    juce::String statusText;
    bool remixing = false;
    juce::String remixPrompt;
    juce::TextButton cancelButton;
    /** The clock in seconds; tests replace it. */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };

    /** Starts the 33 ms animation when it is not running; the clock goes on from `phase`. */
    void startAnimation();
    /** Stops the animation. */
    void stopAnimation();
    bool isAnimating() const { return isTimerRunning(); }

    /** One frame of the timer: advances `phase` by the time passed and repaints what changed. */
    void tick();

private:
    void timerCallback() override;

    double startedAt = 0.0;
    float phaseAtStart = 0.0f;
    juce::Image background;
    juce::String shownHeadline, shownStatus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GenerationOverlay)
};
} // namespace zvl
