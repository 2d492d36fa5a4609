/*
 * Builds and drives the Output page: the full-mix card with its transport, timeline and drag chip,
 * the analysis card, one shared card that shows either stem-separation progress or the remix
 * controls, and the stem strips. The constructor wires each control to the processor's atomics and
 * methods. resized takes every rectangle from layoutPage and layoutRemix, and paint draws from
 * those cached rectangles. On each editor tick the page polls the processor, refreshes the strips
 * and steps the separation card, and keepMixReady starts a background render of the full mix once
 * its signature has held for kMixSettleMs. The drag chip and Export both take that render; exports
 * chosen while it is still being prepared wait in pendingExports until mixReady writes them.
 */
#include "OutputPage.h"

#include "ExportFile.h"
#include "RenderReuse.h"
#include "StemStrip.h"

#include <app/PluginProcessor.h>
#include <cloud/BackendClient.h>
#include <engine/TempRender.h>
#include <ui/FileDialogs.h>
#include <ui/Fonts.h>
#include <ui/Palette.h>

#include <utility>

namespace zvl
{
namespace
{
using namespace outputpage;

static constexpr float kCardRadius = 12.0f;
static constexpr float kCaptionKerning = 0.16f;
static constexpr int kCardPadX = 18, kCardPadY = 12, kCardPadYTall = 16;
// The timeline is repainted with these margins so that the playhead's marks and the bar tag, which
// sits above the bar, are redrawn with it.
static constexpr int kTimelineRepaintX = 36, kTimelineRepaintY = 18;
static constexpr int kCardRepaintMargin = 2;
// How long the mix must stay unchanged before it is rendered in the background.
static constexpr juce::uint32 kMixSettleMs = 400;
// Below this height the stem and remix cards are not painted at all.
static constexpr int kMinCardHeight = 60;
static constexpr int kAnalysisRowHeight = 28, kAnalysisCaptionWidth = 100;
// Master gain runs from silence to 1.5 in steps of 0.01; a double-click on the slider returns it
// to 1.0.
static constexpr double kMaxMasterGain = 1.5, kMasterStep = 0.01;

static constexpr juce::uint32 kTrackColour = palette::surface;
static constexpr juce::uint32 kMinorTick = 0x402A2F39, kMajorTick = 0x8C2A2F39;
static constexpr juce::uint32 kProgressPlaying = 0x52E6C069, kProgressStopped = 0x2EE6C069;
static constexpr juce::uint32 kPlayheadStopped = 0xB2E6C069;
static constexpr juce::uint32 kBarLabelPlaying = 0xF2E6C069, kBarLabelStopped = 0x99E6C069;
static constexpr juce::uint32 kRowSeparator = 0x802A2F39;
static constexpr juce::uint32 kSeparationTrack = 0xFF191B1E;
static constexpr juce::uint32 kRemixBoxBackground = 0xFF17191C;

// Renders of our own left in the temporary folder by earlier runs are dropped after this long.
static const juce::RelativeTime kStaleRenderAge = juce::RelativeTime::days (1);

// This text is both drawn and measured. paintBarLabel must know where it ends so that the bar tag
// keeps clear of it.
static constexpr const char* kMixSubtitle = "Play the mix, drag the WAV straight into your DAW, or export.";
static constexpr float kBarTagMaxWidth = 68.0f, kBarTagPadding = 8.0f;

// Shared by paint and paintBarLabel, so the subtitle is measured in the same font that draws it.
juce::Font subtitleFont()
{
    return uiFont (11.0f, false);
}

juce::Font captionFont()
{
    return uiFont (10.5f, true).withExtraKerningFactor (kCaptionKerning);
}

void drawLine (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::uint32 colour,
               juce::Rectangle<int> area, juce::Justification justification)
{
    drawSymbolText (g, text, font, juce::Colour (colour), area, justification, false);
}

void colourButton (juce::TextButton& b, juce::uint32 fill, juce::uint32 text)
{
    b.setColour (juce::TextButton::buttonColourId, juce::Colour (fill));
    b.setColour (juce::TextButton::textColourOffId, juce::Colour (text));
}
} // namespace

// Asks songMissingText whether the press may go ahead. A song counts only when the processor has a
// track at least one sample long. Returns true, after leaving the notice, when the press must
// stop.
bool tellSongMissing (ZarvelAudioProcessor& processor, SongPress press)
{
    const auto hasSong = processor.hasTrack.load() && processor.songLength.load() >= 1;
    const auto missing = songMissingText (press, hasSong, processor.stemsReady.load());
    if (missing.isEmpty())
        return false;
    // Shown in the editor's notice pill on its next tick, as the other notices are.
    processor.toastText = missing;
    return true;
}

// Each chip shows the label; the prompt is what goes into the remix box and on to startRemix.
const OutputPage::Preset OutputPage::presets[9] = {
    { "Darker melody", "Make the melody darker" },
    { "Stronger bass", "Add a stronger bassline" },
    { "More bounce", "More West Coast bounce" },
    { "Simpler piano", "Simpler piano chords" },
    { "Jazz harmony", "Add jazz harmony" },
    { "Live instruments", "More live instruments" },
    { "Bigger hook", "Bigger hook" },
    { "Simpler drums", "Less busy drums" },
    { "Cinematic", "Make it sound more cinematic" },
};

// Captions are indexed in step with the values array built in paintAnalysis, so the two orders
// must match.
const char* const OutputPage::analysisRows[10] = { "Tempo", "Key", "Scale", "Groove", "Mood", "Chord Type",
                                                   "Human Input", "Swing", "Energy", "Complexity" };

OutputPage::OutputPage (ZarvelAudioProcessor& p) : processor (p), mixState (kMixSettleMs)
{
    removeStaleRenders (privateTempFolder(), juce::Time::getCurrentTime() - kStaleRenderAge);

    playButton.setButtonText (playButtonText (false));
    colourButton (playButton, palette::accent, palette::background);
    playButton.onClick = [this] { playClicked(); };
    addAndMakeVisible (playButton);

    muteButton.setButtonText ("M");
    colourButton (muteButton, palette::surface, palette::muted);
    muteButton.onClick = [this] { muteClicked(); };
    addAndMakeVisible (muteButton);

    masterSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    masterSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    masterSlider.setRange (0.0, kMaxMasterGain, kMasterStep);
    // Takes the processor's gain without notification, so building the page does not write the
    // value straight back.
    masterSlider.setValue (processor.masterGain.load(), juce::dontSendNotification);
    masterSlider.setDoubleClickReturnValue (true, 1.0);
    // Each user move writes the gain into the processor; tick copies it back the other way without
    // notifying.
    masterSlider.onValueChange = [this] { processor.masterGain = (float) masterSlider.getValue(); };
    addAndMakeVisible (masterSlider);

    exportButton.setButtonText ("Export");
    colourButton (exportButton, palette::surface, palette::gold);
    exportButton.setTooltip ("Export the full instrumental to a WAV file.");
    exportButton.onClick = [this] { exportFull(); };
    addAndMakeVisible (exportButton);

    mixChip.label = "FULL WAV";
    // The chip asks for its file only when dragged, and gets the render that matches the mix as it
    // is at that moment.
    mixChip.provider = [this] { return fullMixForDrag(); };
    mixRender.onReady = [this] { mixReady(); };
    addAndMakeVisible (mixChip);

    // The strips' places; each strip is put in by setStrip.
    for (int i = 0; i < numStrips; ++i)
        strips.add (nullptr);
    // setStrip calls resized, so each strip is placed as soon as it is added.
    for (int stem = 0; stem < numStrips; ++stem)
        setStrip (stem, std::make_unique<StemStrip> (processor, stem));

    remixBox.setMultiLine (true, true);
    // Return submits through onReturnKey instead of starting a new line.
    remixBox.setReturnKeyStartsNewLine (false);
    remixBox.setPlaceholder (juce::String::fromUTF8 ("Describe a change\xe2\x80\xa6 e.g. warmer keys, harder drums"),
                             juce::Colour (palette::dimText));
    remixBox.setColour (juce::TextEditor::backgroundColourId, juce::Colour (kRemixBoxBackground));
    remixBox.setColour (juce::TextEditor::outlineColourId, juce::Colour (palette::border));
    remixBox.setColour (juce::TextEditor::textColourId, juce::Colour (palette::text));
    remixBox.setFont (uiFont (13.0f, false));
    remixBox.onReturnKey = [this] { submitRemix(); };
    // Added hidden; updateRemixControls shows it only when there is a track and no separation is
    // running or still showing.
    addChildComponent (remixBox);

    remixButton.setButtonText (juce::String::fromUTF8 ("Remix \xe2\x9c\xa8"));
    colourButton (remixButton, palette::accent, palette::background);
    remixButton.setTooltip ("Remix the current track using your instruction");
    remixButton.onClick = [this] { submitRemix(); };
    addChildComponent (remixButton);

    for (const auto& preset : presets)
    {
        // presetChips owns each chip, while presetHolder only parents it inside the scrolling
        // view.
        auto* chip = presetChips.add (new juce::TextButton (preset.label));
        colourButton (*chip, palette::surface, palette::muted);
        chip->setTooltip (preset.prompt);
        // Copied into a String so that each chip's lambda holds its own prompt.
        const juce::String prompt (preset.prompt);
        chip->onClick = [this, prompt] { remixPreset (prompt); };
        presetHolder.addChildComponent (chip);
    }
    // The viewport does not own the holder. Both are members, so the holder lives exactly as long
    // as the page.
    presetView.setViewedComponent (&presetHolder, false);
    presetView.setScrollBarsShown (true, false);
    presetView.setScrollBarThickness (kChipScrollBarWidth);
    addChildComponent (presetView);
}

OutputPage::~OutputPage()
{
    // Teardown runs in order: first the chooser, then the export worker and the mix render, each
    // waiting for any running job, and only then the strips.
    chooser.reset();
    exportWorker.stopAndWait();
    mixRender.cancelAndWait();
    strips.clear();
}

//==================================================================================================
void OutputPage::setStrip (int stem, std::unique_ptr<juce::Component> strip)
{
    // Stems outside 0 to numStrips-1 are ignored; a null strip leaves the place empty.
    if (! juce::isPositiveAndBelow (stem, numStrips))
        return;
    if (strip != nullptr)
        addAndMakeVisible (*strip);
    // The array owns its elements, so set deletes whatever strip held this place before.
    strips.set (stem, strip.release(), true);
    resized();
}

juce::Rectangle<int> OutputPage::stripPlace (int stem) const
{
    // Gives an empty rectangle for a stem with no place, for example before the first layout.
    return juce::isPositiveAndBelow (stem, (int) stripPlaces.size()) ? stripPlaces[(size_t) stem] : juce::Rectangle<int>();
}

void OutputPage::resized()
{
    const auto l = layoutPage (getLocalBounds(), numStrips);
    mixCard = l.mixCard;
    timelineBar = l.timelineBar;
    transport = l.transport;
    analysisCard = l.analysisCard;
    stemCard = l.stemCard;
    // The remix card deliberately takes the stem card's place; paint draws one or the other
    // depending on whether separation is visible.
    remixCard = l.stemCard;
    stripPlaces = l.strips;

    playButton.setBounds (l.playButton);
    muteButton.setBounds (l.muteButton);
    masterSlider.setBounds (l.masterSlider);
    mixChip.setBounds (l.mixChip);
    exportButton.setBounds (l.exportButton);

    for (int i = 0; i < strips.size(); ++i)
        if (auto* strip = strips[i])
            strip->setBounds (stripPlace (i));

    layoutRemixControls();
}

void OutputPage::layoutRemixControls()
{
    const auto l = layoutRemix (remixCard, presetChips.size());
    remixBox.setBounds (l.box);
    remixButton.setBounds (l.button);

    presetView.setBounds (l.chipView);
    // Content height runs from the view's top to the last chip's bottom. With 9 chips in 5 rows of
    // 24 and gaps of 5, that is 5×24 + 4×5 = 140.
    const int contentHeight = l.chips.empty() ? 0 : l.chips.back().getBottom() - l.chipView.getY();
    // When the view scrolls, the holder narrows by the scrollbar's width so that no chip sits
    // under it.
    presetHolder.setSize (l.chipView.getWidth() - (l.scrolls ? kChipScrollBarWidth : 0), contentHeight);
    for (int i = 0; i < presetChips.size(); ++i)
        presetChips[i]->setBounds (l.chips[(size_t) i] - l.chipView.getPosition());
}

//==================================================================================================
bool OutputPage::tick()
{
    const auto text = playButtonText (processor.playing.load());
    // The text is set only when it changes, so an unchanged button is not repainted on every tick.
    if (playButton.getButtonText() != text)
    {
        playButton.setButtonText (text);
        playButton.repaint();
    }

    // Pulls the gain back on each tick without notifying, so a change made elsewhere shows without
    // echoing into the processor.
    masterSlider.setValue (processor.masterGain.load(), juce::dontSendNotification);

    bool moving = processor.playing.load();
    for (auto* strip : strips)
        if (auto* stemStrip = dynamic_cast<StemStrip*> (strip))
            moving = stemStrip->refresh() || moving;

    if (processor.playing.load())
        repaintTimeline();

    // step advances the card's animation by one tick; while it reports a change, only the card's
    // area is repainted.
    if (separation.step (processor.separatingStems.load()))
    {
        repaint (stemCard.expanded (kCardRepaintMargin).getIntersection (getLocalBounds()));
        moving = true;
    }

    updateRemixControls();
    keepMixReady();
    return moving;
}

void OutputPage::updateRemixControls()
{
    // Hidden while separation runs and until the card has faded, since the two share one place.
    const bool shown = processor.hasTrack.load() && ! processor.separatingStems.load() && ! separation.visible;
    const int phase = processor.generationPhase.load();
    // Generation phases 1 to 3 disable the remix button and chips but keep them visible. Enabling
    // also needs the backend to have a song to remix.
    const bool enabled = processor.backend->hasSongToRemix() && ! (phase >= 1 && phase <= 3);

    remixBox.setVisible (shown);
    remixButton.setVisible (shown);
    remixButton.setEnabled (enabled);
    presetView.setVisible (shown);
    for (auto* chip : presetChips)
    {
        chip->setVisible (shown);
        chip->setEnabled (enabled);
    }

    // The card is repainted only when its visibility flips, because paint draws its frame only
    // then.
    if (shown != remixShown)
    {
        remixShown = shown;
        repaint (remixCard.getIntersection (getLocalBounds()));
    }
}

void OutputPage::repaintTimeline()
{
    repaint (timelineBar.expanded (kTimelineRepaintX, kTimelineRepaintY).getIntersection (getLocalBounds()));
}

//==================================================================================================
void OutputPage::playClicked()
{
    // One button toggles the transport: while playing it stops; otherwise it starts only if there
    // is a song and no device notice stands.
    if (processor.playing.load())
    {
        processor.stopTransport();
    }
    else if (processor.songLength.load() < 1)
    {
        tellSongMissing (processor, SongPress::play);
    }
    // While no device plays, the notice that stands says why the transport does not start.
    else if (processor.audioDeviceNotice.isEmpty())
    {
        // -1 plays the full mix; stemPlaysAlone matches only a stem index, so no strip counts as
        // soloed.
        processor.playStem = -1;
        processor.playing = true;
    }
    // Ticks at once, so the button's text follows the new state without waiting for the editor's
    // timer.
    tick();
}

void OutputPage::forgetSong()
{
    for (auto* strip : strips)
        if (auto* stemStrip = dynamic_cast<StemStrip*> (strip))
            stemStrip->closeSongWindows();
    // Through setText, which also updates the box's text value; a clear() leaves that value
    // stale, and it puts the old words back.
    remixBox.setText ({}, false);
    {
        // remixPrompt is guarded by analysisLock, the same lock paintAnalysis takes to copy the
        // analysis.
        const juce::ScopedLock lock (processor.analysisLock);
        processor.remixPrompt.clear();
    }
}

void OutputPage::muteClicked()
{
    // Flips the atomic, then recolours the button from the new value: red with background text
    // when muted.
    const bool muted = ! processor.masterMuted.load();
    processor.masterMuted = muted;
    colourButton (muteButton, muted ? palette::red : palette::surface, muted ? palette::background : palette::muted);
    muteButton.repaint();
}

void OutputPage::mouseDown (const juce::MouseEvent& e)
{
    // Only a press within the hit area seeks; that area reaches a few pixels above and below the
    // bar.
    if (processor.hasTrack.load() && seekHitArea (timelineBar).contains (e.getPosition()))
        seekTo ((float) e.x);
}

void OutputPage::mouseDrag (const juce::MouseEvent& e)
{
    // A drag seeks only if the press began in the hit area. The pointer may then leave the bar,
    // and seekPosition clamps its x.
    if (processor.hasTrack.load() && seekHitArea (timelineBar).contains (e.getMouseDownPosition()))
        seekTo ((float) e.x);
}

void OutputPage::seekTo (float mouseX)
{
    // seekPosition returns -1 when there is no song or the bar has no width, and then nothing is
    // seeked or repainted.
    const int position = seekPosition (mouseX, timelineBar, processor.songLength.load());
    if (position < 0)
        return;
    processor.seekTo (position);
    repaintTimeline();
}

//==================================================================================================
void OutputPage::submitRemix()
{
    const auto text = remixBox.getText();
    // Blank or whitespace-only text is not sent; the box gets focus instead.
    if (text.trim().isEmpty())
    {
        remixBox.grabKeyboardFocus();
        return;
    }
    // The untrimmed text is what goes to the processor.
    processor.startRemix (text);
}

void OutputPage::remixPreset (const juce::String& prompt)
{
    // Puts the prompt in the box, so the user sees what was sent.
    remixBox.setText (prompt, false);
    processor.startRemix (prompt);
}

//==================================================================================================
PreparedRender::Render OutputPage::mixRenderJob() const
{
    // The worker names the file from the blueprint as it is now, not as the form edits it meanwhile.
    return [&p = processor, blueprint = processor.spec] (const std::atomic<bool>& stopping, juce::String& whyNone)
    {
        // The job hands SpecScope the blueprint it captured, then writes the master WAV with the
        // stop flag and the reason slot it was given.
        const ZarvelAudioProcessor::SpecScope scope (blueprint);
        return p.writeMasterWavTemp (&stopping, &whyNone);
    };
}

void OutputPage::keepMixReady()
{
    // While stems are still arriving every one of them changes the mix; the render waits for the last.
    if (! processor.hasTrack.load() || processor.songLength.load() < 1 || processor.separatingStems.load())
    {
        // Without a song, the chip shows "preparing" only while an earlier render still runs.
        mixChip.setPreparing (mixRender.isPreparing());
        return;
    }
    const auto state = fullMixSignature (processor);
    // A render starts only once this signature has held for the settle time; prepare receives the
    // signature so that a finished file can be matched to the mix it came from.
    if (mixState.settled (state, juce::Time::getMillisecondCounter()))
        mixRender.prepare (state, mixRenderJob());
    // The chip shows "preparing" whenever no ready render matches the current signature, including
    // while the mix is still settling.
    mixChip.setPreparing (! mixRender.isReadyFor (state));
}

juce::File OutputPage::fullMixForDrag()
{
    // Asks for the file matching the current signature and passes a job, in case a render has to
    // run. The chip state is then read back from whether one is running.
    const auto file = mixRender.take (fullMixSignature (processor), mixRenderJob());
    mixChip.setPreparing (mixRender.isPreparing());
    return file;
}

void OutputPage::mixReady()
{
    mixChip.setPreparing (mixRender.isPreparing());
    mixChip.fileReady();
    // Exports chosen while the render ran are written now.
    writePendingExports();
}

void OutputPage::exportFull()
{
    // A dialog for a file that could not be written would only let the user down after the choice.
    if (tellSongMissing (processor, SongPress::exportMix))
        return;
    // Proposes a .wav named by renderBaseName, inside the export start folder.
    const auto proposed = exportStartFolder().getChildFile (processor.renderBaseName ("Instrumental") + ".wav");
    // Kept in a member so the dialog outlives this call until its asynchronous answer.
    chooser = makeFileChooser ("Export full instrumental", proposed, "*.wav");

    // The answer may arrive after the page is gone; the SafePointer then turns the callback into a
    // no-op.
    juce::Component::SafePointer<OutputPage> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->exportFullChosen (fc.getResult());
                          });
}

