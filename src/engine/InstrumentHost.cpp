#include "InstrumentHost.h"

#include <model/BoundedInput.h>
#include <model/SettingsFiles.h>

#include <climits>
#include <unordered_map>

namespace zvl
{
namespace
{
constexpr int allNotesOffController = 0x7B;
/** How far past maxKnownPlugins a list may run and still be read and cut with the notice rather
    than set aside whole as damaged: a folder of shells or a scan gone wrong can list tens of
    thousands, and their first entries are still the user's. Ten times the cap stays a list of
    plug-ins and bounds what one read costs (its bytes, then its tree, for a moment); a file
    beyond it is not a plug-in list. */
constexpr int knownPluginsReadPastTheCap = 10;
/** A plug-in entry takes about 370 bytes as the framework writes it (13 KB for 36): this holds
    knownPluginsReadPastTheCap times maxKnownPlugins entries of up to about 670 bytes, nearly
    twice that, for long paths and names. */
constexpr juce::int64 maxKnownPluginsBytes = 64 * 1024 * 1024;
/** The list is KNOWNPLUGINS > PLUGIN with 15 attributes a plug-in and 17 names in all; the rest
    is room for the framework's own additions and for as many blacklisted files as plug-ins. */
constexpr XmlShape knownPluginsShape { 16, 64, 2 * knownPluginsReadPastTheCap * maxKnownPlugins + 1, 256 };

static_assert ((juce::int64) maxScanFolders * (PATH_MAX + 2) <= maxSettingsLinesBytes,
              "the remembered folders at their longest must be a file the next start reads");

/** What AudioProcessor::copyXmlToBinary writes first. */
constexpr juce::uint32 frameworkXmlMagic = 0x21324356;
/** A VST3 state is VST3PluginState > IComponent and IEditController, their data as Base64 text. */
constexpr XmlShape pluginStateShape { 8, 16, 64, 64 };

/** The first All Notes Off after the block's first sample, or `numSamples` when there is none. */
int firstLateAllNotesOff (const juce::MidiBuffer& midi, int numSamples)
{
    for (const auto event : midi)
    {
        if (event.samplePosition <= 0 || event.samplePosition >= numSamples || event.numBytes != 3)
            continue;
        if ((event.data[0] & 0xf0) == 0xb0 && event.data[1] == allNotesOffController)
            return event.samplePosition;
    }
    return numSamples;
}

/** The identity the framework's list gives a description: a second entry with the same one
    replaces the first. */
/** What one event takes in a MidiBuffer: its sample position, its size and its bytes. */
int warmUpEventBytes (const juce::MidiMessage& message)
{
    return (int) (sizeof (juce::int32) + sizeof (juce::uint16)) + message.getRawDataSize();
}

juce::String duplicateKey (const juce::PluginDescription& d)
{
    return d.fileOrIdentifier + "\n" + juce::String::toHexString (d.deprecatedUid) + "\n"
         + juce::String::toHexString (d.uniqueId);
}

juce::String cutNotice()
{
    return "The plug-in list plugins.xml holds more than " + juce::String (maxKnownPlugins)
         + " plug-ins; VESK loaded the first " + juce::String (maxKnownPlugins) + ".";
}

/** The framework's list adds one description at a time, looking through every one it holds and
    inserting at the front, so a list read entry by entry takes time that grows with its square
    (a minute for twenty thousand). It offers no way to add many at once; this puts a whole,
    already de-duplicated list in place under its own lock, reaching its storage through an
    explicit instantiation (where access is not checked). Compiled against the framework's own
    header, so a change of its members fails the build rather than the program. */
template <auto types, auto blacklist, auto typesLock>
struct KnownListStorage
{
    friend void replaceKnownList (juce::KnownPluginList& list, juce::Array<juce::PluginDescription>& newTypes,
                                  juce::StringArray& newBlacklist)
    {
        {
            const juce::ScopedLock lock (list.*typesLock);
            (list.*types).swapWith (newTypes);
        }
        (list.*blacklist).swapWith (newBlacklist);
        list.sendChangeMessage();
    }
};
template struct KnownListStorage<&juce::KnownPluginList::types, &juce::KnownPluginList::blacklist,
                                 &juce::KnownPluginList::typesArrayLock>;
void replaceKnownList (juce::KnownPluginList& list, juce::Array<juce::PluginDescription>& newTypes,
                       juce::StringArray& newBlacklist);
} // namespace

juce::File knownPluginsFile()
{
    return settingsFolder().getChildFile ("plugins.xml");
}

juce::File scanFoldersFile()
{
    return settingsFolder().getChildFile ("scan-folders.txt");
}

void loadKnownPlugins (juce::KnownPluginList& list, const juce::File& file)
{
    const auto xml = readSettingsXml (file, { maxKnownPluginsBytes, 0, knownPluginsShape });
    if (xml == nullptr)
        return;

    // Read as the framework's own reading does (a later duplicate replaces the earlier entry in
    // its place, and the list ends up last entry first), in one pass.
    juce::Array<juce::PluginDescription> unique;
    juce::StringArray blacklist;
    std::unordered_map<juce::String, int> positions;
    bool cut = false;
    if (xml->hasTagName ("KNOWNPLUGINS"))
    {
        for (const auto* e : xml->getChildIterator())
        {
            juce::PluginDescription d;
            if (e->hasTagName ("BLACKLISTED"))
            {
                if (blacklist.size() < maxKnownPlugins)
                    blacklist.add (e->getStringAttribute ("id"));
            }
            else if (d.loadFromXml (*e))
            {
                const auto [at, added] = positions.try_emplace (duplicateKey (d), unique.size());
                if (! added)
                    unique.getReference (at->second) = d;
                else if (unique.size() < maxKnownPlugins)
                    unique.add (d);
                else
                {
                    positions.erase (at);
                    cut = true;
                }
            }
        }
    }

    juce::Array<juce::PluginDescription> types;
    types.ensureStorageAllocated (unique.size());
    for (int i = unique.size(); --i >= 0;)
        types.add (std::move (unique.getReference (i)));
    replaceKnownList (list, types, blacklist);

    if (cut)
        noteSettingsFileCut (cutNotice());
}

bool isUsablePluginState (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    if (size <= 8 || juce::ByteOrder::littleEndianInt (bytes) != frameworkXmlMagic)
        return true;

    // The same text the framework's reading takes: the stated length, cut to the bytes present.
    const auto stated = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    const auto length = std::min (stated, size - 8);
    return readUntrustedXml (bytes + 8, length, pluginStateShape) != nullptr;
}

juce::Result saveKnownPlugins (const juce::KnownPluginList& list, const juce::File& file)
{
    auto xml = list.createXml();
    if (xml == nullptr)
        return juce::Result::fail ("the list could not be put into words");
    makeWritable (*xml);
    return replaceFileAtomically (file, xml->toString(), maxKnownPluginsBytes);
}

juce::StringArray loadScanFolders (const juce::File& file)
{
    juce::StringArray folders;

    // White space around a path would make it name no folder when searched. Only absolute paths
    // name a folder the same way whatever directory the program starts in.
    // Missing, set aside or unreadable: none remembered; one that could not be read is left alone,
    // so the next folder remembered does not replace the user's list (see isLeftAlone).
    for (const auto& line : readSettingsLines (file, maxSettingsLinesBytes))
        if (const auto path = line.trim(); path.isNotEmpty() && juce::File::isAbsolutePath (path))
            folders.add (path);
    folders.removeDuplicates (true);

    // The newest entries are last, as they were remembered.
    if (folders.size() > maxScanFolders)
        folders.removeRange (0, folders.size() - maxScanFolders);
    return folders;
}

bool rememberScanFolder (juce::StringArray& folders, const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path.trimStart()) || folders.contains (path, false))
        return false;

    folders.add (path);
    while (folders.size() > maxScanFolders)
        folders.remove (0);
    return true;
}

