/*
 * Maps drum parts to the WAV samples embedded in BinaryData by matching each resource's lower-case
 * original file name against a per-part prefix. count and resourceNameFor rescan the whole
 * resource list on every call, and a part's samples are numbered by sorting them. decode turns the
 * selected resource into an audio buffer, and builtinDrumSoundCount combines the embedded count
 * with the part's named drum options.
 */
#include "DrumLibrary.h"

#include "Catalogues.h"

#include <BinaryData.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <limits>

namespace zvl
{
namespace
{
// The order follows the part numbers, so prefixTable[part] picks a part's prefix.
const char* const prefixes[] = { "kick", "snare", "hihat", "openhat", "808", "clap", "perc", "crash", "rim" };
const NameTable prefixTable { prefixes };

// A resource with no original name gives an empty string, which matches no non-empty prefix.
juce::String lowerCaseOriginalName (int resource)
{
    const auto* name = BinaryData::originalFilenames[resource];
    return name != nullptr ? juce::String::fromUTF8 (name).toLowerCase() : juce::String();
}
} // namespace

juce::String DrumLibrary::prefixFor (int part)
{
    return prefixTable[part];
}

int DrumLibrary::count (int part)
{
    const auto prefix = prefixFor (part);
    if (prefix.isEmpty())
        return 0;

    int matches = 0;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (lowerCaseOriginalName (i).startsWith (prefix))
            ++matches;
    return matches;
}

juce::String DrumLibrary::resourceNameFor (int part, int index)
{
    const auto prefix = prefixFor (part);
    if (prefix.isEmpty() || index < 0)
        return {};

    juce::StringArray entries;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto original = lowerCaseOriginalName (i);
        if (original.startsWith (prefix))
            entries.add (juce::String::fromUTF8 (BinaryData::namedResourceList[i]) + "\t" + original);
    }
    // The sort is case-sensitive on "resource<tab>original", so the resource name decides the
    // numbering; for example, resources Kick1 and Kick2 give Kick1 index 0.
    entries.sort (false);

    if (index >= entries.size())
        return {};
    return entries[index].upToFirstOccurrenceOf ("\t", false, false);
}

bool DrumLibrary::decode (int part, int index, juce::AudioBuffer<float>& buffer, double& sampleRate)
{
    const auto name = resourceNameFor (part, index);
    if (name.isEmpty())
        return false;

    int size = 0;
    const auto* data = BinaryData::getNamedResource (name.toRawUTF8(), size);
    if (data == nullptr || size <= 0)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (data, (size_t) size, false), true));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels <= 0
        || reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;

    juce::AudioBuffer<float> decoded ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true))
        return false;

    // The outputs are assigned only after a complete read, so every earlier return leaves them as
    // they were.
    buffer = std::move (decoded);
    sampleRate = reader->sampleRate;
    return true;
}

int builtinDrumSoundCount (int part)
{
    if (part < 0 || part >= numDrumParts)
        return 0;
    return std::max (drumOptions (part).size(), DrumLibrary::count (part));
}
} // namespace zvl