void OutputPage::exportFullChosen (const juce::File& chosen)
{
    juce::Component::SafePointer<OutputPage> safe (this);
    // settleExportTarget decides the final file from the choice and the ".wav" extension and calls
    // back with it, guarded like the dialog's callback.
    settleExportTarget (*this, chosen, ".wav", [safe] (const juce::File& target)
    {
        if (safe != nullptr)
            safe->exportMixTo (target);
    });
}

void OutputPage::exportMixTo (const juce::File& target)
{
    // Queues the target and tries at once; if the render is still preparing, the target stays
    // queued.
    pendingExports.add (target);
    writePendingExports();
}

void OutputPage::writePendingExports()
{
    if (pendingExports.isEmpty())
        return;
    juce::String whyNone;
    // Takes the render for the current signature and collects the reason when there is none; this
    // can start a render.
    const auto rendered = mixRender.take (fullMixSignature (processor), mixRenderJob(), &whyNone);
    mixChip.setPreparing (mixRender.isPreparing());
    if (mixRender.isPreparing())
        return; // mixReady comes back here

    // The ready render stays where it is for the chip; only copies go to the chosen places.
    for (const auto& target : std::exchange (pendingExports, {}))
        writeExportInBackground (exportWorker, *this, target,
                                 [rendered, whyNone] (const std::atomic<bool>&, juce::String& why)
                                 {
                                     why = whyNone;
                                     return rendered;
                                 },
                                 true);
}

