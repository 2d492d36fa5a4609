#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <vector>

namespace zvl
{
/** The folder for temporary renders, "VESK" in the temporary directory, made private to the user:
    created with mode 0700, and accepted only when it is a real directory (not a symbolic link)
    owned by this user; a folder of ours that others can read is closed to them. Returns an empty
    file when no such folder can be had. */
juce::File privateTempFolder();

/** Writes `data` as a new file in `folder`, named baseName + extension, or baseName + 2, 3, ...
    + extension when that name is taken; an existing file is never replaced and no symbolic link
    is followed. The file appears only complete. Returns it, or an empty file when it could not be
    written completely (`whyNotWritten`, when given, then says why: "the disk is full") or `abort`
    (when given) became true meanwhile: nothing is left behind. An empty `folder` is
    privateTempFolder's answer when it could not have its folder. */
juce::File writeNewFile (const juce::File& folder, const juce::String& baseName, const juce::String& extension,
                         const juce::MemoryBlock& data, const std::atomic<bool>* abort = nullptr,
                         juce::String* whyNotWritten = nullptr);

/** The bytes of a WAV file: 24-bit integer PCM at `sampleRate`, as many channels as the buffer
    (at least 1), no metadata. False when no writer could be made or the write failed, and when
    `abort` (when given) became true: the encoding then stops within a piece and `out` is emptied. */
bool encodeWav24 (const juce::AudioBuffer<float>& buffer, double sampleRate, juce::MemoryBlock& out,
                  const std::atomic<bool>* abort = nullptr);

/** Supplies the samples of a WAV file a piece at a time: fills `piece` (cleared, up to
    `kWavPieceFrames` frames) with the frames that start at `start`. */
using WavPieceFill = std::function<void (juce::AudioBuffer<float>& piece, int start)>;
inline constexpr int kWavPieceFrames = 65536;

/** The same bytes as `encodeWav24` for `numSamples` frames that `fill` supplies piece by piece,
    so that what is written never has to be whole in memory as samples. When `abort` is given and
    becomes true, no further piece is filled: false comes back and `out` is emptied. */
bool encodeWav24InPieces (int numChannels, int numSamples, double sampleRate, const WavPieceFill& fill,
                          juce::MemoryBlock& out, const std::atomic<bool>* abort = nullptr);

/** The tempo a MIDI file is written with: `bpm` kept within what the file's tempo field and tick
    arithmetic can hold. */
double midiFileTempo (double bpm);

/** The bytes of a standard MIDI file of format 1 with one track at 960 ticks per quarter note:
    one tempo event at tick 0, then the events of `notes` (time stamps in seconds) at their ticks. */
bool encodeMidiFile (const juce::MidiMessageSequence& notes, double bpm, juce::MemoryBlock& out);

/** The channel a stem's notes are written on in a MIDI file: 10, the General MIDI drum channel,
    for the Drums stem (index 0), whatever channel its notes came with; 0 (each note keeps its
    own) for the other stems. */
int midiFileChannelFor (int stem);

/** `notes` with every channel message moved to `channel` (1 to 16); unchanged for channel 0. */
void moveToChannel (juce::MidiMessageSequence& notes, int channel);

/** "VESK-" + label + "-" + bpm + "bpm", then "-" + keyTag when that is not empty, made a legal file name. */
juce::String renderFileBaseName (const juce::String& label, int bpm, const juce::String& keyTag);

/** One stem as the export mixdown sees it. */
struct MixSource
{
    const juce::AudioBuffer<float>* audio = nullptr;
    float gain = 1.0f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;
};

/** Adds the stems, from their sample `sourceStart` on, into the stereo buffer `mix` (over its
    length) with their gains and pans: when any stem is soloed only soloed stems take part,
    otherwise every stem that is not muted. */
void mixDownStereo (const std::vector<MixSource>& stems, juce::AudioBuffer<float>& mix, int sourceStart = 0);

/** Copies `source` from its sample `sourceStart` on into the stereo buffer `mix` over their common
    length (a mono source on both sides). */
void copyToStereo (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& mix, int sourceStart = 0);
} // namespace zvl
