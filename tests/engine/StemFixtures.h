#pragma once

#include <app/PluginProcessor.h>

namespace vesk::test
{
/** Gives a stem new source audio (played as it is until rendered) the way a replacement does. */
inline void installSource (ZarvelAudioProcessor& p, int stem, const juce::AudioBuffer<float>& audio)
{
    const juce::SpinLock::ScopedLockType lock (p.audioLock);
    p.stems[(size_t) stem].audio.makeCopyOf (audio);
    p.stems[(size_t) stem].rendered.makeCopyOf (audio);
    p.stemSourceReplaced (stem);
    p.songLength = juce::jmax (p.songLength.load(), audio.getNumSamples());
}
} // namespace vesk::test