//==================================================================================================
void OutputPage::paint (juce::Graphics& g)
{
    drawCanvas (g, getLocalBounds());
    // Without a track, only the canvas is drawn.
    if (! processor.hasTrack.load())
        return;

    drawCard (g, mixCard.toFloat(), kCardRadius, juce::Colour (palette::cardBody));
    // Three title lines stack down from the card's padded top, 14, 24 and 16 pixels high.
    auto titles = mixCard.reduced (kCardPadX, kCardPadY);
    drawLine (g, "FULL INSTRUMENTAL", captionFont(), palette::muted, titles.removeFromTop (14), juce::Justification::centredLeft);
    drawLine (g, "Stereo mixdown", uiFont (18.0f, true), palette::text, titles.removeFromTop (24), juce::Justification::centredLeft);
    drawLine (g, kMixSubtitle, subtitleFont(), palette::dimText, titles.removeFromTop (16), juce::Justification::centredLeft);

    paintTimeline (g);
    paintAnalysis (g);

    // The stem card's place shows separation progress while that card is visible, and the remix
    // card otherwise.
    if (separation.visible)
        paintStemProgress (g);
    else
        paintRemixCard (g);
}

double OutputPage::currentBarSamples() const
{
    const double rate = processor.sampleRate.load();
    // For example, at 48000 Hz and 120 BPM a bar is 48000 × (60/120 × 4) = 96000 samples.
    return rate > 0.0 ? samplesPerBar (rate, processor.spec.bpm) : 0.0;
}

