// The processor's temporary renders: the mix, a stem's audio and a stem's notes as files that the
// Output page drags out or exports.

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
    juce::AudioBuffer<float> mix;
    {
        const juce::SpinLock::ScopedLockType lock (audioLock);
        const int length = songLength.load();
        if (stemsReady)
        {
            std::vector<zvl::MixSource> sources;
            for (const auto& stem : stems)
                sources.push_back ({ &stem.rendered, stem.gain, stem.pan, stem.mute, stem.solo });
            mix = zvl::mixDownStereo (sources, length);
        }
        else
            mix = zvl::stereoCopy (fullMix, length);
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
    {
        const juce::SpinLock::ScopedLockType lock (audioLock);
        if (stems[(size_t) stem].rendered.getNumSamples() == 0)
            return {};
        copy.makeCopyOf (stems[(size_t) stem].rendered);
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

    juce::MemoryBlock smf;
    if (! zvl::encodeMidiFile (notes, specForThisThread().bpm, smf))
        return {};
    return zvl::writeNewFile (zvl::privateTempFolder(), renderBaseName (zvl::stemNames[(size_t) stem]), ".mid", smf);
}
