#pragma once

#include "DragChip.h"
#include "InstrumentMenu.h"
#include "OutputPageLayout.h"
#include "PluginHostWindow.h"
#include "PreparedRender.h"
#include "RenderWorker.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ZarvelAudioProcessor;
struct StemStripTestAccess;

namespace zvl
{
class FxCallOut;

/** One stem's row on the Output page: its number, name and level meter, and every per-stem
    control. It keeps no copy of the stem's state: it reads the processor at each `refresh` and
    writes the stem's atomics directly. Edits that change what the stem sounds like ask the
    processor for a background render; the strip shows while one runs. Message thread only. */
class StemStrip : public juce::Component
{
public:
    StemStrip (ZarvelAudioProcessor&, int stem);
    ~StemStrip() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Re-reads the stem's state and brings the controls in line; the page calls it every tick.
        Returns true while the level meter still shows a level (it falls back after playback). */
    bool refresh();

    /** The export menu's result: 1 WAV, 2 MIDI, 3 replace audio, anything else nothing. */
    void exportMenuChosen (int result);
    /** The save dialog, then the export of the stem's audio (or its notes when `midi`). */
    void exportStem (bool midi);
    /** The save dialog's answer; see settleExportTarget. The stem is rendered and written on a worker. */
    void exportStemChosen (const juce::File& chosen, bool midi);
    /** The open dialog, then `replaceWithFile` with its result. */
    void replaceFromFile();
    /** Replaces the stem's audio with a file's: read and converted on a worker, swapped in here.
        Anything but a regular file the audio limits accept changes nothing and says why in a
        message box; no file (a dismissed dialog) does nothing. */
    void replaceWithFile (const juce::File& file);

    /** Opens the insert-effects panel in a call-out next to the FX button. */
    void showFxPanel();

    /** The INST button: the hosted-instrument menu over the button. */
    void showInstrumentMenu();
    /** The piano-roll button: opens the stem's piano roll, or raises the open one. */
    void openPianoRoll();
    /** The EQ row's Edit button: opens the stem's EQ editor, or raises the open one. */
    void openEqEditor();

    int getStem() const noexcept { return stem; }

    //==============================================================================================
    // Window slots. Each holds at most one `PluginHostWindow`; its close button empties the slot
    // and deletes the window, and the strip deletes whatever is open when it goes.
    enum class WindowSlot
    {
        instrument,
        pianoRoll,
        eq
    };

    /** The slot's window, or nullptr. */
    juce::DocumentWindow* windowIn (WindowSlot);
    /** Brings the slot's window to the front with the keyboard focus; false when it is empty. */
    bool raiseWindow (WindowSlot);
    /** Deletes the slot's window, if any. */
    void closeWindow (WindowSlot);
    /** Closes the piano roll and the EQ editor: the song they edit is gone. */
    void closeSongWindows();
    /** Replaces the slot's window by a new, empty one titled `title`, whose close button empties
        the slot. The caller gives it its content, size and visibility. */
    PluginHostWindow& openWindow (WindowSlot, const juce::String& title);

private:
    void playClicked();
    void regenClicked();
    void showExportMenu();
    void toggleSolo();
    void toggleMute();
    void toggleLock();
    void toggleHalfTime();
    void pitchChanged();
    void pitchGestureEnded();
    void commitPitch();
    /** Replaces the stem's source with `audio`, converted to `madeAt`; converts it again on a
        worker first when the device has changed its rate since. */
    void installReplacement (std::shared_ptr<juce::AudioBuffer<float>> audio, bool audible, double madeAt);
    void dismissFxPanel();
    juce::File wavForDrag();
    juce::File midiForDrag();
    /** The stem's WAV or MIDI render, to run on a worker with the blueprint as it is now. */
    PreparedRender::Render stemRenderJob (bool midi) const;
    /** Says why an export the user chose a file for rendered nothing; false when there is no reason
        to tell but a failure. */
    bool explainEmptyExport (bool midi);
    std::unique_ptr<juce::DocumentWindow>& slot (WindowSlot);
    bool stemValid() const;
    bool stemHasNoNotes() const;
    void tellNoNotesToExport();
    /** Says so when the stem has no audio for a WAV export; true when it did. */
    bool tellNoAudioToExport();
    void tellNothingToExport (const juce::String& title, const juce::String& why);
    /** What the presses need to know of the song and of this stem, as it is now. */
    outputpage::StemFacts stemFacts() const;
    /** Whether this stem plays alone: the play button lights then, and only then. */
    bool playsAlone() const;
    /** Says why `press` cannot do its job, in the editor's notice; true when it cannot. */
    bool tellPressRefused (outputpage::StemPress press);
    void tellReplaceRefused (const juce::String& message);
    /** Transcribes the stem on a worker, then tells it has no notes or opens the MIDI export's dialog. */
    void findNotesThenExport();
    /** The save dialog of the export; its answer goes to exportStemChosen. */
    void launchExportChooser (bool midi);

    friend struct ::StemStripTestAccess;

    ZarvelAudioProcessor& processor;
    const int stem;
    juce::TextButton playButton, soloButton { "S" }, muteButton { "M" }, lockButton { "L" }, regenButton, fxButton { "FX" },
        pianoRollButton, instButton { "INST" }, halfTimeButton, exportButton { "Export" };
    juce::Slider volKnob, panKnob, pitchKnob;
    DragChip wavChip, midiChip;
    std::unique_ptr<juce::DocumentWindow> instrumentWindow, pianoRollWindow, eqWindow;
    juce::Rectangle<int> volCaption, panCaption, pitchCaption, meterArea;
    float shownLevel = 0.0f;
    bool noContent = false;
    /** A pitch gesture (drag, wheel step, double-click reset) is under way: its steps only move
        the readout, and its end commits once. */
    bool pitchGesture = false;
    /** The stem was rendering at the last refresh. */
    bool showingRender = false;
    juce::Component::SafePointer<FxCallOut> fxCallOut;
    std::unique_ptr<juce::FileChooser> chooser;
    /** After the window slots: it closes the instrument window when the instrument goes. */
    InstrumentMenu instrumentMenu;
    /** An instrument the user loaded waits for the stem's notes, to say so if there are none. */
    bool instrumentAwaitsNotes = false;
    /** The stem is being transcribed for a MIDI export whose dialog waits for the answer. */
    bool findingNotes = false;
    /** Counts the MIDI chip's drags: each drag renders the notes afresh, as they are then. */
    int midiDrags = 0;
    // Last, so that they go first: each waits for its running job before the strip's parts go.
    RenderWorker exportWorker;
    PreparedRender wavRender { *this }, midiRender { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemStrip)
};
} // namespace zvl
