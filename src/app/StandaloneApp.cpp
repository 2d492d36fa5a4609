// The standalone application, linked into it alone. It owns its settings file: read and written
// by our own reader and writer, never handed to the framework, whose settings class would parse
// every value again with its own parser.
#include "DeviceWatch.h"
#include "EarlierRun.h"
#include "JackGate.h"
#include "JackMessages.h"
#include "JackProbe.h"
#include "JackTypeMadeAhead.h"
#include "PluginProcessor.h"
#include "QuitSignals.h"
#include "StandaloneSettings.h"
#include "StandaloneWindow.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace zvl
{
namespace
{
/** How long a quit waits between asks while a dialog is still closing, as the framework's own
    application does. */
constexpr int quitRetryMs = 100;

/** The device set-up a saved DEVICESETUP names, read as the framework's manager reads it. */
juce::AudioDeviceManager::AudioDeviceSetup setupOf (const juce::XmlElement& xml)
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    if (xml.getStringAttribute ("audioDeviceName").isNotEmpty())
    {
        setup.inputDeviceName = setup.outputDeviceName = xml.getStringAttribute ("audioDeviceName");
    }
    else
    {
        setup.inputDeviceName = xml.getStringAttribute ("audioInputDeviceName");
        setup.outputDeviceName = xml.getStringAttribute ("audioOutputDeviceName");
    }
    setup.bufferSize = xml.getIntAttribute ("audioDeviceBufferSize", setup.bufferSize);
    setup.sampleRate = xml.getDoubleAttribute ("audioDeviceRate", setup.sampleRate);
    setup.inputChannels.parseString (xml.getStringAttribute ("audioDeviceInChans", "11"), 2);
    setup.outputChannels.parseString (xml.getStringAttribute ("audioDeviceOutChans", "11"), 2);
    setup.useDefaultInputChannels = ! xml.hasAttribute ("audioDeviceInChans");
    setup.useDefaultOutputChannels = ! xml.hasAttribute ("audioDeviceOutChans");
    return setup;
}

class StandaloneApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // A signal must end the application even while the start below is held up.
        quitOnTerminationSignals();

        // The framework's device scan calls the JACK library on this thread, from the holder's
        // constructor on; a server that does not answer would hold it there, before any window,
        // for as long as it does not. So the server is asked first from a process of its own.
        const auto probe = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (jackProbeName);
        const auto jack = askJackServer (probe, jackProbeLimitMs());
        const auto withoutJack = leavesJackOut (jack);
        if (withoutJack)
            shutJackGate();
        // With no server, the library says so on standard error at each of the framework's scans
        // below, which is no fault: the application plays through another device.
        std::optional<QuietJackLibrary> quietJack;
        if (jack == JackAnswer::noServer)
            quietJack.emplace();

        tidyAfterEarlierRun (standaloneSettingsFile());
        settings = readStandaloneSettings (standaloneSettingsFile());

        // The window's holder keeps its plain settings (position, saved state, last state file)
        // in this set and reads them from it; the audio set-up it would parse from text is never
        // in it.
        hostValues.getAllProperties().addArray (settings.values);
        hostValues.removeValue (audioSetupKey);

        // The holder opens its audio device while it is made, from the set-up it would parse
        // itself. Told the processor has no channels it opens none, and the device is opened once,
        // below, from the set-up our reader built.
        juce::Array<juce::StandalonePluginHolder::PluginInOuts> noChannels;
        noChannels.add ({ 0, 0 });
        window = std::make_unique<StandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            &hostValues, false, juce::String(), nullptr, noChannels);

        auto& holder = *window->pluginHolder;
        holder.channelConfiguration.clear();
        // Neither the device set-up nor the settings dialog may offer a server that does not answer:
        // a saved set-up that names JACK then opens the default device, and the choice itself is
        // kept in the settings for the next start.
        if (withoutJack)
            takeJackTypeOut (holder.deviceManager);
        auto* jackType = withoutJack ? nullptr : makeJackDevicesAhead (holder.deviceManager);
        const auto found = settings.xmlValues.find (audioSetupKey);
        const auto* setup = found != settings.xmlValues.end() ? found->second.get() : nullptr;
        // JACK chosen and a server that may yet come (not running yet, or gone since the probe):
        // no other device is opened in its place, which would hold the card the server wants, and
        // the watch below waits for the server as for one that went away.
        const bool waitsForJack = jackType != nullptr && jack != JackAnswer::noLibrary && setup != nullptr
                                  && setup->getStringAttribute ("deviceType") == jackTypeName;
        holder.deviceManager.initialise (holder.getNumInputChannels(), holder.getNumOutputChannels(), setup, ! waitsForJack);

        if (withoutJack)
            if (auto* processor = dynamic_cast<ZarvelAudioProcessor*> (holder.processor.get()))
                processor->toastText = jackLeftOutNotice();

        deviceWatch = std::make_unique<DeviceWatch> (holder.deviceManager, probe, DeviceWatch::Events {
            [this] (const juce::String& notice) { if (auto* p = processor()) p->audioDeviceLost (notice); },
            [this] { if (auto* p = processor()) p->audioDeviceBack(); },
            [jackType] (const juce::String& output, const juce::String& input)
            { return jackType != nullptr ? jackType->makeAhead (output, input) : MadeAhead::failed; } });

        // Nothing opened: the banner says so from the start, and a JACK server chosen is waited for.
        if (auto* device = holder.deviceManager.getCurrentAudioDevice(); device == nullptr || ! device->isOpen())
        {
            if (waitsForJack)
                deviceWatch->startAway (jackTypeName, setupOf (*setup), devicewatch::stoppedNotice (jackTypeName, {}));
            else
                deviceWatch->startAway ({}, {}, devicewatch::noOutputNotice());
        }

        window->setVisible (true);
    }

    void shutdown() override
    {
        if (window == nullptr)
            return;

        // It watches the window's device manager, and gives up a running probe at once.
        deviceWatch = nullptr;
        auto device = window->pluginHolder->deviceManager.createStateXml();
        // Closing the window puts its position and the input's mute into the set.
        window = nullptr;

        settings.values = hostValues.getAllProperties();
        settings.values.remove (audioSetupKey);
        settings.xmlValues[audioSetupKey] = std::move (device);
        if (const auto saved = writeStandaloneSettings (standaloneSettingsFile(), settings); saved.failed())
            reportSettingsNotSaved (standaloneSettingsFile(), saved.getErrorMessage());
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (quitRetryMs, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    /** The processor the window holds now (the window can make it afresh). */
    ZarvelAudioProcessor* processor() const
    {
        return window != nullptr ? dynamic_cast<ZarvelAudioProcessor*> (window->pluginHolder->processor.get()) : nullptr;
    }

    StandaloneSettings settings;
    juce::PropertySet hostValues;
    std::unique_ptr<StandaloneWindow> window;
    std::unique_ptr<DeviceWatch> deviceWatch;
};
} // namespace
} // namespace zvl

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new zvl::StandaloneApp();
}
