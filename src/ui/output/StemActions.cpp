#include "StemActions.h"

#include <app/PluginProcessor.h>
#include <cloud/AudioDownload.h>
#include <engine/RenderAbort.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvl
{
namespace
{
    constexpr int maxStemChannels = 2;

    /** Reads a whole regular file. The check and the read are made on one open descriptor, opened
        without blocking, so a path that turns into a FIFO meanwhile cannot hang the reader. */
    ReplaceOutcome readRegularFile (const juce::File& file, juce::MemoryBlock& bytes)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return ReplaceOutcome::unreadable;

        auto outcome = ReplaceOutcome::unreadable;
        struct stat info {};
        if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
        {
            if (info.st_size == 0)
                outcome = ReplaceOutcome::notAudio;
            else if (info.st_size > audioLimits::maxBytes)
                outcome = ReplaceOutcome::beyondLimits;
            else
            {
                bytes.setSize ((size_t) info.st_size, false);
                size_t done = 0;
                while (done < bytes.getSize())
                {
                    const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done);
                    if (got < 0 && errno == EINTR)
                        continue;
                    if (got <= 0)
                        break;
                    done += (size_t) got;
                }
                if (done == bytes.getSize())
                    outcome = ReplaceOutcome::read;
            }
        }
        ::close (fd);
        return outcome;
    }

    ReplaceOutcome replaceOutcomeOf (DecodeOutcome decode)
    {
        switch (decode)
        {
            case DecodeOutcome::decoded:      return ReplaceOutcome::read;
            case DecodeOutcome::notAudio:     return ReplaceOutcome::notAudio;
            case DecodeOutcome::beyondLimits: return ReplaceOutcome::beyondLimits;
            case DecodeOutcome::undecodable:  return ReplaceOutcome::undecodable;
            case DecodeOutcome::stopped:      return ReplaceOutcome::stopped;
        }
        return ReplaceOutcome::undecodable;
    }

    bool raised (const std::atomic<bool>* stop)
    {
        return stop != nullptr && stop->load();
    }
} // namespace

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
        && S_ISREG (info.st_mode);
}

ReplaceOutcome readReplacementAudio (const juce::File& file, double targetRate, juce::AudioBuffer<float>& out,
                                     const std::atomic<bool>* stop)
{
    juce::MemoryBlock bytes;
    if (file.getFullPathName().isEmpty())
        return ReplaceOutcome::unreadable;
    if (const auto read = readRegularFile (file, bytes); read != ReplaceOutcome::read)
        return read;

    juce::AudioBuffer<float> decoded;
    double fileRate = 0.0;
    const auto decode = replaceOutcomeOf (decodeAudio (bytes.getData(), bytes.getSize(), decoded, fileRate,
                                                       audioLimits::maxSeconds, maxStemChannels));
    // The file's bytes are as large as the audio itself: gone before the conversion takes more.
    bytes.reset();
    if (decode != ReplaceOutcome::read)
        return raised (stop) ? ReplaceOutcome::stopped : decode;

    // Converting twenty minutes takes seconds; the program may be going meanwhile.
    {
        const AbandonScope scope (stop);
        ZarvelAudioProcessor::resampleInPlace (decoded, fileRate, targetRate);
    }
    if (raised (stop))
        return ReplaceOutcome::stopped;

    out = std::move (decoded);
    return ReplaceOutcome::read;
}

juce::String replaceRefusalMessage (const juce::File& file, ReplaceOutcome outcome)
{
    const auto name = "\"" + file.getFileName() + "\"";
    switch (outcome)
    {
        case ReplaceOutcome::unreadable:
            return "VESK couldn't read " + name + ". Check that it is a file and that you can open it.";
        case ReplaceOutcome::notAudio:
            return name + " isn't an audio file VESK can read. Choose a WAV, AIFF, FLAC or MP3 file.";
        case ReplaceOutcome::beyondLimits:
            return name + " is more than a stem can hold. VESK takes up to "
                 + juce::String ((int) (audioLimits::maxSeconds / 60.0)) + " minutes of audio, up to "
                 + juce::String (audioLimits::maxChannels) + " channels at "
                 + juce::String ((int) (audioLimits::minSampleRate / 1000.0)) + " to "
                 + juce::String ((int) (audioLimits::maxSampleRate / 1000.0)) + " kHz, in a file of up to "
                 + juce::String ((int) (audioLimits::maxBytes / (1024 * 1024))) + " MB.";
        case ReplaceOutcome::undecodable:
            return "VESK couldn't decode the audio in " + name + ". The file may be damaged.";
        case ReplaceOutcome::read:
        case ReplaceOutcome::stopped:
            break;
    }
    return {};
}
} // namespace zvl
