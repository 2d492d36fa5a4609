/*
 * Shows one stem's EQ as a response curve with draggable handles and keeps no copy of the band
 * settings: `current()` reads the flag, bands and sample rate from the processor's stem state, and
 * mouse edits write straight back through `writeBand`. A handle drag writes raw positions on every
 * move, then on release clamps them and asks for a stem render, but only while EQ is on. The 50 ms
 * timer first syncs the toggle with the stem's flag, then repaints only when `current()` differs
 * from the `painted` snapshot that `paint` records. The grid is drawn once into a cached image,
 * and the curve and handles are drawn over it on each paint.
 */
#include "EqEditor.h"

#include <app/PluginProcessor.h>
#include <ui/Fonts.h>
#include <ui/LoopWatch.h>
#include <ui/Palette.h>

namespace zvl
{
namespace
{
constexpr float captionKerning = 0.16f;
constexpr juce::uint32 gainGridColour = 0x592A2F39;
constexpr juce::uint32 freqGridColour = 0x382A2F39;
constexpr int gainLines = 6;
constexpr float zeroLineWidth = 1.4f, gridLineWidth = 0.7f, freqLineWidth = 0.8f;
constexpr juce::uint32 curveOnColour = 0xF212C98A;
constexpr juce::uint32 curveOffColour = 0x8097A0AC;
constexpr float curveWidth = 2.2f;
constexpr float haloDiameter = eqeditor::handleDiameter, dotDiameter = 10.0f;
constexpr juce::uint8 haloAlphaOn = 0x4C, haloAlphaOff = 0x26, dotAlphaOn = 0xFF, dotAlphaOff = 0x80;
constexpr juce::uint32 dimPlotColour = 0x590C0E11;
constexpr float noticePadding = 4.0f;
constexpr int buttonWidth = 78, buttonHeight = 24, buttonTop = 10;
constexpr int eqOnRight = 176, flattenRight = 92;
constexpr double fallbackRate = 44100.0;

juce::Font captionFont (float height)
{
    return uiFont (height, true).withExtraKerningFactor (captionKerning);
}
} // namespace

// The index is clamped into 0..numStems-1, so an index of 99 edits the last stem instead of
// reading past the array; every later `stems[stem]` access relies on this.
EqEditor::EqEditor (ZarvelAudioProcessor& p, int stemIndex) : processor (p), stem (juce::jlimit (0, numStems - 1, stemIndex))
{
    eqOnButton.setClickingTogglesState (true);
    eqOnButton.setToggleState (eqIsOn(), juce::dontSendNotification);
    styleToggle (eqOnButton, eqIsOn());
    eqOnButton.onClick = [this] { eqOnClicked(); };

    flattenButton.setColour (juce::TextButton::buttonColourId, juce::Colour (palette::surface));
    flattenButton.setColour (juce::TextButton::textColourOffId, juce::Colour (palette::muted));
    flattenButton.onClick = [this] { flattenClicked(); };

    addAndMakeVisible (eqOnButton);
    addAndMakeVisible (flattenButton);
}

EqEditor::~EqEditor() = default;

void EqEditor::styleToggle (juce::TextButton& button, bool on)
{
    const auto colours = eqeditor::toggleColours (on);
    // A toggled-on button is drawn in its "on" colour, so both get the state's colour.
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (colours.button));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (colours.button));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (colours.text));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (colours.text));
}

bool EqEditor::eqIsOn() const
{
    // Reads the stem's EQ flag live from the processor, so an outside change is seen on the next
    // paint or timer tick.
    return processor.stems[(size_t) stem].fxOn[(size_t) fxEq].load();
}

EqEditor::Shown EqEditor::current() const
{
    // The render's own rate, so that the curve is drawn for the filters it runs.
    const double rate = processor.sampleRate.load();
    // A rate of 0 or below, e.g. before the processor has one, falls back to 44100 Hz so the
    // filter designs still get a usable rate.
    return { eqIsOn(), eqeditor::bandsOf (processor.stems[(size_t) stem]), rate > 0.0 ? rate : fallbackRate };
}

int EqEditor::nearestBand (juce::Point<float> p) const
{
    // Measures against the plot's current size, so picking matches the handles as they are drawn
    // now.
    return eqeditor::nearestBand (plot(), eqeditor::bandsOf (processor.stems[(size_t) stem]), p);
}

void EqEditor::writeBand (int band, float freq, float gainDb)
{
    // Only the frequency and gain are written; no render is requested here, so callers decide when
    // the stem is rendered again.
    auto& b = processor.stems[(size_t) stem].eqBands[(size_t) band];
    b.freq = freq;
    b.gainDb = gainDb;
}

