#include "InstrumentHost.h"

#include <model/BoundedInput.h>
#include <model/SettingsFiles.h>

namespace zvl
{
namespace
{
constexpr int allNotesOffController = 0x7B;
/** A list of 36 plug-ins takes 13 KB, so this holds about ten thousand; a bigger file is not
    ours. */
constexpr juce::int64 maxKnownPluginsBytes = 4 * 1024 * 1024;
/** The list is KNOWNPLUGINS > PLUGIN with 15 attributes a plug-in and 17 names in all; the rest
    is room for the framework's own additions. */
constexpr XmlShape knownPluginsShape { 16, 64, 20000, 256 };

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
    juce::MemoryBlock bytes;
    if (readSettingsText (file, { maxKnownPluginsBytes, 0, knownPluginsShape }, TextSyntax::xml, bytes)
        != FileCheck::usable)
        return;

    if (auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()),
                                                           (int) bytes.getSize())))
        list.recreateFromXml (*xml);
}

bool saveKnownPlugins (const juce::KnownPluginList& list, const juce::File& file)
{
    auto xml = list.createXml();
    return xml != nullptr && replaceFileAtomically (file, xml->toString());
}

juce::StringArray loadScanFolders (const juce::File& file)
{
    juce::StringArray folders;

    // White space around a path would make it name no folder when searched. Only absolute paths
    // name a folder the same way whatever directory the program starts in.
    for (const auto& line : readSettingsLines (file))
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

bool saveScanFolders (const juce::StringArray& folders, const juce::File& file)
{
    return writeSettingsLines (file, folders);
}

int instrumentRenderChannels (const juce::AudioProcessor& instrument)
{
    return juce::jmax (2, instrument.getTotalNumInputChannels(), instrument.getTotalNumOutputChannels());
}

void fitInstrumentBuffer (juce::AudioBuffer<float>& renderBuffer, const juce::AudioProcessor& instrument,
                          int numSamples, int blockSize)
{
    const auto channels = instrumentRenderChannels (instrument);
    if (renderBuffer.getNumChannels() < channels || renderBuffer.getNumSamples() < numSamples)
        renderBuffer.setSize (channels, juce::jmax (numSamples, blockSize), false, false, true);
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
