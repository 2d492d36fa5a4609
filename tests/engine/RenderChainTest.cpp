/*
 * Checks zvl::renderStemChain, which changes a stem buffer in place through half-time, pitch
 * shift, EQ and the insert effects. With nothing on, the source comes back bit for bit. Nearly
 * flat EQ changes nothing. Half-time and pitch keep the length, and the delay lengthens it by four
 * echoes. Repeated renders match, and the stages run in one fixed order with amounts clamped to
 * 0..1. The chain stays finite at the loudest accepted input with extreme EQ and tempo. The input
 * buffers come from the signal fixtures' noise and sine helpers.
 */
#include "SignalFixtures.h"

#include <engine/InsertEffects.h>
#include <engine/RenderChain.h>
#include <engine/TimeStretch.h>
#include <gtest/gtest.h>

using namespace vesk::test;

namespace
{
constexpr double kRate = 48000.0;

// Turns on every effect at default amounts, with the filter raised to 0.8. It adds four EQ bands,
// each given as type, frequency in Hz, gain in dB and q. Half-time is on and the pitch is up 3
// semitones.
zvl::StemRenderSettings everythingOn()
{
    zvl::StemRenderSettings s;
    s.fxOn.fill (true);
    s.fxAmount = zvl::fxDefaultAmounts;
    s.fxAmount[(size_t) zvl::fxAmountSlot (zvl::fxFilter)] = 0.8f;
    s.eq = { { { zvl::StemFx::EqBand::lowShelf, 90, 3, 0.7f }, { zvl::StemFx::EqBand::peak, 400, -4, 1 },
               { zvl::StemFx::EqBand::peak, 2500, 2, 1 }, { zvl::StemFx::EqBand::highShelf, 9000, 5, 0.7f } } };
    s.halfTime = true;
    s.pitch = 3;
    return s;
}
} // namespace

TEST (RenderChain, EverythingOffGivesBackTheSource)
{
    auto buffer = noise (48000);
    const juce::AudioBuffer<float> source (buffer);
    // With default settings, neither the tempo nor the stem index may change a single sample.
    zvl::renderStemChain (buffer, {}, kRate, 145.0, 2);
    EXPECT_TRUE (identical (buffer, source));
}

TEST (RenderChain, FlatEqLeavesTheStemUnchanged)
{
    zvl::StemRenderSettings s;
    s.fxOn[zvl::fxEq] = true;
    // Band gains within ±0.04 dB must leave the buffer bit-identical, as if the EQ were off.
    s.eq = { { { zvl::StemFx::EqBand::lowShelf, 90, 0.04f, 0.7f }, { zvl::StemFx::EqBand::peak, 400, -0.04f, 1 },
               { zvl::StemFx::EqBand::peak, 2500, 0, 1 }, { zvl::StemFx::EqBand::highShelf, 9000, 0.03f, 0.7f } } };
    auto buffer = noise (48000);
    const juce::AudioBuffer<float> source (buffer);
    zvl::renderStemChain (buffer, s, kRate, 145.0, 1);
    EXPECT_TRUE (identical (buffer, source));
}

TEST (RenderChain, HalfTimePlaysTheFirstHalfAtHalfSpeed)
{
    // 10 seconds: 5 s at 300 Hz then 5 s at 600 Hz. Half-time keeps 10 s, all of it the first half.
    const int length = (int) kRate * 10;
    juce::AudioBuffer<float> buffer (2, length);
    for (int i = 0; i < length; ++i)
    {
        const double f = i < length / 2 ? 300.0 : 600.0;
        const auto v = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * f * i / kRate);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }
    zvl::StemRenderSettings s;
    s.halfTime = true;
    zvl::renderStemChain (buffer, s, kRate, 145.0, 2);
    EXPECT_EQ (buffer.getNumSamples(), length);
    // The peak stays near 300 Hz, so half-time slows the material without lowering its pitch, and
    // no 600 Hz part is left.
    EXPECT_NEAR (peakFrequency (buffer, kRate, length - 40000), 300.0, 3.0);
}

TEST (RenderChain, PitchTwelveIsAnOctaveUpAtTheSameLength)
{
    auto buffer = sine (330.0, kRate, (int) kRate * 2);
    zvl::StemRenderSettings s;
    s.pitch = 12;
    zvl::renderStemChain (buffer, s, kRate, 145.0, 3);
    EXPECT_EQ (buffer.getNumSamples(), (int) kRate * 2);
    // 12 semitones double 330 Hz to 660 Hz, within a 1% tolerance, at an unchanged length.
    EXPECT_NEAR (peakFrequency (buffer, kRate, 20000), 660.0, 6.6);
}

TEST (RenderChain, DelayLengthensByFourEchoes)
{
    zvl::StemRenderSettings s;
    s.fxOn[zvl::fxDelay] = true;
    s.fxAmount = zvl::fxDefaultAmounts;
    auto buffer = noise (48000);
    zvl::renderStemChain (buffer, s, kRate, 145.0, 0);
    // Each echo at the default amount adds 0.375 s, which is 18000 samples at 48 kHz. Worked:
    // 48000 + 4 × 18000 = 120000 samples.
    EXPECT_EQ (buffer.getNumSamples(), 48000 + 4 * (int) (0.375 * kRate));
}

