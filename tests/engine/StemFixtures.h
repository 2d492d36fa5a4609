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

/** Makes `notes` the stem's notes the way every writer installs them (the flags stay as they are). */
inline void installNotes (ZarvelAudioProcessor& p, int stem, juce::MidiMessageSequence notes)
{
    zvl::SharedNotes::Prepared prepared (std::move (notes));
    const zvl::SharedAudio::Hold hold (p.sharedAudio);
    p.stemNotes.swapLocked (stem, prepared);
}

/** `count` notes on channel 1 as the service sends them, one every `spacing` seconds for half of
    it, their pitches and velocities varied by `shift`. */
inline juce::MidiMessageSequence manyNotes (int count, double spacing, int shift = 0)
{
    juce::MidiMessageSequence seq;
    for (int i = 0; i < count; ++i)
    {
        const int note = 36 + (i * 5 + shift) % 48;
        const auto velocity = (juce::uint8) (1 + (i + shift) % 127);
        seq.addEvent (juce::MidiMessage::noteOn (1, note, velocity), i * spacing);
        seq.addEvent (juce::MidiMessage::noteOff (1, note), (i + 0.5) * spacing);
    }
    seq.updateMatchedPairs();
    return seq;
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