void OutputPage::paintTimeline (juce::Graphics& g)
{
    const int length = processor.songLength.load();
    if (length < 1)
        return;

    const auto bar = timelineBar.toFloat();
    const bool isPlaying = processor.playing.load();
    g.setColour (juce::Colour (kTrackColour));
    g.fillRoundedRectangle (bar, 3.0f);

    const double barSamples = currentBarSamples();
    for (const auto& tick : timelineTicks (length, barSamples, bar.getX(), bar.getWidth()))
    {
        g.setColour (juce::Colour (tick.bright ? kMajorTick : kMinorTick));
        g.fillRect (juce::Rectangle<float> (tick.x, bar.getY(), 1.0f, bar.getHeight()));
    }

    const int position = processor.playPosition.load();
    const float f = progressFraction (position, length);
    g.setColour (juce::Colour (isPlaying ? kProgressPlaying : kProgressStopped));
    // The fill is at least 3 pixels wide, its corner radius, so it still shows at the very start.
    g.fillRoundedRectangle (bar.withWidth (juce::jmax (f * bar.getWidth(), 3.0f)), 3.0f);

    // The playhead uses the same fraction as the fill, so the two meet. For example, 25% of a
    // 400-pixel bar is 100 pixels in.
    const float px = bar.getX() + f * bar.getWidth();
    g.setColour (juce::Colour (isPlaying ? palette::gold : kPlayheadStopped));
    // A 2-pixel line that reaches 2 pixels beyond the bar on each side, then an 8-pixel dot on the
    // bar's centre line.
    g.fillRect (juce::Rectangle<float> (px - 1.0f, bar.getY() - 2.0f, 2.0f, bar.getHeight() + 4.0f));
    g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre ({ px, bar.getCentreY() }));
}

