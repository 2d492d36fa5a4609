/*
 * One stem's mixer strip, made of buttons, knobs, a level meter and drag chips that read and write
 * the stem's shared state in the processor. The constructor wires each control to a handler that
 * flips or stores a value in processor.stems and then calls refresh. refresh pulls everything back
 * from the processor, recolours the controls and repaints only what changed. Pitch is committed
 * only when a gesture ends, and a changed pitch or half-time asks for the stem to be rendered
 * again. The strip also owns one floating window per slot (instrument, piano roll, EQ) and the FX
 * call-out on the desktop.
 */
#include "StemStrip.h"

#include "FxPanel.h"
#include "StemActions.h"
#include "StemStripLayout.h"

#include <app/PluginProcessor.h>
#include <ui/Fonts.h>
#include <ui/Palette.h>

namespace zvl
{
namespace
{
    const juce::String playText = juce::String::fromUTF8 ("\xe2\x96\xb6");           // ▶
    const juce::String stopText = juce::String::fromUTF8 ("\xe2\x96\xa0");           // ■
    const juce::String regenText = juce::String::fromUTF8 ("\xe2\x86\xbb");          // ↻
    const juce::String busyText = juce::String::fromUTF8 ("\xe2\x80\xa6");           // …
    const juce::String pianoRollText = juce::String::fromUTF8 ("\xe2\x99\xab");      // ♫
    const juce::String halfTimeText = juce::String::fromUTF8 ("\xc2\xbd\xc3\x97");   // ½×
    const juce::String separatingText = juce::String::fromUTF8 ("SEPARATING\xe2\x80\xa6");
    const juce::String renderingText = "RENDERING";

    constexpr float cornerRadius = 12.0f;
    constexpr float accentBarWidth = 5.0f, accentBarInset = 12.0f, accentBarRadius = 2.5f;
    constexpr juce::uint8 accentAlpha = 0xE6, accentAlphaEmpty = 0x38;
    // One accent per stem, indexed by the stem. paint clamps the index, so an out-of-range stem
    // takes the colour at the nearer end.
    constexpr std::array<juce::uint32, numStems> stemAccents { 0x12C98A, 0xE6C069, 0x53E0AC, 0xE6C069, 0xEF6A6A, 0xEF6A6A };
    constexpr float captionKerning = 0.16f;
    constexpr float smallCaptionHeight = 8.5f, nameHeight = 18.0f, knobCaptionHeight = 10.5f;
    constexpr int textX = 18, textRightRoom = 36, textMaxWidth = 150;
    constexpr int stemLabelAbove = 30, stemLabelHeight = 13, nameAbove = 17, nameBoxHeight = 26;
    // The rendering note sits on the STEM n line, after the label.
    constexpr int renderingNoteX = 62;
    constexpr float meterCorner = 1.0f, meterSegmentGap = 2.0f;
    constexpr float emptyOpacity = 0.5f;
    constexpr double volMax = 1.5, knobStep = 0.01, unityGain = 1.0;
    constexpr int pitchRange = 12;

    const juce::String fxTooltip = "Insert FX: Reverb, Delay, Tempo Delay, Compression, Reverse, Filter, Vinyl, Autopan, "
                                   "Flanger, Lo-Fi, Remove Bleed, Phaser, Chorus, De-esser and EQ.";

    juce::Font captionFont (float height)
    {
        return uiFont (height, true).withExtraKerningFactor (captionKerning);
    }

    void colourButton (juce::TextButton& b, juce::uint32 face, juce::uint32 text)
    {
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (face));
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (text));
    }

    // The reset value is what a double-click restores. The knobs have no text box, so the captions
    // drawn in paint are their only labels.
    void setupKnob (juce::Slider& k, double min, double max, double step, double reset)
    {
        k.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        k.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        k.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (palette::accent));
        k.setRange (min, max, step);
        k.setDoubleClickReturnValue (true, reset);
    }
} // namespace

