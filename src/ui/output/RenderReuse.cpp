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
    // Called on every tick of an idle page, so it reads no samples: every install of audio moves
    // the install count on, and the settings that the mix-down applies are read as they are. The
    // count is read first: an install landing meanwhile moves it on again for the next call.
    const auto installs = p.sharedAudio.installCount();
    const bool ready = p.stemsReady.load();

    juce::String text;
    text << p.renderBaseName ("Instrumental") << "|" << p.sampleRate.load() << "|" << p.songLength.load() << "|"
         << (ready ? "stems" : "mix") << "|" << (juce::int64) installs;
    if (! ready)
        return text;

    for (const auto& stem : p.stems)
        text << ";" << stem.gain.load() << "," << stem.pan.load() << "," << (int) stem.mute.load()
             << (int) stem.solo.load();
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
        const zvl::SharedAudio::Hold hold (p.sharedAudio, zvl::SharedAudio::HoldKind::pin);
        p.sharedAudio.pin (render, p.stems[(size_t) stem].rendered);
    }
    return text + bufferFingerprint (render.audio());
}
} // namespace zvl
