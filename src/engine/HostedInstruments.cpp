// The processor's instrument plug-in hosting: the known-plug-in list and scan folders, scans,
// loading and removing an instrument on a stem, and the instruments' part of the saved state.
#include <app/PluginProcessor.h>
#include <engine/PluginFolderWalk.h>
#include <model/TextParsing.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

namespace
{
const juce::Identifier instrumentType ("Instrument");
const juce::Identifier stemId ("stem");
const juce::Identifier descId ("desc");
const juce::Identifier layerId ("layer");
const juce::Identifier stateId ("state");
/** Set instead of "state" when the instrument's own state was too large to keep. */
const juce::Identifier stateLeftOutId ("stateLeftOut");

constexpr const char* scanCompleteTitle = "Plug-in scan complete";
constexpr const char* folderRefusedTitle = "Folder not scanned";
constexpr const char* scanningNotice = "Scanning for LV2 and VST3 instruments…";
constexpr const char* invalidStemText = "Invalid stem.";
constexpr const char* couldNotLoadText = "Could not load plugin.";

using Instance = std::unique_ptr<juce::AudioPluginInstance>;

/** Creates and prepares an instance of `desc` at the processor's rate and block size. */
Instance createInstrument (ZarvelAudioProcessor& processor, const juce::PluginDescription& desc, juce::String& error)
{
    const double rate = processor.sampleRate;
    const int block = processor.blockSize;

    Instance instance;
    {
        const std::lock_guard<std::mutex> lock (zvl::pluginModuleMutex());
        instance = processor.formatManager.createPluginInstance (desc, rate, block, error);
    }

    if (instance == nullptr)
    {
        if (error.isEmpty())
            error = couldNotLoadText;
        return {};
    }

    zvl::prepareInstrument (*instance, rate, block, ZarvelAudioProcessor::midiBytesPerBlock);
    return instance;
}

/** Swaps a prepared instance onto `stem`. The lock is held only for the swaps: the instance and
    render buffer it replaces are destroyed after it is released. */
void installInstrument (ZarvelAudioProcessor& processor, int stem, Instance instance)
{
    // A stem without notes gets them (transcribed from its audio), so the instrument has something
    // to play. Loading runs on the message thread, so the transcription goes to a worker; the
    // instrument plays the notes from the block they are installed in.
    processor.transcribeStemInBackground (stem);

    const int block = processor.blockSize;
    const bool controllersAtBlockStart
        = zvl::formatTakesControllersAtBlockStart (instance->getPluginDescription().pluginFormatName);
    juce::AudioBuffer<float> buffer (zvl::instrumentRenderChannels (*instance), block);
    if (processor.stemInstruments[(size_t) stem] != nullptr)
        processor.instrumentAboutToGo (stem);
    {
        const std::lock_guard<std::mutex> changing (processor.hosting.changing);
        const zvl::SharedAudio::Hold hold (processor.sharedAudio, zvl::SharedAudio::HoldKind::instrument);
        auto& current = processor.instrumentBuffers[(size_t) stem];
        if (current.getNumChannels() != buffer.getNumChannels() || current.getNumSamples() != block)
            std::swap (current, buffer);
        std::swap (processor.stemInstruments[(size_t) stem], instance);
        processor.hosting.controllersAtBlockStart[(size_t) stem] = controllersAtBlockStart;
    }
}

std::optional<juce::PluginDescription> knownPluginWithIdentifier (const juce::KnownPluginList& list,
                                                                  const juce::String& identifier)
{
    for (const auto& desc : list.getTypes())
        if (desc.createIdentifierString() == identifier)
            return desc;
    return std::nullopt;
}

juce::String unloadedNotice (const juce::StringArray& names)
{
    if (names.size() == 1)
        return "Saved instrument not available: " + names[0] + ". It is kept and loads once a scan finds it.";
    return "Saved instruments not available: " + names.joinIntoString (", ")
         + ". They are kept and load once a scan finds them.";
}

juce::String stateLeftOutNotice (const juce::StringArray& names)
{
    const auto one = names.size() == 1;
    return "Too large to save: the settings of " + names.joinIntoString (", ") + ". Everything else was saved; "
         + (one ? "that instrument starts with its" : "those instruments start with their") + " own defaults next time.";
}

juce::String startedFreshNotice (const juce::StringArray& names)
{
    return juce::String (names.size() == 1 ? "Started with its own defaults" : "Started with their own defaults")
         + ", as the settings were too large to save: " + names.joinIntoString (", ") + ".";
}

/** Whether the LV2 format of `manager` can load every LV2 plug-in among `found` already, so that
    refreshing it (which re-reads every bundle in every folder) would add nothing. */
bool lv2PluginsLoadable (juce::AudioPluginFormatManager& manager, const juce::Array<juce::PluginDescription>& found)
{
    const auto lv2Name = juce::LV2PluginFormat::getFormatName();
    for (auto* format : manager.getFormats())
        if (format->getName() == lv2Name)
            return std::all_of (found.begin(), found.end(), [&] (const juce::PluginDescription& d)
                                { return d.pluginFormatName != lv2Name || format->doesPluginStillExist (d); });
    return true;
}
} // namespace