// The instrument menu gets three callbacks into this strip's instrument slot (find, open with a
// title, close) plus refresh, so it never holds the window itself.
StemStrip::StemStrip (ZarvelAudioProcessor& p, int stemIndex)
    : processor (p), stem (stemIndex), playButton (playText), regenButton (regenText), pianoRollButton (pianoRollText),
      halfTimeButton (halfTimeText),
      instrumentMenu (p, stemIndex, *this,
                      { [this] { return windowIn (WindowSlot::instrument); },
                        [this] (const juce::String& title) -> juce::DocumentWindow& { return openWindow (WindowSlot::instrument, title); },
                        [this] { closeWindow (WindowSlot::instrument); } },
                      [this] { refresh(); })
{
    colourButton (playButton, palette::surface, palette::lightAccent);
    playButton.setTooltip ("Preview this stem on its own (loops just this part).");
    playButton.onClick = [this] { playClicked(); };

    for (auto* b : { &soloButton, &muteButton, &lockButton })
        colourButton (*b, palette::surface, palette::muted);

    colourButton (regenButton, palette::surface, palette::lightAccent);
    regenButton.setTooltip (juce::String::fromUTF8 ("Regenerate just this stem \xe2\x80\x94 everything else stays."));
    regenButton.onClick = [this] { regenClicked(); };

    colourButton (fxButton, palette::surface, palette::muted);
    fxButton.setTooltip (fxTooltip);
    fxButton.onClick = [this] { showFxPanel(); };

    soloButton.onClick = [this] { toggleSolo(); };
    muteButton.onClick = [this] { toggleMute(); };
    lockButton.onClick = [this] { toggleLock(); };

    // Volume runs from 0 to 1.5 in steps of 0.01, with unity gain 1.0 as its double-click reset.
    setupKnob (volKnob, 0.0, volMax, knobStep, unityGain);
    // Set without notification, so the start value writes nothing to the processor before refresh
    // reads the stored one.
    volKnob.setValue (unityGain, juce::dontSendNotification);
    volKnob.onValueChange = [this]
    {
        // A strip built for an out-of-range stem still moves its knobs but writes nothing.
        if (stemValid())
            processor.stems[(size_t) stem].gain = (float) volKnob.getValue();
    };

    setupKnob (panKnob, -1.0, 1.0, knobStep, 0.0);
    panKnob.setValue (0.0, juce::dontSendNotification);
    panKnob.onValueChange = [this]
    {
        if (stemValid())
            processor.stems[(size_t) stem].pan = (float) panKnob.getValue();
    };

    setupKnob (pitchKnob, -pitchRange, pitchRange, 1.0, 0.0);
    // Starts from the stem's stored transpose. refresh keeps the knob in step only outside a
    // gesture.
    pitchKnob.setValue (stemValid() ? processor.stems[(size_t) stem].pitch.load() : 0, juce::dontSendNotification);
    pitchKnob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (palette::gold));
    pitchKnob.setTooltip ("Pitch: transpose this stem in semitones. Length stays fixed, so it stays in sync.");
    // The framework wraps a drag, a wheel step and a double-click reset alike in drag-start and
    // drag-end notifications; the value changes inside them only move the readout.
    pitchKnob.onDragStart = [this] { pitchGesture = true; };
    pitchKnob.onValueChange = [this] { pitchChanged(); };
    pitchKnob.onDragEnd = [this] { pitchGestureEnded(); };

    colourButton (pianoRollButton, palette::surface, palette::muted);
    pianoRollButton.setTooltip (
        "Piano roll: view + edit this stem's MIDI notes (drag to move, edge to resize, double-click to add/delete).");
    pianoRollButton.onClick = [this] { openPianoRoll(); };

    colourButton (instButton, palette::surface, palette::muted);
    instButton.onClick = [this] { showInstrumentMenu(); };
    // The flag lets refresh, which runs over and over, warn at most once after this load when the
    // notes arrive and there are none.
    instrumentMenu.onInstrumentLoaded = [this]
    {
        instrumentAwaitsNotes = true;
        refresh();
    };

    colourButton (halfTimeButton, palette::surface, palette::muted);
    halfTimeButton.setTooltip ("Half-Time: play this stem at half speed (pitch preserved), still in sync with the others.");
    halfTimeButton.onClick = [this] { toggleHalfTime(); };

    colourButton (exportButton, palette::surface, palette::gold);
    exportButton.setTooltip ("Export this stem to a file (WAV audio or MIDI notes).");
    exportButton.onClick = [this] { showExportMenu(); };

    wavChip.label = "WAV";
    wavChip.provider = [this] { return wavForDrag(); };
    // When the background WAV render finishes, the chip learns whether another render is still on
    // its way and that a file can now be taken.
    wavRender.onReady = [this]
    {
        wavChip.setPreparing (wavRender.isPreparing());
        wavChip.fileReady();
    };
    wavChip.onNothingToDrag = [this] { tellNoAudioToExport(); };
    midiChip.label = "MIDI";
    midiChip.provider = [this] { return midiForDrag(); };
    midiChip.onNothingToDrag = [this]
    {
        // A transcription given up (newer audio came meanwhile) is no answer: the next drag asks again.
        if (processor.hasNotes[(size_t) stem].load() && stemHasNoNotes())
            tellNoNotesToExport();
    };
    midiRender.onReady = [this]
    {
        midiChip.setPreparing (midiRender.isPreparing());
        midiChip.fileReady();
    };

    // The list type is spelled out because the members are of different types, and a bare braced
    // list could not deduce one element type.
    for (auto* c : std::initializer_list<juce::Component*> { &playButton, &soloButton, &muteButton, &lockButton, &regenButton,
                                                             &fxButton, &pianoRollButton, &instButton, &halfTimeButton,
                                                             &exportButton, &volKnob, &panKnob, &pitchKnob, &wavChip,
                                                             &midiChip })
        addAndMakeVisible (c);

    // Pulls the solo, mute, lock, knob and instrument state from the processor before the first
    // paint.
    refresh();
}

