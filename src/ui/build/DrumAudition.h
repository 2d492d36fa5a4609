#pragma once

#include <model/BuildSpec.h>
#include <model/CustomStores.h>

#include <juce_audio_basics/juce_audio_basics.h>

class ZarvelAudioProcessor;

/** Preparing the one-shot sound that a drum part's play button auditions. Everything here runs
    on the message thread; the buffer is handed to the processor's preview when it is ready. */
namespace zvl::audition
{
/** A user sample is read for at most this long and this many channels, which bounds a click. */
static constexpr double maxUserSampleSeconds = 3.0;
static constexpr int maxUserSampleChannels = 2;
/** Only the start of a user file is read: three seconds of two channels of 32-bit samples at
    384 kHz take 9.2 MB, so this holds the sound with its headers, and a click never reads a
    whole album from disk. */
static constexpr size_t maxUserSampleBytes = 16 * 1024 * 1024;
/** The rate the synthesis falls back to while no audio device has prepared the processor. */
static constexpr double fallbackSampleRate = 44100.0;

/** The synthesised hit of a part (0..8) and option at a sample rate: two identical channels of
    the part's length, faded to exactly 0 at the end, at most 0.9 in magnitude. The same inputs
    always give the same samples. */
juce::AudioBuffer<float> synthesizeDrumHit (int part, int option, double sampleRate);

/** The number of samples `synthesizeDrumHit` makes for a part at a rate. */
int synthesizedLength (int part, double sampleRate);

/** A user sample read for auditioning: the first 3 s of at most two channels, converted to
    `targetRate`. The file's start goes through the same checks as every other audio from
    outside (decodeAudio), so a crafted file is refused before a decoder walks it. Empty when the
    path is not a regular file (a FIFO or device would block the read), or its start cannot be
    decoded or lies outside the audio limits (channels, a sample rate outside 1 kHz..384 kHz). */
juce::AudioBuffer<float> readUserSample (const juce::File& file, double targetRate);

/** Where the sound of an audition came from. */
enum class Source
{
    nothing,
    userSample,
    builtin,
    synthesised
};

struct Prepared
{
    Source source = Source::nothing;
    juce::AudioBuffer<float> buffer;
};

/** The sound of drum part `part`'s first selected option (option 0 when nothing is selected):
    the user sample when the option is one, else the embedded sample, else a synthesised hit. A
    user sample that cannot be read gives nothing, so a broken file never plays something else. */
Prepared prepare (const BuildSpec& spec, const CustomDrumStore& store, int part, double sampleRate);

/** Prepares part `part`'s sound from the processor's blueprint and the drum store and, when
    there is one, starts it as the processor's preview from its first sample. */
void auditionDrum (ZarvelAudioProcessor& processor, int part);
} // namespace zvl::audition