void EqEditor::renderIfOn()
{
    // While EQ is off the render doesn't use the bands, so edits only change the stored state.
    if (eqIsOn())
        processor.requestStemRender (stem);
}

void EqEditor::eqOnClicked()
{
    const bool on = eqOnButton.getToggleState();
    processor.stems[(size_t) stem].fxOn[(size_t) fxEq] = on;
    // Renders whether the flag went on or off, because either change alters what the stem sounds
    // like.
    processor.requestStemRender (stem);
    styleToggle (eqOnButton, on);
    repaint();
}

void EqEditor::flattenClicked()
{
    // Each band goes back to its default frequency at 0 dB; the render follows only when EQ is on.
    for (int b = 0; b < numEqBands; ++b)
        writeBand (b, eqDefaultFreq (b), 0.0f);
    renderIfOn();
    repaint();
}

void EqEditor::mouseDown (const juce::MouseEvent& e)
{
    // With EQ off no handle is picked, `dragBand` keeps -1, and the drag and release below do
    // nothing.
    if (! eqIsOn())
        return;
    // A press farther than 22 px from every handle gives -1 and starts no drag.
    dragBand = nearestBand (e.position);
    repaint();
}

void EqEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (dragBand < 0)
        return;
    const auto p = plot();
    // Only the stem state changes during a drag; the render waits for the release.
    writeBand (dragBand, (float) p.freqAtX (e.position.x), (float) p.gainAtY (e.position.y));
    repaint();
}

void EqEditor::mouseUp (const juce::MouseEvent&)
{
    if (dragBand < 0)
        return;
    // Reads the band back from the stem so that the last value written during the drag is the one
    // that gets clamped.
    const auto band = eqeditor::bandsOf (processor.stems[(size_t) stem])[(size_t) dragBand];
    // Clamping on release also turns a non-finite frequency into 20 Hz and a non-finite gain into
    // 0 dB before the render uses them.
    writeBand (dragBand, eqeditor::clampFreq (band.freq), eqeditor::clampGain (band.gainDb));
    renderIfOn();
    dragBand = -1;
    repaint();
}

void EqEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Unlike a press, this does not check the EQ flag, so a double-click resets a band's gain even
    // while EQ is off.
    const int band = nearestBand (e.position);
    if (band < 0)
        return;
    const auto b = eqeditor::bandsOf (processor.stems[(size_t) stem])[(size_t) band];
    // Keeps the band's frequency and sets only its gain to 0 dB.
    writeBand (band, eqeditor::clampFreq (b.freq), 0.0f);
    // The second click's press began a handle drag; its release must not render the stem again.
    dragBand = -1;
    renderIfOn();
    repaint();
}

void EqEditor::resized()
{
    const int w = getWidth();
    // Both buttons are 78 px wide, with EQ ON starting 176 px from the right edge and Flatten
    // starting 92 px from it, so there is a 6 px gap between them and Flatten ends 14 px from the
    // edge.
    eqOnButton.setBounds (w - eqOnRight, buttonTop, buttonWidth, buttonHeight);
    flattenButton.setBounds (w - flattenRight, buttonTop, buttonWidth, buttonHeight);
}

void EqEditor::timerCallback()
{
    // Labels this callback for the loop watcher for as long as it runs.
    const loopwatch::Scope watched ("timer EQ editor");
    followStemState();
    // Syncs the toggle before comparing, so a repaint caused by an outside flag change shows the
    // updated button too.
    if (! (current() == painted))
        repaint();
}

void EqEditor::followStemState()
{
    // A new song, the effects panel or a project load can switch the stem's EQ while the window is
    // open; a toggle left showing the old state would take two clicks to do anything.
    const bool on = eqIsOn();
    // Only an actual change restyles the toggle, so 20 ticks a second cost nothing while nothing
    // moves.
    if (eqOnButton.getToggleState() == on)
        return;
    eqOnButton.setToggleState (on, juce::dontSendNotification);
    styleToggle (eqOnButton, on);
}

