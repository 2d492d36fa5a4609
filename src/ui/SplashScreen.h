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

/** The start-up splash that covers the window for about three seconds, once per process. Its
    clock is the time since it started, so it lasts as long however few frames a busy machine
    paints; what does not move is painted once into a cached background. */
class SplashScreen : public juce::Component, private juce::Timer
{
public:
    SplashScreen();
    ~SplashScreen() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onDone;
    int ticks = 0;
    bool finished = false;
    /** Seconds since the start, as last shown. */
    double seconds = 0.0;
    /** How opaque the splash is drawn (0 to 1). It fades over a picture of what lies beneath,
        taken when a fade begins, instead of through the component's own alpha, which would
        repaint everything beneath it on every frame. */
    float opacity = 0.0f;
    /** The clock in seconds; tests replace it. */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };

    /** Restarts the splash from transparent and starts its clock. */
    void start();
    /** Ends the splash once: stops the clock, hides it and runs `onDone`. */
    void finish();
    bool isRunning() const { return isTimerRunning(); }

    /** One frame of the timer: shows the time `clock` says has passed since the first frame. */
    void tick();
    /** One frame of a nominal 60 frames a second, whatever the clock says; for tests. */
    void advance();
    /** Shows the splash as it stands `t` seconds after its start, and ends it at its duration. */
    void showTime (double t);

    static constexpr double ticksPerSecond = 60.0;
    static constexpr float duration = 3.05f;

private:
    void timerCallback() override;
    void repaintMovingParts();
    void drawWordmark (juce::Graphics& g, juce::Point<float> centre, float markHeight);
    void captureBeneath();
    void setOpacity (float newOpacity);
    juce::RectangleList<int> movingParts() const;

    static constexpr double notStarted = -1.0;
    double startedAt = notStarted;
    juce::Image background;
    juce::Image wordmark;
    juce::Image beneath;
    bool hiddenForSnapshot = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SplashScreen)
};

/** The content of the About call-out: the product card, 460 x 492. */
std::unique_ptr<juce::Component> makeAboutPanel();
} // namespace zvl
