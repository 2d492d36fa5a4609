#include "AudioDownload.h"

#include "ServiceRequest.h"

#include <engine/AudioFileShape.h>
#include <engine/IncomingAudio.h>
#include <engine/PieceWatch.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace zvl
{
namespace
{
    constexpr double audibleRms = 0.001;
    /** Decoding twenty minutes takes seconds; one still running after this is not a real file. */
    constexpr double decodeTimeLimitMs = 60000.0;

    bool withinLimits (int channels, juce::int64 frames, double rate)
    {
        return channels >= 1 && channels <= audioLimits::maxChannels
            && std::isfinite (rate) && rate >= audioLimits::minSampleRate && rate <= audioLimits::maxSampleRate
            && frames >= 1 && (double) frames <= rate * audioLimits::maxSeconds
            && frames * channels <= audioLimits::maxSamples;
    }

    /** Formats whose bytes say exactly how many frames they hold. */
    bool storesPlainSamples (AudioContainer container)
    {
        return container == AudioContainer::wav || container == AudioContainer::aiff;
    }

    /** The bytes of a file as they are, read with the lengths inspectAudioFile fitted to them in
        place of those its header holds, without a copy of the file. */
    class FittedLengthsStream : public juce::MemoryInputStream
    {
    public:
        FittedLengthsStream (const void* fileBytes, size_t size, std::vector<FittedLength> lengthsToFit)
            : juce::MemoryInputStream (fileBytes, size, false), lengths (std::move (lengthsToFit))
        {
        }

        int read (void* destination, int maxBytes) override
        {
            const auto from = getPosition();
            const auto got = juce::MemoryInputStream::read (destination, maxBytes);
            auto* bytes = static_cast<juce::uint8*> (destination);
            for (const auto& length : lengths)
            {
                const auto bigEndian = juce::ByteOrder::swapIfLittleEndian (length.value);
                const auto* field = reinterpret_cast<const juce::uint8*> (&bigEndian);
                for (size_t i = 0; i < sizeof (bigEndian); ++i)
                    if (const auto at = (juce::int64) (length.at + i) - from; at >= 0 && at < got)
                        bytes[at] = field[i];
            }
            return got;
        }

    private:
        const std::vector<FittedLength> lengths;
    };

    const char* formatNameOf (AudioContainer container)
    {
        switch (container)
        {
            case AudioContainer::wav:       return "WAV file";
            case AudioContainer::aiff:      return "AIFF file";
            case AudioContainer::flac:      return "FLAC file";
            case AudioContainer::oggVorbis: return "Ogg-Vorbis file";
            case AudioContainer::mp3:       return "MP3 file";
            case AudioContainer::none:      break;
        }
        return "";
    }

    /** Reads `frames` frames of the first `channels` channels a piece at a time, and gives up when
        the thread's switch is thrown or the time limit has passed. With `exactLength` (the bytes
        say how many frames they hold) the buffer is sized once; otherwise it grows only as audio
        arrives. A buffer longer than what was read is cut without a copy: its pages never
        written were never taken. */
    bool readInPieces (juce::AudioFormatReader& reader, int channels, juce::int64 frames, bool exactLength,
                       juce::AudioBuffer<float>& out)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + decodeTimeLimitMs;

        out.setSize (channels, (int) (exactLength ? frames : juce::jmin (frames, (juce::int64) decodeFramesPerPiece)));
        juce::int64 done = 0;

        const auto pieces = (frames + decodeFramesPerPiece - 1) / decodeFramesPerPiece;
        while (done < frames)
        {
            if (requestsAborted() || juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;
            beforePiece (PieceWatcher::Job::decode, done / decodeFramesPerPiece, pieces);

            const auto piece = (int) juce::jmin ((juce::int64) decodeFramesPerPiece, frames - done);
            if (done + piece > out.getNumSamples())
                out.setSize (channels, (int) juce::jmin (frames, juce::jmax (done + piece, (juce::int64) out.getNumSamples() * 2)),
                             true, false, false);

            juce::HeapBlock<float*> pointers ((size_t) channels);
            for (int ch = 0; ch < channels; ++ch)
                pointers[ch] = out.getWritePointer (ch, (int) done);
            const bool more = reader.read (pointers.get(), channels, done, piece);
            done += piece;
            if (! more)
                break;
        }

        if (done < out.getNumSamples())
            out.setSize (channels, (int) done, true, false, true);
        return done > 0;
    }
} // namespace

DecodeOutcome decodeAudio (const void* data, size_t size, juce::AudioBuffer<float>& out, double& fileRate,
                           double secondsWanted, int channelsWanted)
{
    if (data == nullptr || size == 0)
        return DecodeOutcome::notAudio;
    if ((juce::int64) size > audioLimits::maxBytes)
        return DecodeOutcome::beyondLimits;

    const auto shape = inspectAudioFile (data, size);
    if (shape.container == AudioContainer::none)
        return shape.outsideLimits ? DecodeOutcome::beyondLimits : DecodeOutcome::notAudio;
    if (shape.maxFrames < 1)
        return DecodeOutcome::undecodable;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::AudioFormat* format = nullptr;
    for (auto* candidate : formats)
        if (candidate->getFormatName() == formatNameOf (shape.container))
            format = candidate;
    if (format == nullptr)
        return DecodeOutcome::notAudio;

    auto stream = std::make_unique<FittedLengthsStream> (data, size, shape.fittedLengths);
    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.get(), false));
    if (reader == nullptr)
        return DecodeOutcome::undecodable;
    stream.release(); // the reader owns it now

    // The header's length is only a claim: a few kilobytes claiming twenty minutes would cost
    // hundreds of megabytes and seconds of decoding for nothing. What the bytes' own frames can
    // give is the bound. WAV and AIFF bytes say exactly what they hold, so a file whose length
    // was never filled in (a recording to a pipe, a download cut short) is judged by its bytes;
    // a compressed file claiming more than the limits is no file we want.
    const auto held = juce::jmin (shape.maxFrames, framesTheBytesCanHold (*reader, (juce::int64) size));
    const auto claimed = storesPlainSamples (shape.container) ? juce::jmin (reader->lengthInSamples, held)
                                                              : reader->lengthInSamples;
    if (! withinLimits ((int) reader->numChannels, claimed, reader->sampleRate))
        return claimed < 1 ? DecodeOutcome::undecodable : DecodeOutcome::beyondLimits;

    const auto wanted = (juce::int64) std::ceil (juce::jmax (0.0, secondsWanted) * reader->sampleRate);
    const auto frames = juce::jmin (claimed, held, wanted);
    if (frames < 1)
        return DecodeOutcome::undecodable;

    juce::AudioBuffer<float> decoded;
    const auto channels = juce::jlimit (1, (int) reader->numChannels, channelsWanted);
    if (! readInPieces (*reader, channels, frames, storesPlainSamples (shape.container), decoded))
        return requestsAborted() ? DecodeOutcome::stopped : DecodeOutcome::undecodable;

    // Some readers learn the rate only as they decode, and may change it on the way.
    const auto rate = reader->sampleRate;
    if (! std::isfinite (rate) || rate < audioLimits::minSampleRate || rate > audioLimits::maxSampleRate)
        return DecodeOutcome::beyondLimits;

    sanitiseIncomingAudio (decoded);
    out = std::move (decoded);
    fileRate = rate;
    return DecodeOutcome::decoded;
}

bool decodeAudioBytes (const void* data, size_t size, juce::AudioBuffer<float>& out, double& fileRate)
{
    return decodeAudio (data, size, out, fileRate) == DecodeOutcome::decoded;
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
