#pragma once

#include "EqEditorModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZarvelAudioProcessor;

namespace zvl
{
/** A stem's 4-band EQ as a response curve with four draggable handles, an "EQ ON" toggle and a
    "Flatten" reset. It keeps no copy of the settings: it reads the stem state whenever it paints
    and writes edits into it at once; the stem is rendered again when an edit is finished. */
class EqEditor : public juce::Component, private juce::Timer
{
public:
    EqEditor (ZarvelAudioProcessor&, int stem);
    ~EqEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The band whose handle is closer than 22 px to `p` (the nearest, ties to the lower band), or -1. */
    int nearestBand (juce::Point<float> p) const;

    /** Colours a toggle button by its state. */
    static void styleToggle (juce::TextButton&, bool on);

    static constexpr int timerIntervalMs = 50;
    void startClock() { startTimer (timerIntervalMs); }

    eqeditor::Plot plot() const { return { getWidth(), getHeight() }; }
    int getDragBand() const { return dragBand; }
    juce::TextButton& eqOn() { return eqOnButton; }
    juce::TextButton& flatten() { return flattenButton; }

private:
    /** What the picture shows; a repaint is due only when it changed. */
    struct Shown
    {
        bool on = false;
        eqeditor::Bands bands {};
        double sampleRate = 0.0;

        bool operator== (const Shown& o) const { return on == o.on && bands == o.bands && sampleRate == o.sampleRate; }
    };

    void timerCallback() override;
    void paintBackdrop (juce::Graphics&) const;
    /** Brings the EQ ON toggle in line with the stem's EQ flag. */
    void followStemState();
    Shown current() const;
    bool eqIsOn() const;
    void writeBand (int band, float freq, float gainDb);
    void renderIfOn();
    void eqOnClicked();
    void flattenClicked();

    ZarvelAudioProcessor& processor;
    const int stem;
    int dragBand = -1;
    juce::TextButton eqOnButton { "EQ ON" };
    juce::TextButton flattenButton { "Flatten" };
    Shown painted;
    /** The grid and labels, kept until the size or the display scale changes. */
    juce::Image backdrop;
    juce::Rectangle<int> backdropSize;
    float backdropScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqEditor)
};
} // namespace zvl
