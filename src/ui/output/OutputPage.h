#pragma once

#include "DragChip.h"
#include "OutputPageLayout.h"
#include "RemixBox.h"
#include "PreparedRender.h"
#include "RenderWorker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ZarvelAudioProcessor;
struct OutputPageTestAccess;

namespace zvl
{
/** Tells the user what `press` on the Output page is missing before it can do anything, in the
    editor's notice; false when nothing is. Message thread. */
bool tellSongMissing (ZarvelAudioProcessor&, outputpage::SongPress press);

/** The Output page: the full-mix panel with transport and timeline, the Producer Analysis card,
    the stem-separation card or the remix card, and the six stem strips. Everything runs on the
    message thread; the editor's timer calls `tick` while the page shows. */
class OutputPage : public juce::Component
{
public:
    explicit OutputPage (ZarvelAudioProcessor&);
    ~OutputPage() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** Brings the page up to date with the processor; the editor calls it every tick while it shows.
        Returns true while something on the page still moves (playback, a meter falling back, the
        stem-separation card), so that the editor keeps its frame rate. */
    bool tick();

    /** The Export button: the save dialog for the full mix. */
    void exportFull();
    /** The save dialog's answer; see settleExportTarget. The mix is written on a worker from the
        render kept ready for the drag chip, once that is ready. */
    void exportFullChosen (const juce::File& chosen);

    /** Paints the stem-separation card; part of `paint`. */
    void paintStemProgress (juce::Graphics&);

    /** The remix: Remix button and Return in the box. */
    void submitRemix();
    /** A preset chip: its prompt goes into the box and starts the remix. */
    void remixPreset (const juce::String& prompt);

    /** Seeks to mouse x on the timeline, when that is possible. */
    void seekTo (float mouseX);

    /** The Play button's handler. */
    void playClicked();
    /** The mute button's handler. */
    void muteClicked();

    /** New Project: closes the windows the old song's stems opened and forgets the remix direction. */
    void forgetSong();

    /** Puts a component into the place of the strip of `stem` (0 to 5); the page owns it, shows it
        and lays it out. */
    void setStrip (int stem, std::unique_ptr<juce::Component> strip);
    /** The place of the strip of `stem` in the current layout. */
    juce::Rectangle<int> stripPlace (int stem) const;

    /** The preset chips' table: label and prompt. */
    struct Preset
    {
        const char* label;
        const char* prompt;
    };
    static const Preset presets[9];
    /** The analysis card's row captions, in order. */
    static const char* const analysisRows[10];

    static constexpr int numStrips = 6;

private:
    friend struct ::OutputPageTestAccess;

    void layoutRemixControls();
    void updateRemixControls();
    void paintTimeline (juce::Graphics&);
    void paintBarLabel (juce::Graphics&);
    /** Samples in one bar at the processor's rate and the blueprint's tempo; 0 without a rate. */
    double currentBarSamples() const;
    void paintAnalysis (juce::Graphics&);
    void paintRemixCard (juce::Graphics&);
    void repaintTimeline();
    juce::File fullMixForDrag();
    /** Starts the full mix's render on the worker when the song changed, so that it is ready for
        the chip and the Export button. */
    void keepMixReady();
    /** The full mix's render arrived: the chip and a waiting export go on. */
    void mixReady();
    void exportMixTo (const juce::File& target);
    void writePendingExports();
    PreparedRender::Render mixRenderJob() const;

    ZarvelAudioProcessor& processor;
    juce::Rectangle<int> remixCard;
    RemixBox remixBox;
    juce::TextButton remixButton;
    juce::OwnedArray<juce::TextButton> presetChips;
    /** The chips scroll in here when the card is too short for them all. */
    juce::Viewport presetView;
    juce::Component presetHolder;
    bool remixShown = false;
    juce::Rectangle<int> stemCard;
    outputpage::SeparationCard separation;
    juce::TextButton playButton;
    juce::TextButton muteButton;
    juce::TextButton exportButton;
    juce::Slider masterSlider;
    DragChip mixChip;
    juce::OwnedArray<juce::Component> strips;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Rectangle<int> analysisCard;
    juce::Rectangle<int> mixCard;
    juce::Rectangle<int> timelineBar;
    juce::Rectangle<int> transport;
    std::vector<juce::Rectangle<int>> stripPlaces;
    SettledState mixState;
    /** Exports that wait for the full mix's render, in the order they were chosen. */
    juce::Array<juce::File> pendingExports;
    // Last, so that they go first: each waits for its running job before the page's parts go.
    RenderWorker exportWorker;
    PreparedRender mixRender { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputPage)
};
} // namespace zvl