StemStrip::~StemStrip()
{
    // The call-out lives on the desktop, so it has to be deleted here or it would outlive the
    // strip it was given.
    dismissFxPanel();
}

bool StemStrip::stemValid() const
{
    // Guards each indexed access to the processor's per-stem arrays in this strip's setters and
    // refresh.
    return juce::isPositiveAndBelow (stem, numStems);
}

//==================================================================================================
void StemStrip::resized()
{
    // All bounds come from layoutStemStrip. The caption and meter rectangles are kept for paint,
    // which draws into them directly rather than through child components.
    const auto l = layoutStemStrip (getWidth(), getHeight());
    playButton.setBounds (l.play);
    soloButton.setBounds (l.solo);
    muteButton.setBounds (l.mute);
    lockButton.setBounds (l.lock);
    volKnob.setBounds (l.vol);
    panKnob.setBounds (l.pan);
    pitchKnob.setBounds (l.pitch);
    volCaption = l.volCaption;
    panCaption = l.panCaption;
    pitchCaption = l.pitchCaption;
    regenButton.setBounds (l.regen);
    fxButton.setBounds (l.fx);
    halfTimeButton.setBounds (l.halfTime);
    pianoRollButton.setBounds (l.pianoRoll);
    instButton.setBounds (l.inst);
    exportButton.setBounds (l.exportButton);
    wavChip.setBounds (l.wavChip);
    midiChip.setBounds (l.midiChip);
    meterArea = l.meter;
}