void OutputPage::paintOverChildren (juce::Graphics& g)
{
    if (processor.hasTrack.load())
        paintBarLabel (g);
}

void OutputPage::paintBarLabel (juce::Graphics& g)
{
    // Painted over the children, so that no control can hide it; its place keeps it off them.
    const int length = processor.songLength.load();
    if (length < 1)
        return;

    const double barSamples = currentBarSamples();
    const int position = processor.playPosition.load();
    const bool isPlaying = processor.playing.load();
    const auto bar = timelineBar.toFloat();
    const float px = bar.getX() + progressFraction (position, length) * bar.getWidth();

    // Empty when there is no rate yet, in which case no tag is drawn.
    const auto label = barLabel (position, barSamples);
    if (label.isNotEmpty())
    {
        const auto font = uiFont (10.5f, true);
        // The width is the text plus padding, capped at kBarTagMaxWidth.
        const auto tagWidth = juce::jmin (kBarTagMaxWidth, font.getStringWidthFloat (label) + kBarTagPadding);
        // The tag shares its line with the card's subtitle and the transport controls' lower edge.
        const float subtitleRight = (float) (mixCard.getX() + kCardPadX) + subtitleFont().getStringWidthFloat (kMixSubtitle);
        const auto tag = barTagArea (px, timelineBar, tagWidth, subtitleRight, transport);
        // The tag is backed with the card's colour so ticks and controls behind it do not show
        // through.
        g.setColour (juce::Colour (palette::cardBody));
        g.fillRoundedRectangle (tag, 3.0f);
        drawLine (g, label, font, isPlaying ? kBarLabelPlaying : kBarLabelStopped, tag.getSmallestIntegerContainer(),
                  juce::Justification::centred);
    }
}