juce::Result saveScanFolders (const juce::StringArray& folders, const juce::File& file)
{
    return writeSettingsLines (file, folders, maxSettingsLinesBytes);
}

int instrumentRenderChannels (const juce::AudioProcessor& instrument)
{
    return juce::jmax (2, instrument.getTotalNumInputChannels(), instrument.getTotalNumOutputChannels());
}

bool instrumentBufferFits (const juce::AudioBuffer<float>& renderBuffer, const juce::AudioProcessor& instrument,
                           int numSamples)
{
    return renderBuffer.getNumChannels() >= instrumentRenderChannels (instrument) && renderBuffer.getNumSamples() >= numSamples;
}

void fitInstrumentBuffer (juce::AudioBuffer<float>& renderBuffer, const juce::AudioProcessor& instrument,
                          int numSamples, int blockSize)
{
    if (! instrumentBufferFits (renderBuffer, instrument, numSamples))
        renderBuffer.setSize (instrumentRenderChannels (instrument), juce::jmax (numSamples, blockSize), false, false, true);
}

void prepareInstrument (juce::AudioPluginInstance& instrument, double rate, int blockSize, size_t midiBytesPerBlock)
{
    instrument.enableAllBuses();
    instrument.releaseResources();
    instrument.setRateAndBufferSizeDetails (rate, blockSize);
    instrument.prepareToPlay (rate, blockSize);

    // The framework's VST3 host fills its bus pointer lists and its event list on the first
    // block that needs them (and the event list again whenever a block brings more events than
    // any before), and its LV2 host sizes its own buffers as it goes. A block as long and as full
    // of events as any the callback can send leaves them at their full size. Note-offs of notes
    // that never sounded leave an instrument as it was; the block's output is thrown away.
    const auto format = instrument.getPluginDescription().pluginFormatName;
    if (format != juce::VST3PluginFormat::getFormatName() && format != juce::LV2PluginFormat::getFormatName())
        return;

    juce::AudioBuffer<float> block (instrumentRenderChannels (instrument), blockSize);
    block.clear();
    juce::MidiBuffer midi;
    midi.ensureSize (midiBytesPerBlock);
    const int eventBytes = warmUpEventBytes (juce::MidiMessage::noteOff (1, 0));
    for (int n = 0; midi.data.size() + eventBytes <= (int) midiBytesPerBlock; ++n)
        midi.addEvent (juce::MidiMessage::noteOff (1 + (n / 128) % 16, n % 128), 0);
    instrument.processBlock (block, midi);
}

