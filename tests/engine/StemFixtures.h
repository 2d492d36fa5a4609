#pragma once

#include <app/PluginProcessor.h>

#include <cstring>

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

/** The same events in the same order: time stamps and bytes alike. */
inline bool sameEvents (const juce::MidiMessageSequence& a, const juce::MidiMessageSequence& b)
{
    if (a.getNumEvents() != b.getNumEvents())
        return false;
    for (int i = 0; i < a.getNumEvents(); ++i)
    {
        const auto& x = a.getEventPointer (i)->message;
        const auto& y = b.getEventPointer (i)->message;
        if (x.getTimeStamp() != y.getTimeStamp() || x.getRawDataSize() != y.getRawDataSize()
            || std::memcmp (x.getRawData(), y.getRawData(), (size_t) x.getRawDataSize()) != 0)
            return false;
    }
    return true;
}
} // namespace vesk::test
