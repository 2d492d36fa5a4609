/*
 * Builds the buffer for auditioning the drum part selected in the spec and hands it to the
 * processor's preview. The first selected option picks one of three sources: a user sample from
 * the custom store when the option lies past the built-in sounds, a decoded library sound
 * otherwise, and a synthesized hit when the library cannot decode one. A synthesized hit is mono,
 * copied to both channels, clamped, faded and scaled by one gain. Its noise is seeded from part
 * and option, so the same choice always produces the same hit.
 */
#include "DrumAudition.h"

#include <app/PluginProcessor.h>
#include <cloud/AudioDownload.h>
#include <model/DrumLibrary.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <sys/stat.h>

namespace zvl::audition
{
namespace
{
/** Seconds per part in `DrumPart` order, in single precision as the lengths are defined. */
constexpr float hitSeconds[numDrumParts] = { 0.55f, 0.30f, 0.10f, 0.38f, 0.75f, 0.34f, 0.28f, 1.00f, 0.60f };
constexpr float twoPi = 6.2831855f;
constexpr float outputGain = 0.9f;
constexpr int fadeDivisor = 8;
constexpr int maxFadeSamples = 256;

/** The hit's noise: a 32-bit linear congruential generator, stepped before every draw. */
struct Noise
{
    juce::uint32 state;