void renderInstrumentBlock (juce::AudioProcessor& instrument, juce::AudioBuffer<float>& renderBuffer,
                            juce::MidiBuffer& midi, int numSamples, juce::AudioBuffer<float>& destination,
                            bool controllersAtBlockStart, juce::MidiBuffer& tail)
{
    jassert (renderBuffer.getNumChannels() >= instrumentRenderChannels (instrument));
    jassert (renderBuffer.getNumSamples() >= numSamples);

    const auto channels = renderBuffer.getNumChannels();
    const auto process = [&] (int start, int length, juce::MidiBuffer& events)
    {
        // A view of this part of the block; the channel pointer table lives inside the view.
        juce::AudioBuffer<float> part (renderBuffer.getArrayOfWritePointers(), channels, start, length);
        part.clear();
        instrument.processBlock (part, events);
    };

    // Split where the loop wraps, so that the All Notes Off there lands on its exact sample and
    // before the notes that follow it.
    const auto split = controllersAtBlockStart ? firstLateAllNotesOff (midi, numSamples) : numSamples;
    if (split < numSamples)
    {
        tail.clear();
        tail.addEvents (midi, split, numSamples - split, -split);
        midi.clear (split, numSamples - split);
        process (0, split, midi);
        process (split, numSamples - split, tail);
    }
    else
    {
        process (0, numSamples, midi);
    }

    const auto right = instrument.getTotalNumOutputChannels() == 1 ? 0 : 1;
    const auto samples = juce::jmin (numSamples, destination.getNumSamples());
    destination.addFrom (0, 0, renderBuffer, 0, 0, samples);
    if (destination.getNumChannels() > 1)
        destination.addFrom (1, 0, renderBuffer, right, 0, samples);
}

void showInfoBox (const juce::String& title, const juce::String& text)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, text);
}

bool formatTakesControllersAtBlockStart (const juce::String& formatName)
{
    return formatName == juce::VST3PluginFormat::getFormatName();
}

juce::String pluginNameFromIdentifier (const juce::String& identifier)
{
    // The name may itself hold dashes: it runs from the first dash to the last two.
    const auto withoutUid = identifier.upToLastOccurrenceOf ("-", false, false);
    const auto withoutHash = withoutUid.upToLastOccurrenceOf ("-", false, false);
    return withoutHash.fromFirstOccurrenceOf ("-", false, false);
}
} // namespace zvl
