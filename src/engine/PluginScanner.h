#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace zvl
{
/** What one plug-in scan found, handed from the scan thread to the message thread. */
struct PluginScanResult
{
    juce::Array<juce::PluginDescription> found;
    int candidates = 0;
    juce::String folderPath;
    juce::String placeName;
};

/** Registers the instrument plug-in formats this platform hosts: LV2 and VST3. */
void addInstrumentFormats (juce::AudioPluginFormatManager& manager);

/** Scans `folder` alone when it is an existing directory, otherwise every format's default
    locations followed by the existing `savedFolders`. It builds its own format objects, so it
    shares nothing with the formats the message thread loads plug-ins through. `shouldStop` is
    asked between candidates. */
PluginScanResult scanPlugins (const juce::File& folder,
                              const juce::StringArray& savedFolders,
                              const std::function<bool()>& shouldStop);

/** The identifiers of the LV2 plug-ins whose bundles sit directly in `folder` (or that are the
    bundle `folder` itself). */
juce::StringArray lv2PluginsInFolder (const juce::File& folder);

/** The notice that ends a scan. */
juce::String scanResultText (const PluginScanResult& result);

/** Serialises the plug-in module loading of scans and loads: the VST3 format keeps one
    unsynchronised cache of open modules for the whole process. */
std::mutex& pluginModuleMutex();

/** Runs one scan at a time on its own thread and brings the result back to the message
    thread. Destroying it asks a running scan to stop and waits for it, and a result that
    arrives after the destruction is dropped. */
class PluginScanner
{
public:
    using ResultHandler = std::function<void (PluginScanResult)>;

    PluginScanner() = default;
    ~PluginScanner();

    /** Starts a scan (see scanPlugins); `onResult` later runs on the message thread. */
    void start (const juce::File& folder, const juce::StringArray& savedFolders, ResultHandler onResult);

    /** Blocks until the scan thread has ended. */
    void waitForThread();

private:
    std::thread thread;
    std::atomic<bool> stopRequested { false };
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (PluginScanner)
};
} // namespace zvl
