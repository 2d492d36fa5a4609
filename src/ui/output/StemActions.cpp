/*
 * Reads a file chosen to replace a stem's audio and turns every way that can end into a
 * ReplaceOutcome and a message. readReplacementAudio reads the whole regular file within the byte
 * limit and decodes at most two channels within the length limit. It then frees the raw bytes and
 * resamples to the target rate. A raised stop flag turns a failed decode or conversion into
 * stopped. replaceRefusalMessage words each refusal from the same audio limits and gives nothing
 * for read or stopped.
 */
#include "StemActions.h"

#include <app/PluginProcessor.h>
#include <cloud/AudioDownload.h>
#include <engine/RenderAbort.h>
#include <model/BoundedInput.h>

#include <sys/stat.h>

namespace zvl
{
namespace
{
    constexpr int maxStemChannels = 2;

    /** Reads a whole regular file within the audio limits, refusing a FIFO or a device at once. */
    ReplaceOutcome readStemFile (const juce::File& file, juce::MemoryBlock& bytes)
    {
        switch (readRegularFile (file, audioLimits::maxBytes, bytes))
        {
            // A file that opens but holds no bytes counts as not audio rather than unreadable.
            case RegularFileRead::read:     return bytes.isEmpty() ? ReplaceOutcome::notAudio : ReplaceOutcome::read;
            case RegularFileRead::tooLarge: return ReplaceOutcome::beyondLimits;
            case RegularFileRead::missing:
            case RegularFileRead::unreadable:
            case RegularFileRead::notRegular:
            // Every other read failure, including a FIFO or device refused as not regular, falls
            // through to unreadable.
            case RegularFileRead::failed:   break;
        }
        return ReplaceOutcome::unreadable;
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

    // A null stop means the caller cannot stop the work, so it never counts as raised.
    bool raised (const std::atomic<bool>* stop)
    {
        return stop != nullptr && stop->load();
    }
} // namespace

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file passes.
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
        && S_ISREG (info.st_mode);
}

ReplaceOutcome readReplacementAudio (const juce::File& file, double targetRate, juce::AudioBuffer<float>& out,
                                     const std::atomic<bool>* stop)
{
    juce::MemoryBlock bytes;
    if (file.getFullPathName().isEmpty())
        return ReplaceOutcome::unreadable;
    if (const auto read = readStemFile (file, bytes); read != ReplaceOutcome::read)
        return read;

    juce::AudioBuffer<float> decoded;
    double fileRate = 0.0;
    const auto decode = replaceOutcomeOf (decodeAudio (bytes.getData(), bytes.getSize(), decoded, fileRate,
                                                       audioLimits::maxSeconds, maxStemChannels));
    // The file's bytes are as large as the audio itself: gone before the conversion takes more.
    bytes.reset();
    // A decode that failed while stop was raised may have failed because of it, so it reports
    // stopped rather than blaming the file.
    if (decode != ReplaceOutcome::read)
        return raised (stop) ? ReplaceOutcome::stopped : decode;

    if (! convertReplacement (decoded, fileRate, targetRate, stop))
        return ReplaceOutcome::stopped;

    out = std::move (decoded);
    return ReplaceOutcome::read;
}

bool convertReplacement (juce::AudioBuffer<float>& audio, double fromRate, double toRate, const std::atomic<bool>* stop)
{
    // Converting twenty minutes takes seconds; the program may be going meanwhile.
    {
        // The resample runs inside a scope given the stop flag. The result is judged by the flag
        // afterwards, so a raised flag gives false whatever the resample produced.
        const AbandonScope scope (stop);
        ZarvelAudioProcessor::resampleInPlace (audio, fromRate, toRate);
    }
    return ! raised (stop);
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
            // The int casts truncate each limit to a whole number: seconds to minutes, hertz to
            // kilohertz, bytes to mebibytes.
            return name + " is more than a stem can hold. VESK takes up to "
                 + juce::String ((int) (audioLimits::maxSeconds / 60.0)) + " minutes of audio, up to "
                 + juce::String (audioLimits::maxChannels) + " channels at "
                 + juce::String ((int) (audioLimits::minSampleRate / 1000.0)) + " to "
                 + juce::String ((int) (audioLimits::maxSampleRate / 1000.0)) + " kHz, in a file of up to "
                 + juce::String ((int) (audioLimits::maxBytes / (1024 * 1024))) + " MB.";
        case ReplaceOutcome::undecodable:
            return "VESK couldn't decode the audio in " + name + ". The file may be damaged.";
        case ReplaceOutcome::read:
        // These get no message: a read replaced the audio, and a stop means the program is going.
        case ReplaceOutcome::stopped:
            break;
    }
    return {};
}
} // namespace zvl
