// The processor's temporary renders: the mix, a stem's audio and a stem's notes as files that the
// Output page drags out or exports.

#include "StemSource.h"
#include "TempRender.h"

#include <app/PluginProcessor.h>

juce::String ZarvelAudioProcessor::renderBaseName (const juce::String& part) const
{
    const auto& blueprint = specForThisThread();
    return zvl::renderFileBaseName (part, blueprint.bpm, blueprint.keyTag());
}

juce::File ZarvelAudioProcessor::renderToTemp (const juce::AudioBuffer<float>& buffer, const juce::String& baseName)
{
    juce::MemoryBlock wav;
    if (! zvl::encodeWav24 (buffer, sampleRate.load(), wav))
        return {};
    return zvl::writeNewFile (zvl::privateTempFolder(), baseName, ".wav", wav);
}

juce::File ZarvelAudioProcessor::writeMasterWavTemp()
{
    // The mix buffer is made before the lock is taken, so that the lock covers only the mixing.
    std::vector<zvl::MixSource> sources;
    for (const auto& stem : stems)
        sources.push_back ({ &stem.rendered, 1.0f, 0.0f, false, false });
    juce::AudioBuffer<float> mix (2, std::max (songLength.load(), 0));
    mix.clear();
    {
        const juce::SpinLock::ScopedLockType lock (audioLock);
        const int length = std::max (songLength.load(), 0);
        if (length != mix.getNumSamples())
            mix.setSize (2, length, false, true);
        if (stemsReady)
        {
            for (size_t i = 0; i < sources.size(); ++i)
                sources[i] = { &stems[i].rendered, stems[i].gain, stems[i].pan, stems[i].mute, stems[i].solo };
            zvl::mixDownStereo (sources, mix);
        }
        else
            zvl::copyToStereo (fullMix, mix);
    }

    if (mix.getNumSamples() == 0)
        return {};
    return renderToTemp (mix, renderBaseName ("Instrumental"));
}

juce::File ZarvelAudioProcessor::writeStemWavTemp (int stem)
{
    if (! juce::isPositiveAndBelow (stem, zvl::numStems))
        return {};

    juce::AudioBuffer<float> copy;
    zvl::reserveCopyOf (audioLock, stems[(size_t) stem].rendered, copy);
    {
        const juce::SpinLock::ScopedLockType lock (audioLock);
        if (stems[(size_t) stem].rendered.getNumSamples() == 0)
            return {};
        copy.makeCopyOf (stems[(size_t) stem].rendered, true);
    }
    return renderToTemp (copy, renderBaseName (zvl::stemNames[(size_t) stem]));
}

juce::File ZarvelAudioProcessor::writeStemMidiTemp (int stem)
{
    if (! juce::isPositiveAndBelow (stem, zvl::numStems))
        return {};

    ensureStemSeq (stem);

    juce::MidiMessageSequence notes;
    {
        const juce::SpinLock::ScopedLockType lock (audioLock);
        notes = stemNotes[(size_t) stem];
    }
    if (notes.getNumEvents() == 0)
        return {};
    zvl::moveToChannel (notes, zvl::midiFileChannelFor (stem));

    juce::MemoryBlock smf;
    if (! zvl::encodeMidiFile (notes, specForThisThread().bpm, smf))
        return {};
    return zvl::writeNewFile (zvl::privateTempFolder(), renderBaseName (zvl::stemNames[(size_t) stem]), ".mid", smf);
}
