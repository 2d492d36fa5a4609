#pragma once

// The road's exports: the full mix as WAV through the Output page's Export button, the edited
// stem as WAV and as MIDI through its strip's export menu, each typed into the save dialog as a
// user would, and the "FULL WAV" chip dragged into a window of the test's own. The checks read
// the files back with programs of their own: soxi and sox for the audio, mido for the notes.
//
//     const vesk::road::ExportFiles files (vesk::test::freshDir ("road-exports"));
//     script.addArray (vesk::road::exportSteps (files, vesk::road::dropTargetProgram()));
//     ... drive the application ...
//     vesk::road::expectExports (capture, files, note, bpm, songSeconds, stemSeconds);
//
// The dialogs are the framework's own (the driver hides desktop dialog programs from the
// application), so their layout is known here.
#include "../AppDriving.h"
#include "../Snapshots.h"
#include "RoadPlan.h"
#include "TestSupport.h"

#include <engine/StemState.h>
#include <ui/Palette.h>
#include <ui/output/OutputPageLayout.h>
#include <ui/output/StemStripLayout.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace vesk::road
{
/** Where the exports go: files in a folder of the test's own, which does not hold them yet. */
struct ExportFiles
{
    juce::File fullMix, stemWav, stemMidi;
    /** The stem MIDI file's name as typed into the dialog: without its extension, which the
        application adds. */
    juce::File stemMidiTyped;

    explicit ExportFiles (const juce::File& folder)
        : fullMix (folder.getChildFile ("road-mix.wav")),
          stemWav (folder.getChildFile ("road-stem.wav")),
          stemMidi (folder.getChildFile ("road-stem-notes.mid")),
          stemMidiTyped (folder.getChildFile ("road-stem-notes"))
    {
    }
};

/** The test's own drop target, a window that accepts files dropped from another application. */
inline juce::File dropTargetProgram()
{
    return juce::File (VESK_BINARY_DIR).getChildFile ("tests/droptarget/vesk_drop_target");
}

/** The name under which the drop target reports what was dropped on it (NAME.txt in the capture). */
inline constexpr const char* droppedReport = "export-dropped";

namespace exporting
{
using vesk::test::at;
using vesk::test::step;

/** The Output page starts under the editor's top bar. */
inline constexpr int barHeight = 72;
inline constexpr int editorWidth = 1280, editorHeight = 800;

inline zvl::outputpage::PageLayout page()
{
    return zvl::outputpage::layoutPage ({ 0, 0, editorWidth, editorHeight - barHeight }, zvl::numStems);
}

inline juce::Point<int> onPage (juce::Point<int> p)
{
    return p + juce::Point<int> (0, barHeight);
}

/** A control of the edited stem's strip, in the editor's coordinates. */
inline juce::Point<int> inEditedStrip (juce::Rectangle<int> control)
{
    const auto strip = page().strips[(size_t) editedStem];
    return onPage (control.getCentre() + strip.getPosition());
}

inline zvl::StripLayout editedStripControls()
{
    const auto strip = page().strips[(size_t) editedStem];
    return zvl::layoutStemStrip (strip.getWidth(), strip.getHeight());
}

/** The framework's save dialog, as it lays itself out at its default size: the file name box
    along its bottom, left of the buttons. */
inline constexpr juce::Point<int> dialogFileNameBox { 300, 436 };

/** A pattern that matches exactly the window title `title`, for the driver's "window". */
inline juce::String exactTitle (const juce::String& title)
{
    juce::String pattern ("^");
    for (auto c : title)
    {
        if (juce::String ("\\^$.|?*+()[]{}").containsChar (c))
            pattern << "\\";
        pattern << juce::String::charToString (c);
    }
    return pattern + "$";
}

/** Waits for the window titled `title` and shoots the screen once it has painted. */
inline void waitForWindow (juce::Array<juce::var>& steps, const juce::String& title, const juce::String& shotName)
{
    steps.add (step ({ { "do", "findwindow" }, { "window", exactTitle (title) }, { "name", shotName }, { "settle", 0.8 } }));
    steps.add (step ({ { "do", "shot" }, { "name", shotName } }));
}

/** What a user does in a file dialog titled `title`, to save or to open: waits for it, types
    the whole path of `typed` into its file name box, confirms, and waits until the dialog has
    gone. */
inline void chooseThroughDialog (juce::Array<juce::var>& steps, const juce::String& title, const juce::String& shotName,
                                 const juce::File& typed)
{
    const auto window = exactTitle (title);
    waitForWindow (steps, title, shotName);
    steps.add (step ({ { "do", "click" }, { "window", window }, { "at", at (dialogFileNameBox) } }));
    steps.add (step ({ { "do", "key" }, { "key", "ctrl+a" } }));
    steps.add (step ({ { "do", "type" }, { "text", typed.getFullPathName() } }));
    // The first Return takes the dialog to the typed folder and leaves the name; the second chooses.
    steps.add (step ({ { "do", "key" }, { "key", "Return" }, { "settle", 0.8 } }));
    steps.add (step ({ { "do", "shot" }, { "name", shotName + "-typed" } }));
    steps.add (step ({ { "do", "key" }, { "key", "Return" } }));
    steps.add (step ({ { "do", "waitgone" }, { "window", window } }));
}

/** What a user does in a save dialog titled `title`, as `chooseThroughDialog`, then waits until
    `arrives` has been written. */
inline void saveThroughDialog (juce::Array<juce::var>& steps, const juce::String& title, const juce::String& shotName,
                               const juce::File& typed, const juce::File& arrives)
{
    chooseThroughDialog (steps, title, shotName, typed);
    steps.add (step ({ { "do", "waitfile" }, { "path", arrives.getFullPathName() } }));
}

/** Where the drop target opens (its top-left corner, and its size) and where the chip is let go:
    over the stem strips' left part, clear of the full-mix panel, so the chip stays in view while
    it is dragged. */
inline constexpr juce::Point<int> dropAt { 200, 400 }, dropCentre { 300, 500 };
/** Held over the drop target, the chip shows that it is dragging: a gold outline and caption,
    which it never shows at rest. */
inline constexpr int goldTolerance = 60, goldWhileDragging = 40, goldAtRest = 10;

inline juce::var rgbOf (juce::uint32 argb)
{
    const juce::Colour c (argb);
    return juce::Array<juce::var> { (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() };
}
inline constexpr int dropSize = 200;

/** The framework names the window of a pop-up menu "menu"; its items lie below its border, one
    row each, and the theme's separators are thinner rows. */
inline constexpr const char* menuWindow = "menu";
inline constexpr int menuBorder = 8, menuItemHeight = 30, menuItemX = 40, menuSeparatorHeight = 11;

/** The item `index` of a menu with `separatorsAbove` separators above it. */
inline juce::Point<int> menuItem (int index, int separatorsAbove = 0)
{
    return { menuItemX, menuBorder + menuItemHeight * index + menuSeparatorHeight * separatorsAbove + menuItemHeight / 2 };
}

/** The items of a stem's export menu, in its order; a separator comes before Replace audio. */
enum StemExportItem { exportWavItem, exportMidiItem, replaceAudioItem };

/** Opens the edited stem's export menu and picks its item `item`. */
inline void pickFromStemExportMenu (juce::Array<juce::var>& steps, StemExportItem item, const juce::String& shotName)
{
    steps.add (step ({ { "do", "click" }, { "at", at (inEditedStrip (editedStripControls().exportButton)) } }));
    waitForWindow (steps, menuWindow, shotName);
    steps.add (step ({ { "do", "click" }, { "window", exactTitle (menuWindow) },
                       { "at", at (menuItem (item, item == replaceAudioItem ? 1 : 0)) } }));
}
} // namespace exporting

/** The steps of the exports and the drag.
    The application must be on the Output page with the stems separated and their separation card
    gone (the remix card showing), no menu, call-out, dialog or pop-up window (piano roll, EQ,
    instrument) open, and nothing covering the full-mix panel or the edited stem's strip. The
    drop target opens over the stem strips' left part (editor x 200 to 400, y 400 to 600) and
    closes when the drop arrives. The files of `files` must not exist yet; `dropTarget` is the
    test's drop-target program. Playback may run or not. The steps leave the page as they found
    it, with the exported files and the report of the drop (`droppedReport`) in the capture. */
inline juce::Array<juce::var> exportSteps (const ExportFiles& files, const juce::File& dropTarget)
{
    using namespace exporting;
    const auto layout = page();
    const juce::String stemName (zvl::stemNames[(size_t) editedStem]);

    juce::Array<juce::var> steps;
    steps.add (step ({ { "do", "shot" }, { "name", "export-page" } }));

    steps.add (step ({ { "do", "click" }, { "at", at (onPage (layout.exportButton.getCentre())) } }));
    saveThroughDialog (steps, "Export full instrumental", "export-mix-dialog", files.fullMix, files.fullMix);

    pickFromStemExportMenu (steps, exportWavItem, "export-stem-menu");
    saveThroughDialog (steps, "Export " + stemName + " (WAV)", "export-stem-dialog", files.stemWav, files.stemWav);

    pickFromStemExportMenu (steps, exportMidiItem, "export-midi-menu");
    saveThroughDialog (steps, "Export " + stemName + " (MIDI)", "export-midi-dialog", files.stemMidiTyped, files.stemMidi);

    steps.add (step ({ { "do", "droptarget" }, { "program", dropTarget.getFullPathName() }, { "at", at (dropAt) },
                       { "size", dropSize }, { "name", droppedReport } }));
    // The picture while held is kept once the chip shows that it drags, as checked below.
    const auto chip = layout.mixChip.translated (0, barHeight);
    const auto held = step ({ { "at", at (chip.getPosition()) }, { "size", juce::Array<juce::var> { chip.getWidth(), chip.getHeight() } },
                              { "colour", rgbOf (zvl::palette::gold) }, { "tolerance", goldTolerance }, { "count", goldWhileDragging + 1 } });
    steps.add (step ({ { "do", "drag" }, { "at", at (onPage (layout.mixChip.getCentre())) }, { "to", at (dropCentre) },
                       { "heldshot", "export-dragging" }, { "heldcount", held } }));
    steps.add (step ({ { "do", "shot" }, { "name", "export-done" } }));
    return steps;
}

namespace exporting
{
/** The samples of an audio file as sox reads them: interleaved 32-bit integers. */
inline std::vector<juce::int32> samplesOf (const juce::File& audio)
{
    const auto raw = vesk::test::freshDir ("road-raw").getChildFile ("samples.raw");
    if (vesk::test::runCommand ({ "sox", audio.getFullPathName(), "-t", "raw", "-e", "signed-integer", "-b", "32",
                                  raw.getFullPathName() })
        != 0)
        return {};
    juce::MemoryBlock bytes;
    raw.loadFileAsData (bytes);
    std::vector<juce::int32> samples (bytes.getSize() / sizeof (juce::int32));
    if (! samples.empty())
        std::memcpy (samples.data(), bytes.getData(), samples.size() * sizeof (juce::int32));
    return samples;
}

/** What soxi tells about a file (-r rate, -s samples, -c channels), as a number; -1 when it
    cannot read the file. */
inline double soxiNumber (const juce::File& audio, const char* option)
{
    juce::String out;
    if (vesk::test::runCommand ({ "soxi", option, audio.getFullPathName() }, &out) != 0)
        return -1.0;
    return out.trim().getDoubleValue();
}

/** The loudest sample's share of full scale. */
inline double peakOf (const std::vector<juce::int32>& samples)
{
    double peak = 0.0;
    for (auto s : samples)
        peak = std::max (peak, std::abs ((double) s) / 2147483648.0);
    return peak;
}

/** Checks a WAV the application wrote: readable, `seconds` long at `sampleRate`, with
    `channels` channels (0: any) and not silent. */
inline void expectAudio (const juce::File& wav, double seconds, double sampleRate, int channels, const juce::String& what)
{
    // A peak this far below full scale is silence or dither, never one of the generated tones.
    static constexpr double silencePeak = 0.001;
    // The length may differ by rounding in the rate conversion, never by more.
    static constexpr double lengthToleranceSeconds = 0.005;

    SCOPED_TRACE (what.toStdString());
    ASSERT_TRUE (wav.existsAsFile()) << wav.getFullPathName();
    EXPECT_EQ (soxiNumber (wav, "-r"), sampleRate);
    if (channels > 0)
        EXPECT_EQ (soxiNumber (wav, "-c"), (double) channels);
    else
        EXPECT_GE (soxiNumber (wav, "-c"), 1.0);
    EXPECT_NEAR (soxiNumber (wav, "-s"), seconds * sampleRate, lengthToleranceSeconds * sampleRate);
    EXPECT_GT (peakOf (samplesOf (wav)), silencePeak) << "silent";
}

/** A MIDI file as mido reads it: its ticks per beat, its tempos (microseconds per beat) and its
    notes as [start tick, pitch], all as one JSON object. Debian's mido belongs to the system's
    own Python, whatever else the PATH offers. */
inline juce::var midiAsMidoReadsIt (const juce::File& midi)
{
    static constexpr const char* reader = R"(
import json, sys, mido
f = mido.MidiFile(sys.argv[1])
tempos, notes = [], []
for track in f.tracks:
    tick = 0
    for m in track:
        tick += m.time
        if m.type == "set_tempo":
            tempos.append(m.tempo)
        elif m.type == "note_on" and m.velocity > 0:
            notes.append([tick, m.note])
print(json.dumps({"ticksPerBeat": f.ticks_per_beat, "tempos": tempos, "notes": notes}))
)";
    juce::String out;
    if (vesk::test::runCommand ({ "/usr/bin/python3", "-c", reader, midi.getFullPathName() }, &out) != 0)
        return {};
    return juce::JSON::parse (out);
}
} // namespace exporting

/** Checks what `exportSteps` left, from outside the application.
    `note` is a note the edited stem holds, `bpm` the song's tempo, `songSeconds` the full mix's
    length and `stemSeconds` the edited stem's own (its audio, which is as long as the song unless
    another stem was stretched), `sampleRate` the application's audio rate. */
inline void expectExports (const vesk::test::Capture& capture, const ExportFiles& files, AddedNote note, double bpm,
                           double songSeconds, double stemSeconds, double sampleRate = 48000.0)
{
    using namespace exporting;
    static constexpr double microsecondsPerSecond = 1.0e6, secondsPerMinute = 60.0;
    // The note's time survives the file's tick grid, and the tempo its whole microseconds; both
    // are far finer than these.
    static constexpr double beatTolerance = 0.01, bpmTolerance = 0.01;

    // The mix is always stereo; a stem keeps the channels it came with.
    expectAudio (files.fullMix, songSeconds, sampleRate, 2, "the exported full mix");
    expectAudio (files.stemWav, stemSeconds, sampleRate, 0, "the exported stem");

    ASSERT_TRUE (files.stemMidi.existsAsFile()) << "the MIDI file, saved with its extension added";
    EXPECT_FALSE (files.stemMidiTyped.exists()) << "nothing under the name as typed";
    const auto midi = midiAsMidoReadsIt (files.stemMidi);
    ASSERT_TRUE (midi.isObject()) << "mido reads the exported MIDI file";
    const double ticksPerBeat = midi["ticksPerBeat"];
    ASSERT_GT (ticksPerBeat, 0.0);
    const auto* tempos = midi["tempos"].getArray();
    ASSERT_TRUE (tempos != nullptr && tempos->size() == 1) << "one tempo";
    const double tempo = (*tempos)[0];
    EXPECT_NEAR (secondsPerMinute * microsecondsPerSecond / tempo, bpm, bpmTolerance) << "the song's tempo";

    bool found = false;
    juce::StringArray seen;
    for (const auto& n : *midi["notes"].getArray())
    {
        // The note's time in the song's beats, through the file's own grid and tempo.
        const double seconds = (double) n[0] / ticksPerBeat * tempo / microsecondsPerSecond;
        const double beat = seconds * bpm / secondsPerMinute;
        seen.add (juce::String ((int) n[1]) + "@" + juce::String (beat, 3));
        found = found || ((int) n[1] == note.pitch && std::abs (beat - note.startBeat) < beatTolerance);
    }
    EXPECT_TRUE (found) << "note " << note.pitch << " at beat " << note.startBeat << " among "
                        << seen.joinIntoString (" ").toStdString();

    // Held over the drop target, the chip shows that it is dragging (a gold outline and caption,
    // which it never shows at rest) and the target shows that a drag is over it.
    static constexpr juce::uint32 targetHovered = 0xFF006400; // the drop target's dark green
    const auto chip = page().mixChip.translated (0, barHeight) + capture.editor;
    const auto atRest = capture.image ("export-page"), held = capture.image ("export-dragging");
    ASSERT_TRUE (atRest.isValid() && held.isValid());
    EXPECT_LT (vesk::test::countNear (atRest, chip, zvl::palette::gold, goldTolerance), goldAtRest);
    EXPECT_GT (vesk::test::countNear (held, chip, zvl::palette::gold, goldTolerance), goldWhileDragging) << "the chip drags";
    const auto inTarget = dropAt + juce::Point<int> (dropSize / 10, dropSize / 10);
    EXPECT_LE (vesk::test::colourDistance (capture.at (held, inTarget.x, inTarget.y), targetHovered), 30) << "the drag is over the target";

    juce::StringArray dropped;
    dropped.addLines (capture.dir.getChildFile (juce::String (droppedReport) + ".txt").loadFileAsString());
    dropped.removeEmptyStrings();
    ASSERT_EQ (dropped.size(), 1) << "the drop target received one file";
    const juce::File draggedFile (dropped[0]);
    ASSERT_TRUE (draggedFile.existsAsFile()) << dropped[0];
    const auto draggedSamples = samplesOf (draggedFile), exportedSamples = samplesOf (files.fullMix);
    EXPECT_FALSE (draggedSamples.empty());
    EXPECT_TRUE (draggedSamples == exportedSamples) << "the dragged file holds the exported mix's audio ("
                                                    << draggedSamples.size() << " and " << exportedSamples.size() << " samples)";
    EXPECT_EQ (soxiNumber (draggedFile, "-r"), sampleRate);
}
} // namespace vesk::road
