#include "AudioDownload.h"

#include <engine/IncomingAudio.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace zvl
{
namespace
{
    constexpr double audibleRms = 0.001;
    /** The framework's name for its MP3 decoder. */
    constexpr const char* mp3FormatName = "MP3 file";

    bool withinLimits (const juce::AudioFormatReader& reader)
    {
        const auto channels = (int) reader.numChannels;
        const auto frames = reader.lengthInSamples;
        const auto rate = reader.sampleRate;

        return channels >= 1 && channels <= audioLimits::maxChannels
            && std::isfinite (rate) && rate >= audioLimits::minSampleRate && rate <= audioLimits::maxSampleRate
            && frames >= 1 && (double) frames <= rate * audioLimits::maxSeconds
            && frames * channels <= audioLimits::maxSamples;
    }
} // namespace

bool decodeAudioBytes (const void* data, size_t size, juce::AudioBuffer<float>& out, double& fileRate)
{
    if (data == nullptr || size == 0 || (juce::int64) size > audioLimits::maxBytes)
        return false;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader;
    for (auto* format : formats)
    {
        if (format->getFormatName() == mp3FormatName && ! mayBeMp3 (data, size))
            continue;

        auto stream = std::make_unique<juce::MemoryInputStream> (data, size, false);
        reader.reset (format->createReaderFor (stream.get(), false));
        if (reader != nullptr)
        {
            stream.release(); // the reader owns it now
            break;
        }
    }

    if (reader == nullptr || ! withinLimits (*reader))
        return false;

    // The header's length is only a claim: a few kilobytes claiming twenty minutes would cost
    // hundreds of megabytes and seconds of decoding for nothing.
    const auto frames = juce::jmin (reader->lengthInSamples, framesTheBytesCanHold (*reader, (juce::int64) size));
    if (frames < 1)
        return false;

    juce::AudioBuffer<float> decoded ((int) reader->numChannels, (int) frames);
    decoded.clear();
    reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true);
    sanitiseIncomingAudio (decoded);

    out = std::move (decoded);
    fileRate = reader->sampleRate;
    return true;
}

void addStemInto (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source)
{
    if (source.getNumSamples() == 0 || source.getNumChannels() == 0)
        return;

    if (destination.getNumSamples() == 0 || destination.getNumChannels() == 0)
    {
        destination.makeCopyOf (source);
        return;
    }

    const int channels = juce::jmax (destination.getNumChannels(), source.getNumChannels());
    const int length = juce::jmax (destination.getNumSamples(), source.getNumSamples());
    destination.setSize (channels, length, true, true, false);

    for (int ch = 0; ch < channels; ++ch)
        destination.addFrom (ch, 0, source, juce::jmin (ch, source.getNumChannels() - 1), 0, source.getNumSamples());
}

bool hasAudibleSignal (const juce::AudioBuffer<float>& buffer)
{
    const int frames = buffer.getNumSamples();
    if (frames == 0)
        return false;

    const int channels = buffer.getNumChannels();
    double sum = 0.0;
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* samples = buffer.getReadPointer (ch);
        for (int i = 0; i < frames; ++i)
            sum += (double) samples[i] * (double) samples[i];
    }

    return std::sqrt (sum / ((double) frames * (double) juce::jmax (1, channels))) > audibleRms;
}
} // namespace zvl