juce::File ZarvelAudioProcessor::pluginListFile() const
{
    return zvl::knownPluginsFile();
}

juce::Result ZarvelAudioProcessor::saveKnownList() const
{
    return zvl::saveKnownPlugins (knownPlugins, pluginListFile());
}

void ZarvelAudioProcessor::loadPluginSettings()
{
    zvl::loadKnownPlugins (knownPlugins, pluginListFile());
    scanFolders = zvl::loadScanFolders (zvl::scanFoldersFile());

    // LV2 plug-ins found in remembered folders must load from the start.
    if (! scanFolders.isEmpty())
        zvl::refreshLv2Plugins (formatManager, scanFolders);
}

void ZarvelAudioProcessor::scanForInstruments (const juce::File& folder)
{
    if (folder.isDirectory())
    {
        if (const auto refusal = zvl::scanFolderRefusal (folder); refusal.isNotEmpty())
        {
            if (hosting.showMessage != nullptr)
                hosting.showMessage (folderRefusedTitle, refusal);
            return;
        }
    }

    if (scanRunning.exchange (true))
        return;

    toastText = juce::String::fromUTF8 (scanningNotice);

    const auto folders = scanFolders;
    const std::weak_ptr<bool> owner = hosting.alive;
    const bool started = shortWorkers.launch ([this, folder, folders, owner]
    {
        auto result = zvl::scanPlugins (folder, folders, [this] { return shortWorkers.isStopping(); });

        // The processor may be gone by the time the message thread gets here (quit during a scan).
        juce::MessageManager::callAsync ([this, owner, result = std::move (result)]
        {
            if (owner.lock() != nullptr)
                finishInstrumentScan (result);
        });
    });

    if (! started)
        scanRunning = false;
}

void ZarvelAudioProcessor::finishInstrumentScan (const zvl::PluginScanResult& result)
{
    for (const auto& desc : result.found)
        knownPlugins.addType (desc);
    const auto listSaved = saveKnownList();
    auto folderSaved = juce::Result::ok();

    if (! result.found.isEmpty())
    {
        const auto folder = juce::File::isAbsolutePath (result.folderPath) ? juce::File (result.folderPath) : juce::File();
        if (folder.isDirectory() && zvl::rememberScanFolder (scanFolders, result.folderPath))
            folderSaved = zvl::saveScanFolders (scanFolders, zvl::scanFoldersFile());

        // Re-reading every bundle takes tens of milliseconds here on the message thread; a scan of
        // places the format already knows (the usual one) finds nothing it could add.
        if (! lv2PluginsLoadable (formatManager, result.found))
            zvl::refreshLv2Plugins (formatManager, scanFolders);

        // A kept entry comes back only onto a stem that has not been given another instrument.
        for (size_t stem = 0; stem < hosting.unloaded.size(); ++stem)
            if (auto saved = hosting.unloaded[stem]; saved.isValid() && stemInstruments[stem] == nullptr)
                restoreInstrument (saved);
    }

    scanRunning = false;

    auto text = zvl::scanResultText (result);
    // The scan's finds stay in the list for this run; the user learns what will not outlast it.
    if (const auto notSaved = zvl::scanNotSavedText (listSaved, folderSaved); notSaved.isNotEmpty())
        text << " " << notSaved;
    toastText = text;
    if (hosting.showMessage != nullptr)
        hosting.showMessage (scanCompleteTitle, text);
}

juce::String ZarvelAudioProcessor::loadStemInstrument (int stem, const juce::PluginDescription& desc)
{
    if (! juce::isPositiveAndBelow (stem, zvl::numStems))
        return invalidStemText;

    juce::String error;
    auto instance = createInstrument (*this, desc, error);
    if (instance == nullptr)
        return error;

    installInstrument (*this, stem, std::move (instance));
    hosting.unloaded[(size_t) stem] = {};
    return {};
}

void ZarvelAudioProcessor::removeStemInstrument (int stem)
{
    if (! juce::isPositiveAndBelow (stem, zvl::numStems))
        return;

    if (stemInstruments[(size_t) stem] != nullptr)
        instrumentAboutToGo (stem);

    Instance removed;
    {
        const std::lock_guard<std::mutex> changing (hosting.changing);
        const zvl::SharedAudio::Hold hold (sharedAudio, zvl::SharedAudio::HoldKind::instrument);
        std::swap (removed, stemInstruments[(size_t) stem]);
    }

    if (removed != nullptr)
        removed->releaseResources();

    // The user has chosen no instrument for this stem: a kept saved one is not brought back either.
    hosting.unloaded[(size_t) stem] = {};
}

