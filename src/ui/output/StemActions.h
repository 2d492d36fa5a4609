#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>

/** The stem actions' file work, apart from any component so that tests call it directly. */
namespace zvl
{
/** The export menu's item ids. */
enum StemExportItem
{
    exportWavItem = 1,
    exportMidiItem = 2,
    replaceAudioItem = 3
};

/** What the replace dialog offers: the formats this build reads (no M4A on Linux). */
inline constexpr const char* replaceAudioPatterns = "*.wav;*.aif;*.aiff;*.flac;*.mp3";

/** True only for an existing regular file (a symbolic link counts as what it points to): a FIFO
    or a device would block or never end when read. */
bool isRegularFile (const juce::File& file);

/** How reading a file as a stem's new source ended. */
enum class ReplaceOutcome
{
    read,
    unreadable,   ///< not a regular file, or one that could not be opened or read whole
    notAudio,     ///< no kind of audio file this build reads
    beyondLimits, ///< larger, longer, wider or at a rate outside the audio limits
    undecodable,  ///< of a kind this build reads, but its audio could not be decoded
    stopped       ///< `stop` was raised (the program is going)
};

/** Reads an audio file as a stem's new source: a regular file within the audio limits that the
    service's downloads obey (size, length, channels, sample rate), its first two channels at
    most, converted to `targetRate`. The decode and the conversion end early once `stop` (when
    given) is raised. For anything but ReplaceOutcome::read, `out` is untouched. Any thread. */
ReplaceOutcome readReplacementAudio (const juce::File& file, double targetRate, juce::AudioBuffer<float>& out,
                                     const std::atomic<bool>* stop = nullptr);

/** Converts a stem's new source from `fromRate` to `toRate`, ending early once `stop` (when given)
    is raised: false then, with `audio` of no use. Any thread. */
bool convertReplacement (juce::AudioBuffer<float>& audio, double fromRate, double toRate,
                         const std::atomic<bool>* stop = nullptr);

/** The title and text of the message box that says why a file did not replace a stem's audio. */
inline constexpr const char* replaceRefusedTitle = "Audio Not Replaced";
juce::String replaceRefusalMessage (const juce::File& file, ReplaceOutcome outcome);
} // namespace zvl
