/*
 * Runs each offline insert effect in InsertFx over noise, impulses or sines and checks five
 * things: the output length, that samples stay finite, that repeated runs match bit for bit, that
 * neutral settings pass audio through, and a few exact echo and level values. One shared table
 * pairs each effect with a function that predicts its output length. Effects with tails (the two
 * delays and the reverb) are held to the exact number of samples they add. Every other effect must
 * keep the length it was given.
 */
#include "SignalFixtures.h"

#include <engine/InsertEffects.h>
#include <gtest/gtest.h>

#include <functional>

using namespace vesk::test;
using zvl::InsertFx;

namespace
{
constexpr double kRate = 48000.0;

// One row of the effect table: apply processes the buffer in place with an amount and a sample
// rate, and lengthAfter predicts the resulting sample count.
struct Effect
{
    const char* name;
    std::function<void (juce::AudioBuffer<float>&, float, double)> apply;
    std::function<int (int, float, double)> lengthAfter; // from the length before, amount and rate
};

// Length rule for effects that add no tail.
int same (int n, float, double) { return n; }

const std::vector<Effect>& allEffects()
{
    // Built once on first use. Remove Bleed and Tempo Delay need an extra argument, so they are
    // wrapped with fixed values (stem 1, 120 bpm). Delay at 48 kHz adds 4 × 18000 = 72000 samples.
    // Reverb adds 57600 samples at amount 0 and 168000 at amount 1.
    static const std::vector<Effect> effects {
        { "Remove Bleed", [] (auto& b, float a, double sr) { InsertFx::removeBleed (b, a, sr, 1); }, same },
        { "De-esser", InsertFx::deEsser, same },
        { "Compression", InsertFx::compression, same },
        { "Filter", InsertFx::filter, same },
        { "Phaser", InsertFx::phaser, same },
        { "Chorus", InsertFx::chorus, same },
        { "Flanger", InsertFx::flanger, same },
        { "Autopan", InsertFx::autopan, same },
        { "Lo-Fi", InsertFx::loFi, same },
        { "Vinyl", InsertFx::vinyl, same },
        { "Delay", InsertFx::delay, [] (int n, float, double sr) { return n + 4 * (int) (0.375 * sr); } },
        { "Tempo Delay", [] (auto& b, float a, double sr) { InsertFx::tempoDelay (b, a, sr, 120.0); },
          [] (int n, float, double sr) { return n + 4 * (int) (sr * 0.375); } },
        { "Reverb", InsertFx::reverb, [] (int n, float a, double sr) { return n + (int) ((1.2 + 2.3 * a) * sr); } },
    };
    return effects;
}
} // namespace

// 5 rates × 13 effects × 4 amounts; each combination starts from fresh noise so no case sees
// another's output.
TEST (InsertEffects, EveryEffectStaysFiniteAndSizedAtEveryRate)
{
    // Cutoffs that suit 48 kHz would sit above Nyquist at 22.05 kHz and make the filters blow up.
    for (double rate : { 11025.0, 22050.0, 32000.0, 44100.0, 48000.0 })
        for (const auto& effect : allEffects())
            for (float amount : { 0.0f, 0.3f, 0.5f, 1.0f })
            {
                // rate / 4 samples is a quarter second, e.g. 11025 / 4 truncates to 2756.
                auto buffer = noise ((int) (rate / 4), 2, 0.7f);
                const int before = buffer.getNumSamples();
                effect.apply (buffer, amount, rate);
                EXPECT_EQ (buffer.getNumSamples(), effect.lengthAfter (before, amount, rate)) << effect.name;
                EXPECT_TRUE (allFinite (buffer)) << effect.name << " at " << rate << " amount " << amount;
                // A filter that rings up without overflowing stays finite, so a magnitude ceiling
                // is checked as well.
                EXPECT_LT (buffer.getMagnitude (0, buffer.getNumSamples()), 8.0f) << effect.name << " at " << rate;
            }
}

// Two separate noise (24000) calls must give the same input, so any difference in output comes
// from the effect: it may not keep state between calls or draw unseeded randomness.
TEST (InsertEffects, SameInputGivesBitIdenticalOutput)
{
    for (const auto& effect : allEffects())
    {
        auto first = noise (24000), second = noise (24000);
        effect.apply (first, 0.6f, kRate);
        effect.apply (second, 0.6f, kRate);
        EXPECT_TRUE (identical (first, second)) << effect.name;
    }
}