void StemStrip::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    drawCard (g, getLocalBounds().toFloat(), cornerRadius, juce::Colour (palette::cardBody));

    // The clamped index lets an invalid stem still paint. An empty stem's bar is drawn faint.
    const auto accent = juce::Colour (stemAccents[(size_t) juce::jlimit (0, numStems - 1, stem)])
                            .withAlpha (noContent ? accentAlphaEmpty : accentAlpha);
    g.setColour (accent);
    g.fillRoundedRectangle (0.0f, accentBarInset, juce::jmin ((float) w, accentBarWidth),
                            juce::jmax ((float) h - 2.0f * accentBarInset, 0.0f), accentBarRadius);

    // Text width is the strip width minus 36, never negative and at most 150. For example, a
    // 120-wide strip gives 84.
    const int n = juce::jmin (juce::jmax (w - textRightRoom, 0), textMaxWidth);
    g.setFont (captionFont (smallCaptionHeight));
    g.setColour (juce::Colour (palette::dimText));
    g.drawText ("STEM " + juce::String (stem + 1), textX, h / 2 - stemLabelAbove, n, stemLabelHeight,
                juce::Justification::topLeft, false);

    // The rendering note is clipped to end at the meter's right edge.
    if (showingRender)
    {
        g.setColour (juce::Colour (palette::gold));
        g.drawText (renderingText, renderingNoteX, h / 2 - stemLabelAbove, juce::jmax (meterArea.getRight() - renderingNoteX, 0),
                    stemLabelHeight, juce::Justification::topLeft, false);
    }

    g.setFont (uiFont (nameHeight, true));
    g.setColour (juce::Colour (noContent ? palette::muted : palette::text));
    g.drawText (stemValid() ? stemNames[(size_t) stem] : "", textX, h / 2 - nameAbove, n, nameBoxHeight,
                juce::Justification::topLeft, false);

    // An empty stem shows a status in place of the meter: muted while stems are being separated,
    // red otherwise.
    if (noContent)
    {
        const bool separating = processor.separatingStems.load();
        g.setFont (captionFont (smallCaptionHeight));
        g.setColour (juce::Colour (separating ? palette::muted : palette::red));
        g.drawText (separating ? separatingText : juce::String ("NO CONTENT"), meterArea.getX(), meterArea.getY() - 1,
                    meterArea.getWidth(), stemLabelHeight, juce::Justification::centredLeft, false);
    }
    else if (meterArea.getWidth() >= 1 && meterArea.getHeight() >= 1)
    {
        // Segments below lit take their zone colour by index (green below meterGreenSegments, gold
        // below meterGoldSegments, red beyond). The rest keep the surface colour.
        const int lit = litMeterSegments (shownLevel);
        const float sw = meterSegmentWidth (meterArea.getWidth());
        for (int i = 0; i < meterSegments; ++i)
        {
            const auto colour = i >= lit ? palette::surface
                              : i < meterGreenSegments ? palette::accent
                              : i < meterGoldSegments ? palette::gold : palette::red;
            g.setColour (juce::Colour (colour));
            // Segment i starts i times (width plus gap) from the meter's left edge.
            g.fillRoundedRectangle ((float) meterArea.getX() + (float) i * (sw + meterSegmentGap), (float) meterArea.getY(), sw,
                                    (float) meterArea.getHeight(), meterCorner);
        }
    }

    g.setFont (captionFont (knobCaptionHeight));
    g.setColour (juce::Colour (palette::muted));
    g.drawText ("VOL", volCaption, juce::Justification::centred, false);
    g.drawText ("PAN", panCaption, juce::Justification::centred, false);
    const auto pitchText = pitchCaptionText (pitchKnob.getValue());
    // The pitch caption turns gold whenever the stem is transposed and stays muted at zero.
    g.setColour (juce::Colour ((int) pitchKnob.getValue() == 0 ? palette::muted : palette::gold));
    g.drawText (pitchText, pitchCaption, juce::Justification::centred, false);
}

