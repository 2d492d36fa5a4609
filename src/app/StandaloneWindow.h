#pragma once

// Included by the standalone application alone: the framework's window class is defined in its
// header, for the one program that shows it.
#include <ui/OptionsMenu.h>

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace zvl
{
/** The framework's standalone window with the Options menu our own (see OptionsMenu), so that a
    state file goes through our writer and reader like every other file. */
class StandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

private:
    /** The Options button, the one button the framework's window listens to. */
    void buttonClicked (juce::Button* button) override { options.show (button); }

    // A member, it goes before the framework's part of the window: its dialog closes and its
    // reads are forgotten while the processor is still there.
    OptionsMenu options { { [this] { return getAudioProcessor(); },
                            [this] { pluginHolder->showAudioSettingsDialog(); },
                            [this] { resetToDefaultState(); },
                            pluginHolder->settings.get(),
                            this,
                            nullptr,
                            nullptr } };
};
} // namespace zvl
