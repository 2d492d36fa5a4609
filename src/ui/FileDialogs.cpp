/*
 * Makes every file chooser with the framework's own dialog, and wraps the platform's OK/Cancel box
 * so that callers get a single bool.
 */
#include "FileDialogs.h"

namespace zvl
{
std::unique_ptr<juce::FileChooser> makeFileChooser (const juce::String& title, const juce::File& start,
                                                    const juce::String& patterns)
{
    constexpr bool desktopDialog = false;
    return std::make_unique<juce::FileChooser> (title, start, patterns, desktopDialog);
}

void askBeforeDropping (const juce::String& title, const juce::String& question, juce::Component* window,
                        std::function<void (bool agreed)> answered)
{
    // The callback takes ownership of `answered` by move. The box reports OK as button 1, so
    // Cancel, or any other result, reaches the caller as false.
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, question, "OK", "Cancel", window,
                                        juce::ModalCallbackFunction::create ([answered = std::move (answered)] (int button)
                                        {
                                            constexpr int okButton = 1;
                                            answered (button == okButton);
                                        }));
}
} // namespace zvl