//==================================================================================================
bool StemStrip::refresh()
{
    // Play shows stop while this stem is the one previewed alone.
    const bool soloPreview = playsAlone();
    playButton.setButtonText (soloPreview ? stopText : playText);
    playButton.setColour (juce::TextButton::textColourOffId, juce::Colour (soloPreview ? palette::accent : palette::lightAccent));

    const bool valid = stemValid();
    const StemState* state = valid ? &processor.stems[(size_t) stem] : nullptr;

    struct Toggle
    {
        juce::TextButton& button;
        bool on;
        juce::uint32 face;
    };
    // Each toggle lights in its own colour with background-coloured text when on. It falls back to
    // the surface colour when off or when the stem is invalid.
    for (const auto& t : { Toggle { soloButton, state != nullptr && state->solo.load(), palette::gold },
                           Toggle { muteButton, state != nullptr && state->mute.load(), palette::red },
                           Toggle { lockButton, state != nullptr && state->locked.load(), palette::accent } })
        colourButton (t.button, t.on ? t.face : palette::surface, t.on ? palette::background : palette::muted);

    if (state != nullptr)
    {
        // Set without notification, so refreshing never writes back the value it just read.
        volKnob.setValue (state->gain.load(), juce::dontSendNotification);
        panKnob.setValue (state->pan.load(), juce::dontSendNotification);
        // Pitch is not pulled back during a gesture or while the mouse is down. Otherwise the
        // stored value would snap the knob back under the user's hand before the gesture commits.
        if (! pitchGesture && ! pitchKnob.isMouseButtonDown())
            pitchKnob.setValue (state->pitch.load(), juce::dontSendNotification);
    }

    // Shows busy only while this very stem is being regenerated.
    regenButton.setButtonText (processor.regeneratingStem.load() == stem ? busyText : regenText);

    bool anyFx = false;
    if (state != nullptr)
        for (const auto& on : state->fxOn)
            anyFx = anyFx || on.load();
    fxButton.setColour (juce::TextButton::textColourOffId, juce::Colour (anyFx ? palette::lightAccent : palette::muted));

    const bool halfTime = state != nullptr && state->halfTime.load();
    colourButton (halfTimeButton, halfTime ? palette::accent : palette::surface, halfTime ? palette::background : palette::muted);

    juce::String instrumentName;
    if (valid)
        if (auto* instrument = processor.stemInstruments[(size_t) stem].get())
            instrumentName = instrument->getName();
    instButton.setColour (juce::TextButton::textColourOffId,
                          juce::Colour (instrumentName.isNotEmpty() ? palette::lightAccent : palette::muted));
    const auto tip = instrumentTooltip (instrumentName, valid && processor.instrumentLayer[(size_t) stem].load());
    // Setting the same tooltip again would restart a showing tip thirty times a second.
    if (instButton.getTooltip() != tip)
        instButton.setTooltip (tip);

    // An instrument just loaded plays the stem's notes, transcribed on a worker when it had none:
    // once they are there, a stem without any says so rather than leave the instrument silent.
    if (instrumentAwaitsNotes && (instrumentName.isEmpty() || processor.hasNotes[(size_t) stem].load()))
    {
        // Cleared once the instrument is gone or the notes have arrived, so the no-notes toast is
        // set at most once per load.
        instrumentAwaitsNotes = false;
        if (instrumentName.isNotEmpty() && stemHasNoNotes())
            processor.toastText = instmenu::withoutNotesText (stemNames[(size_t) stem]);
    }

    // A stem counts as empty only once a track exists, so before that every strip looks full.
    // Alpha and repaint change only when the state flips.
    const bool empty = processor.hasTrack.load() && (state == nullptr || ! state->hasAudio.load());
    if (empty != noContent)
    {
        noContent = empty;
        setAlpha (empty ? emptyOpacity : 1.0f);
        repaint();
    }

    const bool rendering = valid && processor.isStemRendering (stem);
    if (rendering != showingRender)
    {
        showingRender = rendering;
        // Only the STEM label row, out to the meter's right edge, is repainted for the note.
        repaint (juce::Rectangle<int> (0, getHeight() / 2 - stemLabelAbove, meterArea.getRight(), stemLabelHeight));
    }

    // The meter's target drops to zero when playback stops or the stem is empty. nextShownLevel
    // moves the shown level toward the target, and only a change in lit segments repaints.
    const float target = processor.playing.load() && ! noContent && state != nullptr ? state->level.load() : 0.0f;
    const int litBefore = litMeterSegments (shownLevel);
    shownLevel = nextShownLevel (shownLevel, target);
    // The meter is drawn from its lit segments alone: a level that lights no other segment costs no paint.
    const int lit = litMeterSegments (shownLevel);
    if (lit != litBefore)
        repaint (meterArea.getIntersection (getLocalBounds()));
    return lit > 0;
}

//==================================================================================================
void StemStrip::toggleSolo()
{
    // Solo and mute both reset playStem to -1 before flipping their flag. Lock and half-time leave
    // it as it is.
    processor.playStem = -1;
    if (stemValid())
        processor.stems[(size_t) stem].solo = ! processor.stems[(size_t) stem].solo.load();
    refresh();
}

void StemStrip::toggleMute()
{
    processor.playStem = -1;
    if (stemValid())
        processor.stems[(size_t) stem].mute = ! processor.stems[(size_t) stem].mute.load();
    refresh();
}