    float next()
    {
        state = state * 1664525u + 1013904223u;
        // state >> 9 keeps 23 bits, 0..2^23-1, so scaling by 2^-22 gives 0..2 and the result falls
        // in -1..1.
        constexpr float scale = 1.0f / 4194304.0f; // 2^-22
        return (float) (state >> 9) * scale - 1.0f;
    }
};

// t is seconds since the start, v the option number as a float, noise the white sample and d its
// first difference. phase carries over between calls, so the kick and 808 can sweep their pitch.
float hitSample (int part, float t, float v, float noise, float d, float sr, float& phase)
{
    switch (part)
    {
        case kick:
        {
            const auto e = std::exp (-34.0f * t);
            // The pitch starts at (45+3v)+(150+12v) Hz and falls towards 45+3v as e decays. For
            // option 0 that is 195 Hz falling towards 45 Hz.
            phase += ((45.0f + 3.0f * v) + e * (150.0f + 12.0f * v)) * twoPi / sr;
            return std::exp (-(8.0f + v) * t) * std::sin (phase) + std::exp (-900.0f * t) * noise * 0.25f;
        }
        case snare:
            return std::sin (twoPi * (180.0f + 12.0f * v) * t) * std::exp (-24.0f * t) * 0.5f
                 + std::exp (-(18.0f + 3.0f * v) * t) * (0.4f * d + 0.6f * noise) * 0.8f;
        case hiHat:
            return std::exp (-(120.0f - 6.0f * v) * t) * d * 0.8f;
        case openHat:
            return std::exp (-(11.0f + 2.0f * v) * t) * d * 0.7f;
        case eightOhEight:
        {
            const auto e = std::exp (-60.0f * t);
            phase += (40.0f + 3.0f * v) * (1.0f + 0.5f * e) * twoPi / sr;
            // tanh saturates the sine into a rounder, driven tone, and 0.15v shifts it off centre
            // for higher options.
            return std::tanh (0.15f * v + 1.6f * std::sin (phase)) * std::exp (-3.2f * t);
        }
        case clap:
        {
            // Four bursts spaced 8 ms + 1.5 ms per option apart; each starts only once t passes
            // its offset.
            const auto gap = 0.008f + 0.0015f * v;
            constexpr int bursts = 4;
            float burst = 0.0f;
            for (int k = 0; k < bursts; ++k)
            {
                const auto since = t - (float) k * gap;
                if (since >= 0.0f)
                    burst += std::exp (-200.0f * since) * d;
            }
            return std::exp (-12.0f * t) * d * 0.5f + burst * 0.5f;
        }
        case percussion:
        {
            const auto f = 200.0f + 34.0f * v;
            return std::exp (-400.0f * t) * noise * 0.15f
                 + std::exp (-14.0f * t) * (std::sin (twoPi * f * t) + 0.4f * std::sin (twoPi * 1.5f * f * t)) * 0.6f;
        }
        case crash:
            return std::exp (-2.6f * t) * (0.3f * noise + 0.7f * d) * 0.6f;
        case rim:
            return std::sin (twoPi * (520.0f + 20.0f * v) * t) * std::exp (-8.0f * t) * 0.35f
                 + std::exp (-4.5f * t) * d * 0.45f;
        default:
            return 0.0f;
    }
}

double usableRate (double sampleRate)
{
    // A rate of zero or less, such as before the host has set one, is replaced by the fallback, so
    // lengths and pitches stay finite.
    return sampleRate > 0.0 ? sampleRate : fallbackSampleRate;
}

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    // POSIX stat with S_ISREG accepts only regular files, so a directory or device at the path is
    // refused before any stream is opened.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace

int synthesizedLength (int part, double sampleRate)
{
    if (part < 0 || part >= numDrumParts)
        return 0;
    // Length is rate times the part's seconds, truncated: a kick of 0.55 s at 44100 Hz gives 24255
    // samples. Parts outside the table give 0.
    return (int) (usableRate (sampleRate) * (double) hitSeconds[part]);
}

juce::AudioBuffer<float> synthesizeDrumHit (int part, int option, double sampleRate)
{
    const auto n = synthesizedLength (part, sampleRate);
    juce::AudioBuffer<float> hit (2, n);
    hit.clear();
    if (n == 0)
        return hit;

    const auto sr = (float) usableRate (sampleRate);
    const auto v = (float) juce::jmax (option, 0);
    // The seed depends only on option and part. For option 2 and part 1 it is 1954+131+12345 =
    // 14430, and setting the low bit gives 14431.
    Noise noise { ((juce::uint32) option * 977u + (juce::uint32) part * 131u + 12345u) | 1u };
    float previousNoise = 0.0f, phase = 0.0f;

    auto* left = hit.getWritePointer (0);
    for (int i = 0; i < n; ++i)
    {
        const auto t = (float) i / sr;
        const auto white = noise.next();
        // The first difference of white noise is brighter than the noise itself; the hats, clap
        // and cymbals use it.
        const auto d = white - previousNoise;
        previousNoise = white;
        left[i] = juce::jlimit (-1.0f, 1.0f, hitSample (part, t, v, white, d, sr, phase));
    }

    // A short fade to exactly 0 so the hit never ends in a click.
    if (n >= fadeDivisor)
    {
        // At 48000 Hz a 0.10 s hat has 4800 samples; 4800/8 = 600 is capped at 256. At j = 0 the
        // last sample is multiplied by 0.
        const auto fade = juce::jmin (n / fadeDivisor, maxFadeSamples);
        for (int j = 0; j < fade; ++j)
            left[n - 1 - j] *= (float) j / (float) fade;
    }

    // Left is copied into right, so both channels are identical.
    hit.copyFrom (1, 0, hit, 0, 0, n);
    hit.applyGain (outputGain);
    return hit;
}

juce::AudioBuffer<float> readUserSample (const juce::File& file, double targetRate)
{
    // An empty path or anything other than a regular file gives an empty buffer, which prepare
    // treats as nothing to play.
    if (file.getFullPathName().isEmpty() || ! isRegularFile (file))
        return {};

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    juce::MemoryBlock start;
    // Only the first maxUserSampleBytes of the file are read, and decoding is limited to
    // maxUserSampleSeconds, so a huge file costs no more than that.
    in.readIntoMemoryBlock (start, (ssize_t) maxUserSampleBytes);

    juce::AudioBuffer<float> decoded;
    double fileRate = 0.0;
    if (decodeAudio (start.getData(), start.getSize(), decoded, fileRate, maxUserSampleSeconds) != DecodeOutcome::decoded)
        return {};

    if (decoded.getNumChannels() > maxUserSampleChannels)
        decoded.setSize (maxUserSampleChannels, decoded.getNumSamples(), true, false, true);

    ZarvelAudioProcessor::resampleInPlace (decoded, fileRate, targetRate);
    return decoded;
}

Prepared prepare (const BuildSpec& spec, const CustomDrumStore& store, int part, double sampleRate)
{
    Prepared result;
    if (part < 0 || part >= numDrumParts)
        return result;

    const auto& selection = spec.drum[(size_t) part];
    // Only the first selected option is auditioned, and an empty selection plays option 0.
    const auto option = selection.empty() ? 0 : selection.front();
    // A count of 0 means the page has not counted the options yet; the custom samples then still
    // start after every built-in sound, never at option 0.
    const auto counted = spec.drumCount[(size_t) part];
    const auto builtins = counted > 0 ? counted : builtinDrumSoundCount (part);
    const auto& customs = store[(size_t) part];

    // Custom samples follow the built-ins. With 6 built-ins and 2 custom samples, option 7 reads
    // customs[1], while option 9 falls through to the library and then to synthesis.
    if (option >= builtins && option - builtins < (int) customs.size())
    {
        result.buffer = readUserSample (juce::File (customs[(size_t) (option - builtins)].path), sampleRate);
        result.source = result.buffer.getNumSamples() > 0 ? Source::userSample : Source::nothing;
        return result;
    }

    double fileRate = 0.0;
    if (DrumLibrary::decode (part, option, result.buffer, fileRate) && result.buffer.getNumSamples() > 0)
    {
        ZarvelAudioProcessor::resampleInPlace (result.buffer, fileRate, sampleRate);
        result.source = Source::builtin;
        return result;
    }

    result.buffer = synthesizeDrumHit (part, option, sampleRate);
    result.source = Source::synthesised;
    return result;
}

void auditionDrum (ZarvelAudioProcessor& processor, int part)
{
    // The sample rate is read atomically because it is stored in an atomic on the processor.
    auto prepared = prepare (processor.spec, customDrumStore(), part, processor.sampleRate.load());
    // Preview starts only for a real source with samples.
    if (prepared.source != Source::nothing && prepared.buffer.getNumSamples() > 0)
        processor.startPreview (std::move (prepared.buffer));
}
} // namespace zvl::audition
