#include "RenderReuse.h"

#include <app/PluginProcessor.h>

namespace zvl
{
namespace
{
// Enough spread-out samples to notice different audio of the same shape; few enough to cost nothing.
static constexpr int kFingerprintSamples = 64;
} // namespace

juce::String bufferFingerprint (const juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    juce::String text;
    text << channels << "x" << samples;
    if (channels == 0 || samples == 0)
        return text;

    juce::uint64 hash = 14695981039346656037ull;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* data = buffer.getReadPointer (ch);
        text << "@" << juce::String::toHexString ((juce::pointer_sized_int) data);
        for (int i = 0; i < kFingerprintSamples; ++i)
        {
            const auto index = (int) (((juce::int64) samples - 1) * i / (kFingerprintSamples - 1));
            juce::uint32 bits = 0;
            std::memcpy (&bits, data + index, sizeof (bits));
            hash = (hash ^ bits) * 1099511628211ull;
        }
    }
    text << "#" << juce::String::toHexString ((juce::int64) hash);
    return text;
}

juce::String fullMixSignature (ZarvelAudioProcessor& p)
{
    juce::String text;
    text << p.renderBaseName ("Instrumental") << "|" << p.sampleRate.load() << "|";

    // The buffers are pinned under the lock and fingerprinted after it.
    struct StemPart
    {
        zvl::SharedAudio::Pin pin;
        float gain = 1.0f, pan = 0.0f;
        bool mute = false, solo = false;
    };
    std::array<StemPart, zvl::numStems> parts;
    zvl::SharedAudio::Pin mixPin;
    bool ready = false;
    int length = 0;
    {
        const zvl::SharedAudio::Hold hold (p.sharedAudio);
        ready = p.stemsReady;
        length = p.songLength;
        if (ready)
        {
            for (size_t i = 0; i < parts.size(); ++i)
            {
                const auto& stem = p.stems[i];
                p.sharedAudio.pin (parts[i].pin, stem.rendered);
                parts[i].gain = stem.gain;
                parts[i].pan = stem.pan;
                parts[i].mute = stem.mute;
                parts[i].solo = stem.solo;
            }
        }
        else
            p.sharedAudio.pin (mixPin, p.fullMix);
    }

    text << length << "|" << (ready ? "stems" : "mix") << "|";
    if (! ready)
        return text + bufferFingerprint (mixPin.audio());

    for (const auto& part : parts)
        text << bufferFingerprint (part.pin.audio()) << "," << part.gain << "," << part.pan << ","
             << (int) part.mute << (int) part.solo << ";";
    return text;
}

juce::String stemWavSignature (ZarvelAudioProcessor& p, int stem)
{
    if (! juce::isPositiveAndBelow (stem, (int) p.stems.size()))
        return {};
    juce::String text;
    text << p.renderBaseName (stemNames[(size_t) stem]) << "|" << p.sampleRate.load() << "|";
    zvl::SharedAudio::Pin render;
    {
        const zvl::SharedAudio::Hold hold (p.sharedAudio);
        p.sharedAudio.pin (render, p.stems[(size_t) stem].rendered);
    }
    return text + bufferFingerprint (render.audio());
}
} // namespace zvl
