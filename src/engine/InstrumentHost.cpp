#include "InstrumentHost.h"

#include <model/SettingsFiles.h>

namespace zvl
{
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
    if (auto xml = juce::parseXML (file))
        list.recreateFromXml (*xml);
}

bool saveKnownPlugins (const juce::KnownPluginList& list, const juce::File& file)
{
    auto xml = list.createXml();
    return xml != nullptr && replaceFileAtomically (file, xml->toString());
}

juce::StringArray loadScanFolders (const juce::File& file)
{
    auto folders = readSettingsLines (file);

    for (int i = folders.size(); --i >= 0;)
        if (folders[i].trim().isEmpty())
            folders.remove (i);
    folders.removeDuplicates (true);
    return folders;
}

bool rememberScanFolder (juce::StringArray& folders, const juce::String& path)
{
    if (folders.contains (path, false))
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
                            juce::MidiBuffer& midi, int numSamples, juce::AudioBuffer<float>& destination)
{
    jassert (renderBuffer.getNumChannels() >= instrumentRenderChannels (instrument));
    jassert (renderBuffer.getNumSamples() >= numSamples);

    // A view of exactly this block's length; the channel pointer table lives inside the view.
    juce::AudioBuffer<float> block (renderBuffer.getArrayOfWritePointers(), renderBuffer.getNumChannels(), numSamples);
    block.clear();
    instrument.processBlock (block, midi);

    const auto right = instrument.getTotalNumOutputChannels() == 1 ? 0 : 1;
    const auto samples = juce::jmin (numSamples, destination.getNumSamples());
    destination.addFrom (0, 0, block, 0, 0, samples);
    if (destination.getNumChannels() > 1)
        destination.addFrom (1, 0, block, right, 0, samples);
}

juce::String pluginNameFromIdentifier (const juce::String& identifier)
{
    // The name may itself hold dashes: it runs from the first dash to the last two.
    const auto withoutUid = identifier.upToLastOccurrenceOf ("-", false, false);
    const auto withoutHash = withoutUid.upToLastOccurrenceOf ("-", false, false);
    return withoutHash.fromFirstOccurrenceOf ("-", false, false);
}
} // namespace zvl