void EqEditor::paintBackdrop (juce::Graphics& g) const
{
    const auto p = plot();
    const int w = getWidth();
    const float plotW = p.width(), plotH = p.height(), plotBottom = p.bottom();

    g.fillAll (juce::Colour (palette::background));

    // The title box ends 200 px before the right edge, i.e. 186 px from it with its 14 px left
    // inset, so it stays clear of the EQ ON button at 176 px.
    const auto title = juce::String (stemNames[(size_t) stem]).toUpperCase() + juce::String::fromUTF8 ("  ·  4-BAND EQ");
    drawSymbolText (g, title, captionFont (11.0f), juce::Colour (palette::muted), { 14, 12, juce::jmax (w - 200, 0), 20 },
                    juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (gainGridColour));
    // Draws 7 lines for the 30 dB span, one every 5 dB; k = 3 is 0 dB, drawn thicker.
    for (int k = 0; k <= gainLines; ++k)
    {
        const float y = plotBottom - (float) k / gainLines * plotH;
        g.fillRect (juce::Rectangle<float> (eqeditor::Plot::left, y - 0.5f, plotW,
                                            k == gainLines / 2 ? zeroLineWidth : gridLineWidth));
    }

    const auto labelFont = captionFont (8.5f);
    for (int hz : eqeditor::gridFrequencies)
    {
        const float x = p.xOfFreq (hz);
        g.setColour (juce::Colour (freqGridColour));
        g.fillRect (juce::Rectangle<float> (x - freqLineWidth / 2.0f, eqeditor::Plot::top, freqLineWidth, plotH));
        g.setColour (juce::Colour (palette::dimText));
        g.setFont (labelFont);
        // Each label sits in a 36 px box centred on its grid line, 2 px below the plot.
        g.drawText (eqeditor::frequencyLabel (hz), juce::Rectangle<int> ((int) x - 18, (int) plotBottom + 2, 36, 12),
                    juce::Justification::centred, true);
    }
}

void EqEditor::paint (juce::Graphics& g)
{
    // The grid and its labels change only with the size; the curve and handles move with every
    // drag, so they are drawn over a kept picture of the rest.
    const auto scale = physicalScale (g);
    // The cache is rebuilt only when the bounds or the display scale change.
    if (! backdrop.isValid() || backdropSize != getLocalBounds() || backdropScale != scale)
    {
        backdrop = paintedImage (juce::Image::RGB, (float) getWidth(), (float) getHeight(), scale,
                                 [this] (juce::Graphics& ig) { paintBackdrop (ig); });
        backdropSize = getLocalBounds();
        backdropScale = scale;
    }
    drawCached (g, backdrop, {}, scale);

    // Records what this paint shows, so the timer can skip repaints while the stem state stays the
    // same.
    painted = current();
    const bool on = painted.on;
    const auto p = plot();
    const float plotW = p.width(), plotH = p.height();
    const auto labelFont = captionFont (8.5f);

    // The curve uses the same band designs as the render, at the render's own sample rate.
    const auto curve = eqeditor::curvePath (p, eqeditor::renderDesigns (painted.bands, painted.sampleRate), painted.sampleRate);
    g.setColour (juce::Colour (on ? curveOnColour : curveOffColour));
    g.strokePath (curve, juce::PathStrokeType (curveWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    for (int b = 0; b < numEqBands; ++b)
    {
        const auto centre = p.handle (painted.bands[(size_t) b]);
        // The handle being dragged is drawn in gold; with EQ off, the halo and dot are drawn at
        // lower alpha.
        const auto base = juce::Colour (b == dragBand ? palette::gold : palette::lightAccent);
        g.setColour (base.withAlpha (on ? haloAlphaOn : haloAlphaOff));
        g.fillEllipse (juce::Rectangle<float> (haloDiameter, haloDiameter).withCentre (centre));
        g.setColour (base.withAlpha (on ? dotAlphaOn : dotAlphaOff));
        g.fillEllipse (juce::Rectangle<float> (dotDiameter, dotDiameter).withCentre (centre));
        g.setColour (juce::Colour (palette::background));
        g.setFont (labelFont);
        // Each band number, 1 to 4, is centred in a 10 x 12 box on its handle.
        g.drawText (juce::String (b + 1),
                    juce::Rectangle<int> (juce::roundToInt (centre.x - 5.0f), juce::roundToInt (centre.y - 6.0f), 10, 12),
                    juce::Justification::centred, false);
    }

    if (! on)
    {
        const auto area = juce::Rectangle<float> (eqeditor::Plot::left, eqeditor::Plot::top, plotW, plotH);
        g.setColour (juce::Colour (dimPlotColour));
        g.fillRect (area);
        const juce::String notice ("Turn on EQ to shape the sound");
        const auto font = uiFont (13.0f, true);
        // The notice is at most as wide as the plot and goes on the free row nearest the middle,
        // so it does not cover a handle.
        const auto box = eqeditor::textClearOfHandles (p, painted.bands, juce::jmin (plotW, font.getStringWidthFloat (notice) + noticePadding),
                                                       font.getHeight());
        g.setColour (juce::Colour (palette::muted));
        g.setFont (font);
        g.drawText (notice, box, juce::Justification::centred, false);
    }
}
} // namespace zvl
