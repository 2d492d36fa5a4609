#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace zvl
{
/** Stateless filter operations on whole stems: the clean-up every delivered stem gets and the
    EQ of the render chain. Callers pass buffers no other thread touches. */
struct StemFx
{
    using Design = juce::dsp::IIR::Coefficients<float>::Ptr;

    /** One EQ band as the renderer and the clean-up describe it. */
    struct EqBand
    {
        static constexpr int lowShelf = 0;
        static constexpr int peak = 1;
        static constexpr int highShelf = 2;

        int type = peak;
        float freq = 1000.0f;
        float gainDb = 0.0f;
        float q = 1.0f;
    };

    /** A fresh 12 dB per octave state-variable highpass over every channel, in place. */
    static void highpass (juce::AudioBuffer<float>& buffer, double sampleRate, float cutoffHz);

    /** Runs the designs in list order over every channel, each channel with its own zero state. */
    static void applyEq (juce::AudioBuffer<float>& buffer, std::vector<Design> coefficients);

    /** Removes low-mid build-up and adds some air; `amount` is limited to 0..1.6. */
    static void deMud (juce::AudioBuffer<float>& buffer, double sampleRate, float amount);

    /** The cookbook designs of the bands, in band order. A band within 0.05 dB of flat is left out;
        the frequency is kept between 20 Hz and 0.45 x the rate and Q at 0.1 or more. */
    static std::vector<Design> designBands (const EqBand* bands, size_t count, double sampleRate);
    static std::vector<Design> designBands (const std::vector<EqBand>& bands, double sampleRate)
    {
        return designBands (bands.data(), bands.size(), sampleRate);
    }
    template <size_t count>
    static std::vector<Design> designBands (const std::array<EqBand, count>& bands, double sampleRate)
    {
        return designBands (bands.data(), count, sampleRate);
    }

    /** The fixed clean-up of a delivered stem (stem index 0 to 5), in place; nothing for other
        indexes, an empty buffer or a rate of 0 or less. */
    static void cleanStem (juce::AudioBuffer<float>& buffer, double sampleRate, int stem);
};
} // namespace zvl
