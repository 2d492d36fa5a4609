#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ZarvelAudioProcessor;

namespace zvl
{
/** The sign-in service path for the panel's mode. */
juce::String authPath (bool registerMode);

/** The card that covers the window while nobody is signed in. */
class AuthPanel : public juce::Component
{
public:
    explicit AuthPanel (ZarvelAudioProcessor&);
    ~AuthPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Sets the button texts for the mode and clears the message. */
    void syncMode();
    /** Checks the fields and hands them to the processor's sign-in request. */
    void submit();

    /** Shows the processor's sign-in error when it has changed since the last call, so that the
        panel's own validation text stays readable until a new server error arrives. */
    void showServerError (const juce::String& error);

    /** Forgets every message: the panel shows again clean after a sign-in and a sign-out. */
    void clearMessages();

    ZarvelAudioProcessor& processor;
    juce::TextEditor emailEditor;
    juce::TextEditor passwordEditor;
    juce::TextButton submitButton;
    juce::TextButton modeButton;
    bool registerMode = false;
    juce::String message;
    juce::Rectangle<int> cardBounds;
    juce::Rectangle<int> messageBounds;

private:
    juce::String lastServerError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AuthPanel)
};
} // namespace zvl