// Each case must return the buffer bit for bit unchanged: the filter at its centre and just either
// side of it, Remove Bleed at amount 0 or for stem 6, and Autopan on a single channel.
TEST (InsertEffects, NeutralSettingsLeaveTheStemAlone)
{
    const auto source = noise (24000);
    struct Case
    {
        const char* name;
        std::function<void (juce::AudioBuffer<float>&)> apply;
        int channels;
    };
    for (const auto& c : { Case { "Filter 0.5", [] (auto& b) { InsertFx::filter (b, 0.5f, kRate); }, 2 },
                           Case { "Filter 0.481", [] (auto& b) { InsertFx::filter (b, 0.481f, kRate); }, 2 },
                           Case { "Filter 0.519", [] (auto& b) { InsertFx::filter (b, 0.519f, kRate); }, 2 },
                           Case { "Remove Bleed 0", [] (auto& b) { InsertFx::removeBleed (b, 0.0f, kRate, 2); }, 2 },
                           Case { "Remove Bleed, no such stem", [] (auto& b) { InsertFx::removeBleed (b, 0.5f, kRate, 6); }, 2 },
                           Case { "Autopan on mono", [] (auto& b) { InsertFx::autopan (b, 0.7f, kRate); }, 1 } })
    {
        juce::AudioBuffer<float> buffer (source);
        // keepExisting is true, so trimming to one channel keeps the first channel's samples for
        // the mono case.
        buffer.setSize (c.channels, buffer.getNumSamples(), true);
        // Copied after the resize so that both sides of the comparison have the same channel
        // count.
        const juce::AudioBuffer<float> before (buffer);
        c.apply (buffer);
        EXPECT_TRUE (identical (buffer, before)) << c.name;
    }
}

// At amount 0.5 each echo is 0.4 times the one before it, 18000 samples (0.375 s at 48 kHz) apart.
// The fourth echo is therefore 0.4^4 = 0.0256.
TEST (InsertEffects, DelayEchoesFeedEachOther)
{
    juce::AudioBuffer<float> impulse (1, 1000);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    InsertFx::delay (impulse, 0.5f, kRate);
    const int d = 18000;
    ASSERT_EQ (impulse.getNumSamples(), 1000 + 4 * d);
    EXPECT_FLOAT_EQ (impulse.getSample (0, d), 0.4f);
    EXPECT_FLOAT_EQ (impulse.getSample (0, 2 * d), 0.4f * 0.4f);
    EXPECT_FLOAT_EQ (impulse.getSample (0, 4 * d), std::pow (0.4f, 4.0f));
    // The sample just before the first echo must still be silent, so the echo arrives exactly on
    // time.
    EXPECT_EQ (impulse.getSample (0, d - 1), 0.0f);
}

TEST (InsertEffects, TempoDelayFollowsTheClampedTempo)
{
    struct Case
    {
        double bpm;
        int delay;
    };
    // At 120 bpm the delay is 0.75 × 60 / 120 s = 18000 samples. 300 bpm is expected to behave
    // like 220 bpm: 48000 × 0.75 × 60 / 220 = 9818 samples. 10 bpm is expected to give 1.125 s =
    // 54000 samples, which is 0.75 × 60 / 40, the value for 40 bpm.
    for (const auto& c : { Case { 120.0, 18000 }, Case { 300.0, (int) (kRate * 0.75 * 60.0 / 220.0) },
                           Case { 10.0, (int) (kRate * 1.125) } })
    {
        juce::AudioBuffer<float> impulse (1, 100);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        InsertFx::tempoDelay (impulse, 0.0f, kRate, c.bpm);
        EXPECT_EQ (impulse.getNumSamples(), 100 + 4 * c.delay) << c.bpm;
        // The first echo is the damped impulse (0.3 after one step of the smoother) times the feedback.
        EXPECT_FLOAT_EQ (impulse.getSample (0, c.delay), 0.2f * 0.3f) << c.bpm;
        EXPECT_EQ (impulse.getSample (0, c.delay - 1), 0.0f);
    }
}

