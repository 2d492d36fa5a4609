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

bool mayBeMp3 (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (bytes == nullptr || size < 4)
        return false;
    if (bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3')
        return true;

    // Frame sync (11 bits), version (2 bits, 01 reserved), layer (2 bits, 00 reserved), then
    // bit rate (4 bits, 1111 invalid) and sample rate (2 bits, 11 reserved).
    const bool sync = bytes[0] == 0xff && (bytes[1] & 0xe0) == 0xe0;
    const auto version = (bytes[1] >> 3) & 0x03;
    const auto layer = (bytes[1] >> 1) & 0x03;
    const auto bitRate = (bytes[2] >> 4) & 0x0f;
    const auto sampleRate = (bytes[2] >> 2) & 0x03;
    return sync && version != 1 && layer != 0 && bitRate != 0x0f && sampleRate != 0x03;
}

juce::int64 framesTheBytesCanHold (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
{
    if (fileBytes <= 0)
        return 0;

    if (storesPlainSamples (reader))
    {
        // A depth no real file has (the field is read as it stands) holds no frames at all.
        const auto bits = (int) reader.bitsPerSample;
        if (bits < 8 || bits > 64)
            return 0;
        const auto bytesPerSample = (bits + 7) / 8;
        const auto bytesPerFrame = (juce::int64) bytesPerSample * juce::jmax (1, (int) reader.numChannels);
        return fileBytes / bytesPerFrame;
    }

    return fileBytes * maxCompressedFramesPerByte;
}
} // namespace zvl
