#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <mutex>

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
    locations followed by the existing `savedFolders`. It uses format objects of its own, made
    once, so it shares nothing with the formats the message thread loads plug-ins through.
    `shouldStop` is asked between candidates. */
PluginScanResult scanPlugins (const juce::File& folder,
                              const juce::StringArray& savedFolders,
                              const std::function<bool()>& shouldStop);

/** The identifiers of the LV2 plug-ins whose bundles sit directly in `folder` (or that are the
    bundle `folder` itself). */
juce::StringArray lv2PluginsInFolder (const juce::File& folder);

/** Makes the LV2 format of `manager` know the plug-ins of its default locations and of
    `savedFolders`, bundles installed since it was created included, so that what a scan found
    can be loaded through it. */
void refreshLv2Plugins (juce::AudioPluginFormatManager& manager, const juce::StringArray& savedFolders);

/** The notice that ends a scan. */
juce::String scanResultText (const PluginScanResult& result);

/** Added to that notice for each of the scan's two files that could not be saved, naming the file
    and what is lost: `listSaved`, the list of plug-ins found (plugins.xml); `folderSaved`, the
    scanned folder (scan-folders.txt). Empty when both were saved. */
juce::String scanNotSavedText (const juce::Result& listSaved, const juce::Result& folderSaved);

/** Serialises the plug-in module loading of scans and loads: the VST3 format keeps one
    unsynchronised cache of open modules for the whole process. */
std::mutex& pluginModuleMutex();
} // namespace zvl
