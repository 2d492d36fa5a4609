#include "PluginHostWindow.h"

#include <ui/LoopWatch.h>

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
// The window's paint takes in what it holds, so the loop watch names the stretch after that.
void PluginHostWindow::paint (juce::Graphics& g)
{
    loopwatch::paintBegan();
    juce::DocumentWindow::paint (g);
}

void PluginHostWindow::paintOverChildren (juce::Graphics& g)
{
    juce::DocumentWindow::paintOverChildren (g);
    loopwatch::paintEnded (*this, g.getClipBounds());
}
} // namespace zvl
