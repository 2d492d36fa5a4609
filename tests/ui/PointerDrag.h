#pragma once

#include "TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

/** Drags with the real X pointer (xdotool) onto a second X client of our own that accepts file
    drops over XDND (tests/droptarget), for the drag-out tests. */
namespace vesk::test
{
inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Runs an xdotool command; it only sends input, so the window's events wait for the next pump. */
inline bool xdotool (const juce::StringArray& args)
{
    juce::StringArray command { "xdotool" };
    command.addArray (args);
    juce::String output;
    const int code = runCommand (command, &output);
    if (code != 0)
        ADD_FAILURE() << command.joinIntoString (" ") << ": " << code << " " << output;
    return code == 0;
}

/** Presses at `from`, moves in small steps (so the source sees a drag) to `to`, and releases. */
inline bool dragWithPointer (juce::Point<int> from, juce::Point<int> to)
{
    static constexpr int steps = 20;
    if (! xdotool ({ "mousemove", juce::String (from.x), juce::String (from.y) }))
        return false;
    pump (100);
    if (! xdotool ({ "mousedown", "1" }))
        return false;
    pump (100);
    for (int step = 1; step <= steps; ++step)
    {
        const auto p = from + (to - from) * step / steps;
        if (! xdotool ({ "mousemove", juce::String (p.x), juce::String (p.y) }))
            return false;
        pump (40);
    }
    pump (300);
    return xdotool ({ "mouseup", "1" });
}

/** The drop target program: a window at a fixed place on the display that takes one drop. */
class DropTargetClient
{
public:
    static constexpr int x = 1320, y = 200, size = 200;

    static juce::File binary() { return juce::File (VESK_BINARY_DIR).getChildFile ("tests/droptarget/vesk_drop_target"); }
    /** The target without a toolkit, which keeps the text/uri-list bytes as they came. */
    static juce::File rawBinary() { return juce::File (VESK_BINARY_DIR).getChildFile ("tests/droptarget/vesk_uri_list_target"); }

    explicit DropTargetClient (juce::File programToRun = binary()) : program (std::move (programToRun)) {}

    /** Starts it and waits until its window is up. */
    bool start()
    {
        const auto dir = freshDir ("drop");
        received = dir.getChildFile ("received.txt");
        const auto ready = dir.getChildFile ("ready");
        if (! process.start (juce::StringArray { program.getFullPathName(), "--out", received.getFullPathName(),
                                                 "--ready", ready.getFullPathName(), "--x", juce::String (x), "--y",
                                                 juce::String (y), "--size", juce::String (size), "--timeout", "60" },
                             0))
            return false;
        const bool up = pumpUntil ([&] { return ready.existsAsFile(); }, 20000);
        pump (300);
        return up;
    }

    juce::Point<int> centre() const { return { x + size / 2, y + size / 2 }; }

    /** Waits for the drop (the program ends with it). */
    bool waitForDrop() { return pumpUntil ([&] { return ! process.isRunning(); }, 30000); }

    /** The paths of the one drop received. */
    juce::StringArray droppedPaths() const
    {
        juce::StringArray paths;
        paths.addLines (received.loadFileAsString());
        paths.removeEmptyStrings();
        return paths;
    }

    /** What the raw target received, byte for byte. */
    juce::String receivedText() const { return received.loadFileAsString(); }

private:
    juce::File program;
    juce::File received;
    juce::ChildProcess process;
};
} // namespace vesk::test