void OutputPage::paintAnalysis (juce::Graphics& g)
{
    drawCard (g, analysisCard.toFloat(), kCardRadius, juce::Colour (palette::cardBody));
    auto inner = analysisCard.reduced (kCardPadX, kCardPadYTall);
    drawLine (g, "PRODUCER ANALYSIS", captionFont(), palette::muted, inner.removeFromTop (16), juce::Justification::centredLeft);
    inner.removeFromTop (8);

    // The analysis is copied under the lock and drawn from the copy, so the lock is not held while
    // painting.
    ProducerAnalysis a;
    {
        const juce::ScopedLock lock (processor.analysisLock);
        a = processor.analysis;
    }
    // Same order as analysisRows; numeric fields get their unit.
    const juce::String values[] = { juce::String (a.bpm) + " BPM", a.key, a.scale, a.groove, a.mood, a.chordType,
                                    juce::String (a.humanInput) + "%", juce::String (a.swing) + "%",
                                    juce::String (a.energy) + "%", a.complexity };

    for (size_t i = 0; i < std::size (analysisRows); ++i)
    {
        auto row = inner.removeFromTop (kAnalysisRowHeight);
        // The caption takes up to 100 pixels, and the value is right-aligned in the rest of the
        // row.
        auto caption = row.withWidth (juce::jmin (row.getWidth(), kAnalysisCaptionWidth));
        drawLine (g, analysisRows[i], uiFont (12.5f, false), palette::muted, caption, juce::Justification::centredLeft);
        drawLine (g, values[i], uiFont (12.5f, true), palette::text, row.withTrimmedLeft (caption.getWidth()),
                  juce::Justification::centredRight);
        g.setColour (juce::Colour (kRowSeparator));
        // The separator sits 3 pixels below each row, inside the next row's space.
        g.fillRect (row.getX(), row.getBottom() + 3, row.getWidth(), 1);
    }
}

