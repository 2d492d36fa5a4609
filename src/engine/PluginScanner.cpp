#include "PluginScanner.h"

#include "InstrumentHost.h"
#include "PluginFolderWalk.h"

#include <lilv/lilv.h>

namespace zvl
{
namespace
{
const juce::String systemPlaceName { "your system plug-in folders" };

juce::FileSearchPath searchPathFor (juce::AudioPluginFormat& format,
                                    const juce::File& folder,
                                    const juce::StringArray& savedFolders)
{
    if (folder.isDirectory())
        return juce::FileSearchPath (folder.getFullPathName());

    auto path = format.getDefaultLocationsToSearch();
    for (auto& saved : savedFolders)
        if (juce::File::isAbsolutePath (saved) && juce::File (saved).isDirectory())
            path.addIfNotAlreadyThere (juce::File (saved));
    return path;
}

juce::StringArray candidatesFor (juce::AudioPluginFormat& format,
                                 const juce::File& folder,
                                 const juce::StringArray& savedFolders)
{
    const auto path = searchPathFor (format, folder, savedFolders);
    auto candidates = format.searchPathsForPlugins (path, true, true);

    // The LV2 format lists every plug-in it has ever loaded (earlier scans' folders and its
    // default locations included), so a scan keeps only the plug-ins whose bundles are in the
    // folders it searches.
    if (format.getName() == juce::LV2PluginFormat::getFormatName())
    {
        juce::StringArray inPath;
        for (int i = 0; i < path.getNumPaths(); ++i)
            inPath.addArray (lv2PluginsInFolder (path[i]));

        juce::StringArray kept;
        for (auto& candidate : candidates)
            if (inPath.contains (candidate))
                kept.add (candidate);
        return kept;
    }
    return candidates;
}

/** The scans' own formats, made once for the whole process: each LV2 format builds a plug-in
    world that the framework's LV2 code never wholly frees, so a new one per scan would leak one
    each time. Scans use it one at a time, under pluginModuleMutex; it is never destroyed, since
    plug-in modules may still be loaded when static objects go. */
juce::AudioPluginFormatManager& scanFormats()
{
    static auto* formats = []
    {
        auto* manager = new juce::AudioPluginFormatManager();
        addInstrumentFormats (*manager);
        return manager;
    }();
    return *formats;
}
} // namespace

void addInstrumentFormats (juce::AudioPluginFormatManager& manager)
{
    manager.addFormat (new juce::LV2PluginFormat());
    manager.addFormat (new juce::VST3PluginFormat());
}

juce::StringArray lv2PluginsInFolder (const juce::File& folder)
{
    juce::StringArray uris;
    if (! folder.isDirectory())
        return uris;

    auto* world = lilv_world_new();
    if (folder.getChildFile ("manifest.ttl").existsAsFile())
    {
        auto* bundle = lilv_new_file_uri (world, nullptr,
                                          juce::File::addTrailingSeparator (folder.getFullPathName()).toRawUTF8());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
    }
    else
    {
        auto* path = lilv_new_string (world, folder.getFullPathName().toRawUTF8());
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free (path);
        lilv_world_load_all (world);
    }

    const auto* plugins = lilv_world_get_all_plugins (world);
    LILV_FOREACH (plugins, it, plugins)
        uris.add (juce::String::fromUTF8 (lilv_node_as_uri (lilv_plugin_get_uri (lilv_plugins_get (plugins, it)))));

    lilv_world_free (world);
    return uris;
}

void refreshLv2Plugins (juce::AudioPluginFormatManager& manager, const juce::StringArray& savedFolders)
{
    for (auto* format : manager.getFormats())
        if (format->getName() == juce::LV2PluginFormat::getFormatName())
            format->searchPathsForPlugins (searchPathFor (*format, {}, savedFolders), true, false);
}

std::mutex& pluginModuleMutex()
{
    static std::mutex mutex;
    return mutex;
}

PluginScanResult scanPlugins (const juce::File& folder,
                              const juce::StringArray& savedFolders,
                              const std::function<bool()>& shouldStop)
{
    PluginScanResult result;
    result.folderPath = folder.getFullPathName();
    result.placeName = folder.isDirectory() ? folder.getFullPathName() : systemPlaceName;

    juce::KnownPluginList local;

    // Plug-ins are foreign code: one that throws while being scanned is skipped, and one that
    // throws anywhere else ends the scan with what was found so far.
    try
    {
        juce::Array<juce::AudioPluginFormat*> formats;
        {
            const std::lock_guard<std::mutex> lock (pluginModuleMutex());
            formats = scanFormats().getFormats();
        }

        for (auto* format : formats)
        {
            juce::StringArray candidates;
            if (format->getName() == juce::VST3PluginFormat::getFormatName())
            {
                // The framework's VST3 search follows folder links without noticing loops; ours
                // ends. It only reads folders, so loads need not wait for it.
                candidates = findVst3Plugins (searchPathFor (*format, folder, savedFolders), shouldStop);
            }
            else
            {
                const std::lock_guard<std::mutex> lock (pluginModuleMutex());
                candidates = candidatesFor (*format, folder, savedFolders);
            }

            for (auto& candidate : candidates)
            {
                if (shouldStop != nullptr && shouldStop())
                    break;

                ++result.candidates;
                try
                {
                    const std::lock_guard<std::mutex> lock (pluginModuleMutex());
                    juce::OwnedArray<juce::PluginDescription> found;
                    local.scanAndAddFile (candidate, true, found, *format);
                }
                catch (...)
                {
                }
            }
        }
    }
    catch (...)
    {
    }

    result.found = local.getTypes();
    return result;
}

juce::String scanResultText (const PluginScanResult& result)
{
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
    const auto found = result.found.size();
    if (found > 0)
        return juce::String (found) + (found == 1 ? " instrument" : " instruments")
             + utf8 (" found — open INST → Load instrument.");

    if (result.candidates > 0)
        return juce::String (result.candidates) + " plug-in" + (result.candidates == 1 ? "" : "s")
             + " found in " + result.placeName
             + ", but none could be loaded (they may be an incompatible format or architecture)."
               " VESK hosts 64-bit LV2 and VST3 only.";

    return "No LV2 or VST3 plug-ins found in " + result.placeName
         + utf8 (". If your instruments are in another folder, use INST → Scan a folder… (e.g. ~/.vst3 or ~/.lv2)."
                 " Note: VESK hosts LV2 and VST3 only — not VST2 (.so) plug-ins.");
}

juce::String scanNotSavedText (const juce::Result& listSaved, const juce::Result& folderSaved)
{
    juce::StringArray said;
    if (listSaved.failed())
        said.add ("The plug-in list (" + knownPluginsFile().getFileName() + ") could not be saved ("
                  + listSaved.getErrorMessage() + "), so VESK will not remember this scan next time.");
    if (folderSaved.failed())
        said.add ("The folder was not remembered: " + scanFoldersFile().getFileName() + " could not be saved ("
                  + folderSaved.getErrorMessage() + "), so later scans of your system plug-in folders will not look in it.");
    return said.joinIntoString (" ");
}
} // namespace zvl
