// The render's own filter loops against the framework processors they stand in for: the same
// samples, bit for bit, so that a faster render is not a different one.

#include "SignalFixtures.h"

#include <engine/FilterStage.h>
#include <engine/LateReverb.h>
#include <gtest/gtest.h>

using namespace vesk::test;
using SvfType = juce::dsp::StateVariableTPTFilterType;

namespace
{
// Reference path: the framework filter is prepared for the whole buffer and runs in one block. Its
// cutoff goes through the same limitCutoff, so both sides use the same frequency.
void frameworkSvf (juce::AudioBuffer<float>& buffer, SvfType type, double rate, double cutoff, float resonance)
{
    juce::dsp::StateVariableTPTFilter<float> filter;
    filter.setType (type);
    filter.setResonance (resonance);
    filter.prepare ({ rate, (juce::uint32) buffer.getNumSamples(), (juce::uint32) buffer.getNumChannels() });
    filter.setCutoffFrequency ((float) zvl::limitCutoff (cutoff, rate));
    juce::dsp::AudioBlock<float> block (buffer);
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
}
} // namespace

TEST (FilterStages, StateVariableStagesMatchTheFrameworkFilter)
{
    struct Case
    {
        SvfType type;
        double rate, cutoff;
        float resonance;
        int channels;
    };
    // Covers a 16 kHz cutoff above 0.45 x 22050, a 0.2 Hz cutoff, and three and five channels.
    for (const auto& c : { Case { SvfType::highpass, 48000.0, 70.0, 0.7071f, 2 }, Case { SvfType::lowpass, 22050.0, 16000.0, 0.9f, 1 },
                           Case { SvfType::bandpass, 44100.0, 1200.0, 2.0f, 3 }, Case { SvfType::lowpass, 48000.0, 0.2, 0.7071f, 5 } })
    {
        auto ours = noise (20000, c.channels, 0.8f, 3);
        auto theirs = ours;
        zvl::svfStage (ours, c.type, c.rate, c.cutoff, c.resonance);
        frameworkSvf (theirs, c.type, c.rate, c.cutoff, c.resonance);
        // Requires bit-identical samples, not a tolerance.
        EXPECT_TRUE (identical (ours, theirs)) << c.cutoff;
    }
}

TEST (FilterStages, StagesInSeriesEqualOneStageAfterAnother)
{
    // Six stages: more than one pass runs together.
    const double rate = 48000.0;
    const std::vector<std::pair<SvfType, double>> series { { SvfType::highpass, 40.0 }, { SvfType::lowpass, 9000.0 },
                                                           { SvfType::highpass, 120.0 }, { SvfType::lowpass, 5000.0 },
                                                           { SvfType::bandpass, 800.0 }, { SvfType::lowpass, 15000.0 } };
    auto together = noise (30000, 2, 0.5f, 9);
    auto apart = together;
    std::vector<zvl::SvfDesign> designs;
    for (const auto& [type, cutoff] : series)
    {
        designs.push_back (zvl::SvfDesign::of (type, rate, cutoff));
        // The framework run uses the default resonance 1/√2, matching the designs made from type,
        // rate and cutoff alone.
        frameworkSvf (apart, type, rate, cutoff, juce::MathConstants<float>::sqrt2 * 0.5f);
    }
    // All six designs run in a single call.
    zvl::svfStages (together, { designs[0], designs[1], designs[2], designs[3], designs[4], designs[5] });
    EXPECT_TRUE (identical (together, apart));
}

TEST (FilterStages, BiquadSeriesMatchesTheFrameworkFilters)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const double rate = 48000.0;
    // The null entry is a stage to skip. The list mixes first-order and second-order designs.
    const std::vector<Coefficients::Ptr> designs { Coefficients::makeLowShelf (rate, 90.0f, 0.7f, 2.0f),
                                                   Coefficients::makePeakFilter (rate, 400.0f, 1.0f, 0.5f),
                                                   nullptr,
                                                   Coefficients::makeFirstOrderHighPass (rate, 50.0f),
                                                   Coefficients::makePeakFilter (rate, 2500.0f, 1.0f, 1.5f),
                                                   Coefficients::makeHighShelf (rate, 9000.0f, 0.7f, 3.0f),
                                                   Coefficients::makeNotch (rate, 3000.0f),
                                                   Coefficients::makeLowPass (rate, 12000.0f) };
    // One channel alone, and three side by side (a pair and one more).
    for (int channels : { 1, 3 })
    {
        auto ours = noise (25000, channels, 0.7f, 4);
        auto theirs = ours;
        // The pointer overload handles a single channel; the array overload handles several.
        if (channels == 1)
            zvl::iirStages (ours.getWritePointer (0), ours.getNumSamples(), designs);
        else
            zvl::iirStages (ours.getArrayOfWritePointers(), channels, ours.getNumSamples(), designs);

        for (int ch = 0; ch < channels; ++ch)
            for (const auto& design : designs)
            {
                // The reference skips the null design as well.
                if (design == nullptr)
                    continue;
                juce::dsp::IIR::Filter<float> filter (design);
                auto* x = theirs.getWritePointer (ch);
                // Each channel runs every design in order, each with fresh filter state.
                for (int i = 0; i < theirs.getNumSamples(); ++i)
                    x[i] = filter.processSample (x[i]);
            }
        EXPECT_TRUE (identical (ours, theirs)) << channels;
    }
}