void OutputPage::paintStemProgress (juce::Graphics& g)
{
    if (stemCard.getHeight() < kMinCardHeight)
        return;
    // opacity stays 1 until separation ends, then drops to 0 over the card's last second.
    const float opacity = separation.opacity();
    if (opacity <= 0.0f)
        return;

    // Saving the state keeps the transparency layer and the gradient fill from reaching later
    // painting.
    const juce::Graphics::ScopedSaveState state (g);
    // A layer is used only while fading; at full opacity the card draws directly.
    if (opacity < 1.0f)
        g.beginTransparencyLayer (opacity);

    drawCard (g, stemCard.toFloat(), kCardRadius, juce::Colour (palette::cardBody));
    auto inner = stemCard.reduced (kCardPadX, kCardPadYTall);
    drawLine (g, "STEM SEPARATION", captionFont(), palette::muted, inner.removeFromTop (16), juce::Justification::centredLeft);
    inner.removeFromTop (10);

    const bool degraded = processor.degradedStems.load();
    const auto status = separationStatus (separation, degraded);
    drawLine (g, status.text, uiFont (14.0f, true), status.failed ? palette::red : palette::text,
              inner.removeFromTop (22), juce::Justification::centredLeft);
    inner.removeFromTop (10);

    const auto barArea = inner.removeFromTop (14).toFloat();
    g.setColour (juce::Colour (kSeparationTrack));
    g.fillRoundedRectangle (barArea, 7.0f);
    // Once done, a degraded result shows a full bar whose gradient ends in red.
    const float p = separationBarFill (separation, degraded);
    if (p > 0.0f)
    {
        // The fill is at least 14 pixels wide, twice the corner radius, so a small fill stays a
        // rounded pill.
        const auto fill = barArea.withWidth (juce::jmax (p * barArea.getWidth(), 14.0f));
        g.setGradientFill (juce::ColourGradient (juce::Colour (palette::accent), fill.getX(), 0.0f,
                                                 juce::Colour (status.failed ? palette::red : palette::gold),
                                                 fill.getRight(), 0.0f, false));
        g.fillRoundedRectangle (fill, 7.0f);
    }
    inner.removeFromTop (8);
    // For example, a fill of 0.456 shows "46%".
    drawLine (g, juce::String (juce::roundToInt (p * 100.0f)) + "%", uiFont (12.0f, true), palette::muted,
              inner.removeFromTop (16), juce::Justification::centredRight);

    if (opacity < 1.0f)
        g.endTransparencyLayer();
}

void OutputPage::paintRemixCard (juce::Graphics& g)
{
    if (! processor.hasTrack.load() || processor.separatingStems.load() || remixCard.getHeight() < kMinCardHeight)
        return;
    drawCard (g, remixCard.toFloat(), kCardRadius, juce::Colour (palette::cardBody));
    // The title box is inset 16 and 13 pixels and capped at 130 by 16; on a tiny card it shrinks
    // to zero rather than going negative.
    const juce::Rectangle<int> title (remixCard.getX() + 16, remixCard.getY() + 13,
                                      juce::jmin (juce::jmax (remixCard.getWidth() - 32, 0), 130),
                                      juce::jmin (juce::jmax (remixCard.getHeight() - 26, 0), 16));
    drawLine (g, "GUIDED MODE", uiFont (11.0f, true).withExtraKerningFactor (kCaptionKerning), palette::text, title,
              juce::Justification::centredLeft);
}
} // namespace zvl