void ZarvelAudioProcessor::instrumentAboutToGo (int stem)
{
    instrumentGoing.announce (stem);
}

void ZarvelAudioProcessor::writeInstrumentStates (juce::ValueTree& state)
{
    juce::StringArray leftOut;
    for (int stem = 0; stem < zvl::numStems; ++stem)
    {
        if (auto* instrument = stemInstruments[(size_t) stem].get())
        {
            juce::MemoryBlock pluginState;
            instrument->getStateInformation (pluginState);

            juce::ValueTree child (instrumentType);
            child.setProperty (stemId, stem, nullptr);
            child.setProperty (descId, instrument->getPluginDescription().createIdentifierString(), nullptr);
            child.setProperty (layerId, instrumentLayer[(size_t) stem].load(), nullptr);
            // A state past the cap would make the whole settings file one the next start refuses.
            if ((juce::int64) pluginState.getSize() > zvl::maxSavedInstrumentStateBytes)
            {
                child.setProperty (stateLeftOutId, true, nullptr);
                leftOut.add (instrument->getName() + " on " + zvl::stemNames[(size_t) stem]);
            }
            else
            {
                child.setProperty (stateId, pluginState.toBase64Encoding(), nullptr);
            }
            state.appendChild (child, nullptr);
        }
        else if (const auto& kept = hosting.unloaded[(size_t) stem]; kept.isValid())
        {
            auto copy = kept.createCopy();
            if (copy[stateId].toString().length() > zvl::maxSavedInstrumentStateTextLength)
            {
                copy.removeProperty (stateId, nullptr);
                copy.setProperty (stateLeftOutId, true, nullptr);
                leftOut.add (zvl::pluginNameFromIdentifier (copy[descId].toString()) + " on " + zvl::stemNames[(size_t) stem]);
            }
            state.appendChild (copy, nullptr);
        }
    }

    if (! leftOut.isEmpty())
    {
        // Asked for at quit, where no window is left to show it: the next start says it again.
        const auto notice = stateLeftOutNotice (leftOut);
        std::fprintf (stderr, "VESK: %s\n", notice.toRawUTF8());
        toastText = notice;
    }
}

void ZarvelAudioProcessor::restoreInstruments (const juce::ValueTree& state)
{
    juce::StringArray notLoaded, startedFresh;
    for (const auto& child : state)
    {
        if (! child.hasType (instrumentType))
            continue;

        const int stem = zvl::varToInt (child.getProperty (stemId, -1));
        if (! juce::isPositiveAndBelow (stem, zvl::numStems))
            continue;

        const auto name = zvl::pluginNameFromIdentifier (child[descId].toString()) + " on " + zvl::stemNames[(size_t) stem];
        if (! restoreInstrument (child))
            notLoaded.addIfNotAlreadyThere (name);
        else if ((bool) child[stateLeftOutId])
            startedFresh.addIfNotAlreadyThere (name);
    }

    juce::StringArray notices;
    if (! notLoaded.isEmpty())
        notices.add (unloadedNotice (notLoaded));
    if (! startedFresh.isEmpty())
        notices.add (startedFreshNotice (startedFresh));
    if (! notices.isEmpty())
        toastText = notices.joinIntoString (" ");
}

bool ZarvelAudioProcessor::restoreInstrument (const juce::ValueTree& entry)
{
    // `entry` may be the kept element itself, which this function replaces.
    const auto saved = entry;
    const int stem = zvl::varToInt (saved.getProperty (stemId, -1));
    const auto desc = knownPluginWithIdentifier (knownPlugins, saved[descId].toString());

    juce::String error;
    auto instance = desc.has_value() ? createInstrument (*this, *desc, error) : Instance();
    if (instance == nullptr)
    {
        hosting.unloaded[(size_t) stem] = saved.createCopy();
        return false;
    }

    // The plug-in's own state goes in before the audio thread can see the instance.
    // A state the XML reader refuses is not handed over: the plug-in starts with its defaults.
    juce::MemoryBlock pluginState;
    if (pluginState.fromBase64Encoding (saved[stateId].toString()) && pluginState.getSize() > 0
        && zvl::isUsablePluginState (pluginState.getData(), pluginState.getSize()))
        instance->setStateInformation (pluginState.getData(), (int) pluginState.getSize());

    installInstrument (*this, stem, std::move (instance));
    hosting.unloaded[(size_t) stem] = {};
    instrumentLayer[(size_t) stem] = (bool) saved[layerId];
    return true;
}
