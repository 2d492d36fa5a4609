#include "PluginHostWindow.h"

namespace zvl
{
PluginHostWindow::PluginHostWindow (const juce::String& title)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (true);
    setAlwaysOnTop (true);
}

PluginHostWindow::~PluginHostWindow() = default;

void PluginHostWindow::closeButtonPressed()
{
    // The callback usually deletes this window, so nothing may touch a member after it.
    if (onClose)
        onClose();
}
} // namespace zvl