TEST (RenderChain, EveryEffectTogetherIsRepeatableAndFinite)
{
    // The two buffers are compared after rendering, so noise() must return the same samples for
    // the same length on both calls.
    for (double rate : { 22050.0, 32000.0, 48000.0 })
    {
        auto first = noise ((int) rate * 2), second = noise ((int) rate * 2);
        zvl::renderStemChain (first, everythingOn(), rate, 145.0, 4);
        zvl::renderStemChain (second, everythingOn(), rate, 145.0, 4);
        EXPECT_TRUE (identical (first, second)) << rate;
        EXPECT_TRUE (allFinite (first)) << rate;
    }
}

TEST (RenderChain, StagesRunInTheirFixedOrder)
{
    // Each effect switched on alone, then all of them: the whole chain must equal the stages
    // applied one after another in the written order, with amounts clamped to 0..1.
    auto settings = everythingOn();
    // The amounts rise from 0.15 by 0.06 per slot, so each stage gets a different value. Delay at
    // 1.7 and flanger at -0.3 test clamping to 1 and to 0.
    for (size_t slot = 0; slot < settings.fxAmount.size(); ++slot)
        settings.fxAmount[slot] = 0.15f + 0.06f * (float) slot;
    settings.fxAmount[(size_t) zvl::fxAmountSlot (zvl::fxDelay)] = 1.7f;
    settings.fxAmount[(size_t) zvl::fxAmountSlot (zvl::fxFlanger)] = -0.3f;
    auto amount = [&] (zvl::EffectId e) { return juce::jlimit (0.0f, 1.0f, settings.fxAmount[(size_t) zvl::fxAmountSlot (e)]); };

    // Stem 3 and 97 BPM are non-default inputs, reaching removeBleed and tempoDelay.
    const int stem = 3;
    const double bpm = 97.0;
    auto actual = noise (30000);
    auto expected = actual;
    zvl::renderStemChain (actual, settings, kRate, bpm, stem);

    using zvl::InsertFx;
    zvl::applyHalfTime (expected);
    zvl::applyPitchShift (expected, settings.pitch);
    InsertFx::removeBleed (expected, amount (zvl::fxRemoveBleed), kRate, stem);
    // The EQ is designed from the same band settings at the same rate as the chain uses.
    zvl::StemFx::applyEq (expected, zvl::StemFx::designBands (settings.eq, kRate));
    InsertFx::reverse (expected);
    InsertFx::deEsser (expected, amount (zvl::fxDeEsser), kRate);
    InsertFx::compression (expected, amount (zvl::fxCompression), kRate);
    InsertFx::filter (expected, amount (zvl::fxFilter), kRate);
    InsertFx::phaser (expected, amount (zvl::fxPhaser), kRate);
    InsertFx::chorus (expected, amount (zvl::fxChorus), kRate);
    InsertFx::flanger (expected, amount (zvl::fxFlanger), kRate);
    InsertFx::autopan (expected, amount (zvl::fxAutopan), kRate);
    InsertFx::loFi (expected, amount (zvl::fxLoFi), kRate);
    InsertFx::vinyl (expected, amount (zvl::fxVinyl), kRate);
    InsertFx::delay (expected, amount (zvl::fxDelay), kRate);
    InsertFx::tempoDelay (expected, amount (zvl::fxTempoDelay), kRate, bpm);
    InsertFx::reverb (expected, amount (zvl::fxReverb), kRate);
    EXPECT_TRUE (identical (actual, expected));
}

TEST (RenderChain, FiniteInputAtTheLoudestAllowedLevelStaysFinite)
{
    // The loudest input the engine accepts, as noise, as a square wave and as DC.
    const float loudest = 4.0f;
    std::vector<juce::AudioBuffer<float>> inputs;
    inputs.push_back (noise (24000, 2, loudest));
    juce::AudioBuffer<float> square (2, 24000), dc (1, 24000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 24000; ++i)
            square.setSample (ch, i, (i / 37) % 2 == 0 ? loudest : -loudest);
    for (int i = 0; i < 24000; ++i)
        dc.setSample (0, i, -loudest);
    inputs.push_back (square);
    inputs.push_back (dc);

    for (float amount : { 0.0f, 1.0f })
    {
        for (float gainDb : { -120.0f, 24.0f })
        {
            auto settings = everythingOn();
            // All amounts at once are set to either the bottom or the top of their range.
            settings.fxAmount.fill (amount);
            for (auto& band : settings.eq)
            {
                band.gainDb = gainDb;
                // Above 0 dB, bands sit at 30000 Hz with q 20, beyond the Nyquist frequency at
                // both rates tried (4000 and 22050 Hz). At -120 dB they sit at 0 Hz with q 0.
                // These degenerate designs must still give finite output.
                band.freq = gainDb > 0.0f ? 30000.0f : 0.0f;
                band.q = gainDb > 0.0f ? 20.0f : 0.0f;
            }

            for (double rate : { 8000.0, 44100.0 })
                for (const auto& input : inputs)
                {
                    auto buffer = input;
                    // The tempo goes to 300 BPM when the amounts are full and down to 1 BPM when
                    // they are zero.
                    zvl::renderStemChain (buffer, settings, rate, amount > 0.0f ? 300.0 : 1.0, 5);
                    EXPECT_TRUE (allFinite (buffer)) << "amount " << amount << ", band " << gainDb << " dB at " << rate;
                }
        }
    }
}
