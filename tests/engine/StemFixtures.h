#pragma once

#include <app/PluginProcessor.h>

namespace vesk::test
{
/** Gives a stem new source audio (played as it is until rendered) the way a replacement does. */
inline void installSource (ZarvelAudioProcessor& p, int stem, const juce::AudioBuffer<float>& audio)
{
    juce::AudioBuffer<float> source (audio), rendered (audio);
    {
        const zvl::SharedAudio::Hold hold (p.sharedAudio);
        std::swap (p.stems[(size_t) stem].audio, source);
        std::swap (p.stems[(size_t) stem].rendered, rendered);
        p.stemSourceReplaced (stem);
        p.songLength = juce::jmax (p.songLength.load(), audio.getNumSamples());
    }
    p.sharedAudio.retire (source);
    p.sharedAudio.retire (rendered);
}
} // namespace vesk::test