TEST (InsertEffects, ReverbMixesDryAtFullLevelAtZero)
{
    juce::AudioBuffer<float> impulse (1, 100);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    // Amount 0 still adds the shortest tail, 1.2 × 48000 = 57600 samples, and keeps the dry
    // impulse at 1.
    InsertFx::reverb (impulse, 0.0f, kRate);
    ASSERT_EQ (impulse.getNumSamples(), 100 + (int) (1.2 * kRate));
    EXPECT_FLOAT_EQ (impulse.getSample (0, 0), 1.0f);
    // Nothing wet before the pre-delay plus the first reflection (12 ms + 9 ms).
    const int firstWet = (int) (0.012 * kRate) + (int) (0.009 * kRate);
    // firstWet is 576 + 432 = 1008, so samples 1 to 1007 must hold nothing but zeros.
    EXPECT_EQ (impulse.getMagnitude (0, 1, firstWet - 1), 0.0f);
    EXPECT_GT (impulse.getMagnitude (0, firstWet, 4800), 0.01f);

    // A buffer with no channels is given one channel rather than being skipped.
    juce::AudioBuffer<float> none (0, 10);
    InsertFx::reverb (none, 0.5f, kRate);
    EXPECT_EQ (none.getNumChannels(), 1);
}

TEST (InsertEffects, DeEsserCutsSibilanceMoreThanBody)
{
    // Both sines have amplitude 0.5, so their clean RMS is 0.5 / √2 ≈ 0.354. Each is measured from
    // sample 24000 on, after the detector has settled.
    auto body = sine (200.0, kRate, (int) kRate, 1, 0.5f);
    auto sibilance = sine (8000.0, kRate, (int) kRate, 1, 0.5f);
    InsertFx::deEsser (body, 1.0f, kRate);
    InsertFx::deEsser (sibilance, 1.0f, kRate);
    const double level = 0.5 / std::sqrt (2.0);
    // The 200 Hz body must keep more than 95% of its level; the 8 kHz tone must drop below 80%.
    EXPECT_GT (rms (body, 0, 24000, 24000), 0.95 * level);
    EXPECT_LT (rms (sibilance, 0, 24000, 24000), 0.8 * level);
}

TEST (InsertEffects, RemoveBleedPushesQuietPassagesDown)
{
    // Loud, then very quiet for long enough that the envelope has released: the quiet part is
    // pushed down to the floor (-24 dB at full amount), the loud one kept.
    auto buffer = sine (400.0, kRate, (int) kRate * 3, 1, 0.5f);
    // Samples 24000 to 143999 are scaled by 0.001 (−60 dB). The quiet window measured later,
    // 128000 to 144000, begins two seconds after the drop.
    for (int i = 24000; i < 144000; ++i)
        buffer.setSample (0, i, buffer.getSample (0, i) * 0.001f);
    const double quietBefore = rms (buffer, 0, 128000, 16000);
    InsertFx::removeBleed (buffer, 1.0f, kRate, 2);
    // The loud first half second (RMS about 0.354) must come through almost whole.
    EXPECT_GT (rms (buffer, 0, 12000, 12000), 0.3);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (rms (buffer, 0, 128000, 16000) / quietBefore), -24.0, 1.5);
}

TEST (InsertEffects, RemoveBleedOnDrumsAtHalfOnlyExpands)
{
    // At 0.5 the drum settings put the highpass at 22.4 Hz and the lowpass at 19000 Hz, so both
    // filter passes are skipped; a loud signal sits above the expander's threshold and, once the
    // envelope has caught up, passes untouched. At full amount the highpass runs.
    const auto source = sine (1000.0, kRate, 9600, 2, 0.5f);
    auto half = source, full = source;
    // Stem 0 selects the drum settings.
    InsertFx::removeBleed (half, 0.5f, kRate, 0);
    InsertFx::removeBleed (full, 1.0f, kRate, 0);
    // The comparison starts at sample 1000 so that the expander's envelope has risen to the loud
    // level first.
    for (int i = 1000; i < 9600; ++i)
        ASSERT_EQ (half.getSample (0, i), source.getSample (0, i)) << i;
    EXPECT_NE (full.getSample (0, 5000), source.getSample (0, 5000));
}
