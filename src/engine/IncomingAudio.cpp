#include "IncomingAudio.h"

#include <cmath>

namespace zvl
{
namespace
{
/** Formats whose samples are stored as they are, so their size follows from the frame count. */
bool storesPlainSamples (const juce::AudioFormatReader& reader)
{
    const auto& name = reader.getFormatName();
    return name == "WAV file" || name == "AIFF file";
}
} // namespace

void sanitiseIncomingAudio (juce::AudioBuffer<float>& buffer)
{
    const int frames = buffer.getNumSamples();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < frames; ++i)
        {
            const auto s = samples[i];
            samples[i] = std::isfinite (s) ? juce::jlimit (-maxIncomingMagnitude, maxIncomingMagnitude, s) : 0.0f;
        }
    }
}

juce::int64 framesTheBytesCanHold (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
{
    if (fileBytes <= 0)
        return 0;

    if (storesPlainSamples (reader))
    {
        const auto bytesPerSample = juce::jmax (1, ((int) reader.bitsPerSample + 7) / 8);
        const auto bytesPerFrame = (juce::int64) bytesPerSample * juce::jmax (1, (int) reader.numChannels);
        return fileBytes / bytesPerFrame;
    }

    return fileBytes * maxCompressedFramesPerByte;
}
} // namespace zvl
