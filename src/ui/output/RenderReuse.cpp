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

    const juce::SpinLock::ScopedLockType lock (p.audioLock);
    const bool ready = p.stemsReady;
    text << p.songLength.load() << "|" << (ready ? "stems" : "mix") << "|";
    if (! ready)
        return text + bufferFingerprint (p.fullMix);

    for (const auto& stem : p.stems)
        text << bufferFingerprint (stem.rendered) << "," << stem.gain.load() << "," << stem.pan.load() << ","
             << (int) stem.mute.load() << (int) stem.solo.load() << ";";
    return text;
}

juce::String stemWavSignature (ZarvelAudioProcessor& p, int stem)
{
    if (! juce::isPositiveAndBelow (stem, (int) p.stems.size()))
        return {};
    juce::String text;
    text << p.renderBaseName (stemNames[(size_t) stem]) << "|" << p.sampleRate.load() << "|";
    const juce::SpinLock::ScopedLockType lock (p.audioLock);
    return text + bufferFingerprint (p.stems[(size_t) stem].rendered);
}
} // namespace zvl
