#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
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

/** The question asked before something the user has not saved is dropped: the platform's
    OK/Cancel box with the question icon, belonging to `window` (may be null). `answered` gets true
    for OK, false for Cancel, once the user has chosen; it runs however long the window lasts, so
    it holds its own safe pointers. */
void askBeforeDropping (const juce::String& title, const juce::String& question, juce::Component* window,
                        std::function<void (bool agreed)> answered);
} // namespace zvl
