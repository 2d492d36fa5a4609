#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace zvl
{
/** The one way the application makes a file dialog, so that every dialog is the framework's own.
    Asking for the desktop's dialog instead makes the framework look for zenity and kdialog by
    running `which` in child processes, each a fork of the whole application on the message thread
    (hundreds of milliseconds on a long song), and then runs the dialog program itself the same
    way. `patterns` is a wildcard list such as "*.wav"; empty for folders. */
std::unique_ptr<juce::FileChooser> makeFileChooser (const juce::String& title, const juce::File& start,
                                                    const juce::String& patterns);
} // namespace zvl