void StemStrip::toggleLock()
{
    if (stemValid())
        processor.stems[(size_t) stem].locked = ! processor.stems[(size_t) stem].locked.load();
    refresh();
}

void StemStrip::toggleHalfTime()
{
    if (stemValid())
    {
        processor.stems[(size_t) stem].halfTime = ! processor.stems[(size_t) stem].halfTime.load();
        // Half-time changes what the stem renders to, so a new render is requested.
        processor.requestStemRender (stem);
    }
    refresh();
}

void StemStrip::pitchChanged()
{
    // During a drag, wheel step or reset, the value only moves the readout. A change arriving
    // outside any gesture is committed at once.
    if (pitchGesture || pitchKnob.isMouseButtonDown())
    {
        repaint(); // the readout follows the knob; the stem waits for the gesture's end
        return;
    }
    commitPitch();
    repaint();
}

void StemStrip::pitchGestureEnded()
{
    // The flag is cleared before the commit, so refresh may again pull the stored pitch into the
    // knob.
    pitchGesture = false;
    commitPitch();
    repaint();
}

void StemStrip::commitPitch()
{
    if (! stemValid())
        return;
    // Clamped to -12..12 and cast to int, so an out-of-range knob value never stores more than a
    // twelve-semitone transpose.
    const int value = juce::jlimit (-pitchRange, pitchRange, (int) pitchKnob.getValue());
    auto& pitch = processor.stems[(size_t) stem].pitch;
    // A gesture that ends where it began (a click on the knob) changes nothing to render.
    if (pitch.load() == value)
        return;
    pitch = value;
    processor.requestStemRender (stem);
}

//==================================================================================================
void StemStrip::showFxPanel()
{
    // Any open call-out is removed first, so each strip has at most one.
    dismissFxPanel();
    auto panel = std::make_unique<FxPanel> (processor, stem, this);
    juce::Component::SafePointer<StemStrip> safe (this);
    // The EQ callback holds a SafePointer, so a call arriving after the strip is gone does
    // nothing.
    panel->setOpenEq ([safe]
    {
        if (safe != nullptr)
            safe->openEqEditor();
    });
    // Placed from fxButton's screen bounds because the call-out lives on the desktop rather than
    // inside the strip.
    fxCallOut = new FxCallOut (std::move (panel), fxButton.getScreenBounds());
}

void StemStrip::dismissFxPanel()
{
    // The call-out lives on the desktop, not inside this strip; it deletes itself when the user
    // dismisses it, and goes with the strip at once otherwise.
    delete fxCallOut.getComponent();
    fxCallOut = nullptr;
}

//==================================================================================================
std::unique_ptr<juce::DocumentWindow>& StemStrip::slot (WindowSlot which)
{
    // Any slot other than instrument or pianoRoll maps to the EQ window.
    return which == WindowSlot::instrument ? instrumentWindow : which == WindowSlot::pianoRoll ? pianoRollWindow : eqWindow;
}

juce::DocumentWindow* StemStrip::windowIn (WindowSlot which)
{
    return slot (which).get();
}

bool StemStrip::raiseWindow (WindowSlot which)
{
    auto* window = slot (which).get();
    if (window == nullptr)
        return false;
    // Brings an existing window forward. The return is false when the slot is empty.
    window->toFront (true);
    return true;
}

void StemStrip::closeWindow (WindowSlot which)
{
    // Resetting the owning pointer destroys the window.
    slot (which).reset();
}

PluginHostWindow& StemStrip::openWindow (WindowSlot which, const juce::String& title)
{
    auto& held = slot (which);
    // A window already in the slot is destroyed before the new one is made, so a slot never holds
    // two.
    held.reset();
    auto window = std::make_unique<PluginHostWindow> (title);
    // The reference is taken before the move, since the unique_ptr is empty afterwards. The window
    // itself stays where it was made.
    auto& result = *window;
    // The strip owns the window, so it is alive whenever the window's close button can be pressed.
    window->onClose = [this, which] { slot (which).reset(); };
    held = std::move (window);
    return result;
}
} // namespace zvl
