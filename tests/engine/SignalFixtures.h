/*
 * Builds repeatable test signals and measures processed audio, with no shared state between calls.
 * sine and noise make the inputs (stereo by default, amplitude 0.5). peakFrequency estimates the
 * strongest tone with an FFT. rms, allFinite, worstDifference and identical check or compare the
 * output. Tests rely on noise with the same arguments returning bit-for-bit the same buffer, so a
 * processed copy can be compared against a freshly made one.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <random>

namespace vesk::test
{
/** A sine of `freq` Hz and `amplitude`, the same on every channel. */
inline juce::AudioBuffer<float> sine (double freq, double sampleRate, int numSamples, int numChannels = 2, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * freq * i / sampleRate));
    return buffer;
}

/** Uniform noise in -amplitude..amplitude from a fixed seed, different on every channel. */
inline juce::AudioBuffer<float> noise (int numSamples, int numChannels = 2, float amplitude = 0.5f, unsigned seed = 7)
{
    // A fixed seed makes each call with equal arguments return the same samples. The channels
    // differ because one generator keeps running from channel to channel.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, dist (rng));
    return buffer;
}

/** The frequency of the strongest spectral peak of channel 0 over `length` samples from `start`
    (Hann window, parabolic interpolation between bins). */
inline double peakFrequency (const juce::AudioBuffer<float>& buffer, double sampleRate, int start = 0, int order = 15)
{
    // Order 15 gives a 32768-point FFT. data holds twice that because the frequency-only transform
    // needs the extra space. If the buffer ends before start + size, the rest stays zero.
    const int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data ((size_t) size * 2, 0.0f);
    for (int i = 0; i < size && start + i < buffer.getNumSamples(); ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (size - 1));
        data[(size_t) i] = (float) (buffer.getSample (0, start + i) * w);
    }
    fft.performFrequencyOnlyForwardTransform (data.data());

    int best = 1;
    // Bin 0 (DC) is skipped, and the search stops two bins short of half the size, so best - 1 and
    // best + 1 are always valid positive-frequency bins.
    for (int k = 1; k < size / 2 - 1; ++k)
        if (data[(size_t) k] > data[(size_t) best])
            best = k;

    const double a = std::log (data[(size_t) best - 1] + 1e-12), b = std::log (data[(size_t) best] + 1e-12),
                 c = std::log (data[(size_t) best + 1] + 1e-12);
    // A parabola through the log magnitudes of three bins places the peak between bins. Equal
    // neighbours give a shift of 0. At 48000 Hz one bin is 48000 / 32768 ≈ 1.46 Hz.
    const double shift = 0.5 * (a - c) / (a - 2 * b + c);
    return (best + shift) * sampleRate / size;
}

inline double rms (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    return buffer.getRMSLevel (channel, start, length);
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

/** The largest absolute difference between two buffers of the same shape. */
inline double worstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double worst = 0;
    // The loops follow a's shape, so b must have at least as many channels and samples as a.
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, (double) std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}

inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Samples are compared as raw bytes, so 0.0 and -0.0 count as different. Any processing that
    // changes even one bit fails the check.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace vesk::test
