#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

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

/** Reads an audio file as a stem's new source: a regular file within the audio limits that the
    service's downloads obey (size, length, channels, sample rate), its first two channels at
    most, converted to `targetRate`. False, with `out` untouched, for anything else. Any thread. */
bool readReplacementAudio (const juce::File& file, double targetRate, juce::AudioBuffer<float>& out);
} // namespace zvl
