// The stem strip's floating windows: the hosted instrument's menu, the piano roll and the EQ editor.
#include "StemStrip.h"

#include "EqEditor.h"
#include "PianoRoll.h"

#include <app/PluginProcessor.h>

namespace zvl
{
namespace
{
struct WindowSize
{
    int minWidth, minHeight, maxWidth, maxHeight, width, height;
};
constexpr WindowSize pianoRollSize { 420, 220, 1600, 900, 780, 380 };
constexpr WindowSize eqEditorSize { 480, 320, 1200, 720, 580, 380 };

/** Gives a new window its content, which follows the window's size within the limits, and shows it. */
void showResizable (juce::DocumentWindow& window, juce::Component* content, const WindowSize& size)
{
    window.setContentOwned (content, true);
    window.setResizable (true, false);
    window.setResizeLimits (size.minWidth, size.minHeight, size.maxWidth, size.maxHeight);
    window.centreWithSize (size.width, size.height);
    window.setVisible (true);
    window.toFront (true);
}

juce::String windowTitle (int stem, const juce::String& what)
{
    return "VESK  -  " + juce::String (stemNames[(size_t) juce::jlimit (0, numStems - 1, stem)]) + " " + what;
}
} // namespace

void StemStrip::showInstrumentMenu()
{
    instrumentMenu.show (instButton);
}

void StemStrip::openPianoRoll()
{
    if (! stemValid() || raiseWindow (WindowSlot::pianoRoll))
        return;
    auto& window = openWindow (WindowSlot::pianoRoll, windowTitle (stem, "Piano Roll"));
    auto roll = std::make_unique<PianoRoll> (processor, stem);
    roll->startClock();
    showResizable (window, roll.release(), pianoRollSize);
}

void StemStrip::openEqEditor()
{
    if (! stemValid() || raiseWindow (WindowSlot::eq))
        return;
    auto& window = openWindow (WindowSlot::eq, windowTitle (stem, "EQ"));
    auto editor = std::make_unique<EqEditor> (processor, stem);
    editor->startClock();
    showResizable (window, editor.release(), eqEditorSize);
}

void StemStrip::closeSongWindows()
{
    // Both edit what the song's stem holds; the instrument's window goes with its instrument.
    closeWindow (WindowSlot::pianoRoll);
    closeWindow (WindowSlot::eq);
}
} // namespace zvl
