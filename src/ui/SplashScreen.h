#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zvl
{
/** Splash timing in seconds of its nominal 60-tick clock. */
float splashAlpha (float t);
float splashProgressWidth (float t);
float splashWordmarkHeight (float t);

/** The start-up splash that covers the window for about three seconds, once per process. */
class SplashScreen : public juce::Component, private juce::Timer
{
public:
    SplashScreen();
    ~SplashScreen() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void()> onDone;
    int ticks = 0;
    bool finished = false;

    /** Restarts the splash from transparent and starts its 16 ms clock. */
    void start();
    /** Ends the splash once: stops the clock, hides it and runs `onDone`. */
    void finish();
    bool isRunning() const { return isTimerRunning(); }

    /** One clock tick; public so that the timing can be driven without waiting. */
    void advance();

    static constexpr double ticksPerSecond = 60.0;
    static constexpr float duration = 3.05f;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplashScreen)
};

/** The content of the About call-out: the product card, 460 x 492. */
std::unique_ptr<juce::Component> makeAboutPanel();
} // namespace zvl