TEST (FilterStages, LateReverbMatchesTheFrameworkReverb)
{
    for (double rate : { 22050.0, 44100.0, 48000.0 })
        for (int channels : { 1, 2 })
            for (float a : { 0.0f, 0.6f, 1.0f })
            {
                auto ours = noise (40000, channels, 0.6f, 21);
                for (int ch = 0; ch < channels; ++ch)
                    ours.applyGainRamp (ch, 10000, 10000, 1.0f, 0.0f); // the tail rings out into silence
                auto theirs = ours;

                // Room size and damping follow the amount, from 0.7/0.25 at 0 to 0.99/0.45 at 1.
                const float room = 0.7f + 0.29f * a, damping = 0.25f + 0.2f * a;
                zvl::lateReverb (ours, rate, room, damping);

                juce::dsp::Reverb reverb;
                juce::dsp::Reverb::Parameters params;
                params.roomSize = room;
                params.damping = damping;
                params.wetLevel = 1.0f;
                params.dryLevel = 0.0f;
                params.width = 1.0f;
                params.freezeMode = 0.0f;
                reverb.setParameters (params);
                // Prepared for the whole length and processed in one call.
                reverb.prepare ({ rate, (juce::uint32) theirs.getNumSamples(), (juce::uint32) channels });
                juce::dsp::AudioBlock<float> block (theirs);
                reverb.process (juce::dsp::ProcessContextReplacing<float> (block));

                EXPECT_TRUE (identical (ours, theirs)) << rate << " Hz, " << channels << " channels, amount " << a;
            }
}

TEST (FilterStages, LateReverbAddedLaterEqualsAReverbedCopyAddedAfterwards)
{
    for (int channels : { 1, 2, 3 })
    {
        const auto source = noise (30000, channels, 0.5f, 5);
        auto direct = noise (30000, channels, 0.2f, 6);
        auto viaCopy = direct;
        // 864 samples is 18 ms at 48 kHz.
        const int offset = 864;

        // Adds the reverberated source into direct, starting at offset.
        zvl::addLateReverb (source, direct, offset, 48000.0, 0.85f, 0.35f);

        auto copy = source;
        zvl::lateReverb (copy, 48000.0, 0.85f, 0.35f);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::add (viaCopy.getWritePointer (ch, offset), copy.getReadPointer (ch), 30000 - offset);

        EXPECT_TRUE (identical (direct, viaCopy)) << channels << " channels";
    }
}

TEST (FilterStages, AFilterFedInBlocksEqualsOnePassOverTheWhole)
{
    // Uneven blocks, one of a single sample: the state carries across every boundary.
    const std::vector<int> blocks { 1, 4095, 777, 65536, 3, 20000 };
    int total = 0;
    for (int b : blocks)
        total += b;

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const double rate = 44100.0;
    for (const auto& design : { Coefficients::makeLowPass (rate, 110.0f, 0.7071f), Coefficients::makeBandPass (rate, 320.0f, 0.7071f),
                                Coefficients::makeHighPass (rate, 6000.0f, 0.7071f), Coefficients::makeFirstOrderLowPass (rate, 900.0f) })
    {
        // Tags any failure with the filter order, which tells the first-order design from the
        // others.
        SCOPED_TRACE (design->getFilterOrder());
        auto whole = noise (total, 1, 0.8f, 21);
        auto inBlocks = whole;
        zvl::iirStage (whole.getWritePointer (0), total, design);

        // The run keeps its filter state between process calls.
        zvl::IirStageRun run (design);
        int start = 0;
        for (int b : blocks)
        {
            run.process (inBlocks.getWritePointer (0) + start, b);
            start += b;
        }
        // Blocked processing must equal the single pass bit for bit.
        EXPECT_TRUE (identical (whole, inBlocks));
    }
}
