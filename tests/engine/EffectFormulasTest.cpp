// Each insert effect against a plain, sample-by-sample model of its formulas, written in double
// precision without any of the shortcuts the effects take (phasor sweeps, linear-domain gain laws,
// vector routines, shared scratch). A wrong constant, mapping or order of steps shows as a mismatch.

#include "SignalFixtures.h"

#include <engine/InsertEffects.h>
#include <gtest/gtest.h>

#include <functional>

using namespace vesk::test;
using zvl::InsertFx;

namespace
{
using Channels = std::vector<std::vector<double>>;
constexpr double kPi = juce::MathConstants<double>::pi;
constexpr double kTwoPi = juce::MathConstants<double>::twoPi;

// Copies each channel into a double vector, taken before the effect runs so that the model and the
// effect start from the same input.
Channels toChannels (const juce::AudioBuffer<float>& buffer)
{
    Channels x ((size_t) buffer.getNumChannels());
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        x[(size_t) ch].assign (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());
    return x;
}

// Sample count of the first channel, or 0 when there are no channels; every channel is assumed to
// be as long as the first.
int length (const Channels& x) { return x.empty() ? 0 : (int) x[0].size(); }

/** The state-variable stage exactly as its equations read, with the cutoff kept below 0.45 x sr. */
void svf (Channels& x, bool high, double cutoff, double sr, double resonance = 1.0 / std::sqrt (2.0))
{
    // Held below 0.45 x sr so that tan stays finite, since it diverges as the cutoff nears half
    // the rate.
    cutoff = std::min (cutoff, 0.45 * sr);
    // g is the prewarped integrator gain, r2 the damping (√2 at the default resonance) and h
    // normalises the loop. For example, a cutoff of sr/4 gives g = tan(π/4) = 1, so h = 1/(2 + √2)
    // ≈ 0.293.
    const double g = std::tan (kPi * cutoff / sr), r2 = 1.0 / resonance, h = 1.0 / (1.0 + r2 * g + g * g);
    for (auto& channel : x)
    {
        // Each channel starts from zero state and is filtered on its own.
        double s1 = 0, s2 = 0;
        for (auto& v : channel)
        {
            // The highpass output is solved first, from the input and both states; bandpass and
            // lowpass then follow by integrating it.
            const double hp = h * (v - (r2 + g) * s1 - s2), bp = hp * g + s1, lp = bp * g + s2;
            // Trapezoidal integrator updates. Both states must be updated after all three outputs
            // are formed.
            s1 = hp * g + bp;
            s2 = bp * g + lp;
            v = high ? hp : lp;
        }
    }
}

// Interpolates between samples floor(p) and floor(p)+1, with the upper index clamped to limit. For
// example, p = 3.25 gives 0.75·y[3] + 0.25·y[4]. p must not be negative, because the int cast
// truncates toward zero.
double linearRead (const std::vector<double>& y, double p, int limit)
{
    const int i = (int) p, j = std::min (i + 1, limit);
    return y[(size_t) i] + (y[(size_t) j] - y[(size_t) i]) * (p - i);
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3, where floor(v + 0.5) alone would
// give -2.
double roundHalfAway (double v) { return v < 0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5); }

// Appends a silent tail for delays and reverbs to ring into. The effect must grow its buffer by
// the same amount or the length assertion fails.
void extend (Channels& x, int extra)
{
    for (auto& c : x)
        c.resize (c.size() + (size_t) extra, 0.0);
}

// One row per stem index: base highpass and lowpass in Hz, expander threshold in dB, ratio scale,
// and attack and release in ms.
struct BleedRow
{
    double hpBase, lpBase, thresholdDb, ratioScale, attackMs, releaseMs;
};
constexpr BleedRow kBleedRows[] = { { 28, 18000, -46, 1.5, 0.4, 70 }, { 28, 1200, -44, 2.0, 4, 130 },
                                    { 55, 5000, -48, 1.5, 3, 180 },   { 70, 5500, -48, 1.5, 3, 160 },
                                    { 90, 9000, -50, 1.2, 5, 220 },   { 80, 9000, -48, 1.5, 4, 160 } };

void removeBleed (Channels& x, double a, double sr, int stem)
{
    // A zero or negative amount returns the input unchanged.
    if (a <= 0)
        return;
    const auto& row = kBleedRows[stem];
    // Scales the highpass from 0.6 to 1 times its base. For row 1 at amount 0.35 this gives 28 ·
    // 0.74 = 20.7 Hz, which is under 25, so the highpass below is skipped until the amount passes
    // about 0.73.
    const double hp = row.hpBase * (0.6 + 0.4 * a);
    // Moves the lowpass from lp0 (1.8 x base, capped at 20 kHz) at amount 0 down to the base at
    // amount 1. For row 1 at amount 0.35: 2160 + 0.35 · (1200 - 2160) = 1824 Hz.
    const double lp0 = std::min (1.8 * row.lpBase, 20000.0), lp = lp0 + a * (row.lpBase - lp0);
    // Each filter runs twice, cascading two second-order stages for a steeper slope.
    for (int pass = 0; pass < 2; ++pass)
    {
        if (hp > 25) svf (x, true, hp, sr);
        if (lp < 19000) svf (x, false, lp, sr);
    }
    const double ratio = 1 + a * row.ratioScale;
    // With every table ratio scale at least 1.2, this early return happens only for amounts below
    // about 0.008.
    if (ratio <= 1.01)
        return;
    // One-pole coefficients from the time constants. For example, 0.4 ms at 48 kHz gives
    // exp(-1/19.2).
    const double att = std::exp (-1 / (row.attackMs / 1000 * sr)), rel = std::exp (-1 / (row.releaseMs / 1000 * sr));
    // The threshold rises from thresholdDb - 12 at amount 0 to thresholdDb at amount 1, and the
    // deepest cut goes from -6 to -24 dB.
    const double t = row.thresholdDb - 12 + 12 * a, floorDb = -6 - 18 * a;
    double e = 0;
    for (int i = 0; i < length (x); ++i)
    {
        // The peak is taken across all channels, so every channel receives the same gain.
        double peak = 0;
        for (auto& c : x)
            peak = std::max (peak, std::abs (c[(size_t) i]));
        // The envelope follows rising peaks with the attack coefficient and falling ones with the
        // release coefficient.
        e = peak > e ? peak + att * (e - peak) : peak + rel * (e - peak);
        // Floored at 1e-7 before the log and then at -100 dB, so silence yields a finite level.
        const double level = std::max (20 * std::log10 (std::max (e, 1e-7)), -100.0);
        // This is downward expansion: below the threshold, the cut grows by (ratio - 1) dB per dB,
        // limited to floorDb. For example, at level -60, t -44 and ratio 3, the raw -32 dB is
        // limited to -24 dB.
        const double gainDb = level >= t ? 0.0 : std::max ((level - t) * (ratio - 1), floorDb);
        for (auto& c : x)
            c[(size_t) i] *= std::pow (10.0, gainDb / 20);
    }
}

void deEsser (Channels& x, double a, double sr)
{
    // The sibilance band is a copy of the signal, highpassed at 5 kHz and lowpassed at 0.45 x sr
    // held within 6–12 kHz. That is 9922.5 Hz at 22050 and 12 kHz at 48000.
    auto b = x;
    svf (b, true, 5000, sr);
    svf (b, false, juce::jlimit (6000.0, 12000.0, 0.45 * sr), sr);
    const double att = std::exp (-1 / (0.002 * sr)), rel = std::exp (-1 / (0.06 * sr));
    // The threshold falls from 0.06 to 0.015 as the amount rises, the maximum reduction goes from
    // 0.45 to 0.9, and the divisor guards against a zero threshold.
    const double t = 0.06 - 0.045 * a, divisor = std::max (t, 1e-6), depth = 0.45 * (1 + a);
    for (size_t ch = 0; ch < x.size(); ++ch)
    {
        double e = 0;
        for (size_t i = 0; i < x[ch].size(); ++i)
        {
            const double v = std::abs (b[ch][i]);
            e = v > e ? (1 - att) * v + att * e : (1 - rel) * v + rel * e;
            // The reduction grows linearly above the threshold and is capped at depth. For
            // example, at amount 0 with e = 0.09: 0.45 · 0.03 / 0.06 = 0.225.
            const double r = e > t ? std::min (depth, depth * (e - t) / divisor) : 0.0;
            // Subtracts that share of the band from the full signal. The envelope here is per
            // channel, not linked across channels.
            x[ch][i] -= r * b[ch][i];
        }
    }
}

void filter (Channels& x, double a, double sr)
{
    // Amounts within 0.02 of the centre leave the signal untouched.
    if (std::abs (a - 0.5) < 0.02)
        return;
    // Above the centre, a highpass sweeps from 30 Hz to 30 · 116.6667 = 3500 Hz. Below it, a
    // lowpass sweeps from 350 Hz at 0 to about 18 kHz at 0.5. For example, amount 0.25 gives 350 ·
    // √51.43 ≈ 2510 Hz.
    const double cutoff = a >= 0.5 ? 30 * std::pow (116.6667, 2 * (a - 0.5)) : 350 * std::pow (51.42857, 2 * a);
    // The cutoff is held within 20 Hz and 0.45 x sr, with a fixed resonance of 0.9.
    svf (x, a >= 0.5, std::max (std::min (cutoff, 0.45 * sr), 20.0), sr, 0.9);
}

void phaser (Channels& x, double a, double sr)
{
    // The sweep rate runs from 0.25 to 1.1 Hz, the wet level from 0.35 to 0.85, and the feedback
    // from 0 to 0.5.
    const double rate = 0.25 + 0.85 * a, w = 0.35 + 0.5 * a, f = 0.5 * a;
    for (size_t ch = 0; ch < x.size(); ++ch)
    {
        // Input and output history for six first-order allpass stages, plus the last chain output
        // y, which is fed back.
        double in[6] {}, out[6] {}, y = 0;
        for (size_t i = 0; i < x[ch].size(); ++i)
        {
            // Each channel's sweep is offset by 0.6 rad.
            const double lfo = std::sin (kTwoPi * rate * (double) i / sr + 0.6 * (double) ch);
            // The centre frequency sweeps from 300 to 1600 Hz, and coef is the first-order allpass
            // coefficient (1 - t)/(1 + t).
            const double centre = 300 + 1300 * (lfo + 1) / 2, t = std::tan (kPi * centre / sr), coef = (1 - t) / (1 + t);
            double u = x[ch][i] + f * y;
            for (int s = 0; s < 6; ++s)
            {
                // First-order allpass difference equation: out = c·in + in[n-1] - c·out[n-1].
                const double v = coef * u + in[s] - coef * out[s];
                in[s] = u;
                out[s] = v;
                u = v;
            }
            y = u;
            // Dry is scaled by 1 - w/2 and wet by w. At amount 1 that is 0.575 dry against 0.85
            // wet.
            x[ch][i] = x[ch][i] * (1 - 0.5 * w) + w * y;
        }
    }
}

void chorus (Channels& x, double a, double sr)
{
    // All three voices read the unmodified copy, never samples already rewritten.
    const auto d = x;
    const double offsets[] = { 0, 1.7, 3.4 }, rates[] = { 0.18 + 0.1 * a, 0.29 + 0.1 * a, 0.40 + 0.1 * a };
    const double depth = 3 + 5 * a, mix = 0.35 + 0.4 * a;
    const int n = length (x);
    for (size_t ch = 0; ch < x.size(); ++ch)
        for (int i = 0; i < n; ++i)
        {
            double sum = 0;
            for (int v = 0; v < 3; ++v)
            {
                // Each voice delays by 14 ms ± depth, where depth is 3–8 ms, so the delay spans
                // 6–22 ms. Each voice has its own rate and phase, plus 0.5 rad per channel.
                const double delay = 14 + depth * std::sin (kTwoPi * rates[v] * i / sr + offsets[v] + 0.5 * (double) ch);
                // Converts ms to samples. Positions before the start clamp to sample 0.
                sum += linearRead (d[ch], std::max (0.0, i - delay * sr / 1000), n - 1);
            }
            // Adds mix times the average of the three voices to the dry sample.
            x[ch][(size_t) i] = d[ch][(size_t) i] + mix * sum / 3;
        }
}

void flanger (Channels& x, double a, double sr)
{
    // The dry sample comes from d, but the delayed read below comes from x, which already holds
    // outputs up to i. This makes the flanger a feedback comb.
    const auto d = x;
    const double rate = 0.15 + 0.5 * a, f = 0.4 + 0.35 * a;
    for (size_t ch = 0; ch < x.size(); ++ch)
        for (int i = 0; i < length (x); ++i)
        {
            // The delay swings between 1.5 and 3 ms at amount 0 and between 1.5 and 7 ms at amount
            // 1. The second channel's sweep is a quarter cycle ahead.
            const double delay = 1.5 + (0.75 + 2 * a) * (1 + std::sin (kTwoPi * rate * i / sr + 1.5708 * (double) ch));
            const double v = linearRead (x[ch], std::max (0.0, i - delay * sr / 1000), i);
            x[ch][(size_t) i] = d[ch][(size_t) i] + f * v;
        }
}

void autopan (Channels& x, double a, double sr)
{
    // Mono input is returned unchanged.
    if (x.size() < 2)
        return;
    const double rate = 0.6 + 2.4 * a, depth = 0.35 + 0.65 * a;
    for (int i = 0; i < length (x); ++i)
    {
        // Theta swings around π/4 by up to depth·π/4. cos and sin give equal-power gains: both
        // 0.707 at the centre, and fully to one side at depth 1.
        const double theta = (1 + depth * std::sin (kTwoPi * rate * i / sr)) * kPi / 4;
        x[0][(size_t) i] *= std::cos (theta);
        x[1][(size_t) i] *= std::sin (theta);
    }
}

void loFi (Channels& x, double a, double sr)
{
    // Quantisation steps run from 2^12 = 4096 at amount 0 to 16 at amount 1, and the drive from 1
    // to 2.2.
    const double levels = std::pow (2.0, 12 - 8 * a), drive = 1 + 1.2 * a;
    // Each value is held for 1 + round(7a) samples: 1, then 3 at 0.35, 7 at 0.8 and 8 at 1.
    const int hold = (int) roundHalfAway (7 * a) + 1;
    for (auto& c : x)
    {
        // Requires at least one sample per channel.
        double held = c[0];
        for (size_t i = 0; i < c.size(); ++i)
        {
            // Refreshes the held value every hold samples, counted from the channel start.
            if (i % (size_t) hold == 0)
                held = c[i];
            // Quantises, then saturates, then scales by 0.9.
            c[i] = 0.9 * std::tanh (drive * roundHalfAway (held * levels) / levels);
        }
    }
    // The lowpass falls from 14 kHz to 2.8 kHz; svf limits it further to 9922.5 Hz at 22050.
    svf (x, false, 14000 - 11200 * a, sr);
}

void vinyl (Channels& x, double a, double sr)
{
    const int n = length (x);
    // Band-limits before the wow: a 70 Hz highpass, and a lowpass falling from 11 kHz to 5 kHz.
    svf (x, true, 70, sr);
    svf (x, false, juce::jlimit (2500.0, 16000.0, 11000 - 6000 * a), sr);
    const auto d = x;
    // Pitch wobble depth in samples, 1.2 to 3.4 ms worth.
    const double depth = (0.0012 + 0.0022 * a) * sr;
    for (size_t ch = 0; ch < x.size(); ++ch)
        for (int i = 0; i < n; ++i)
        {
            // A 0.7 Hz wow plus a 6.3 Hz flutter at 0.3 weight. The same modulation moves every
            // channel.
            const double mod = std::sin (kTwoPi * 0.7 * i / sr) + 0.3 * std::sin (kTwoPi * 6.3 * i / sr);
            // The read position is held within the buffer, so no read passes either end.
            x[ch][(size_t) i] = linearRead (d[ch], juce::jlimit (0.0, (double) (n - 1), i + depth * mod), n - 1);
        }

    // A fixed-seed 48-bit linear congruential generator. draw returns its upper 32 bits, so the
    // model's noise is fully determined.
    std::uint64_t state = 0x5EED17A1;
    auto draw = [&state]
    {
        state = (state * 0x5DEECE66DULL + 11) & ((1ULL << 48) - 1);
        return (std::uint32_t) (state >> 16);
    };
    // Maps a draw to [0, 1) through float, capped at the largest float below 1 so that rounding
    // can never give 1.
    auto single = [] (std::uint32_t u) { return (double) std::min ((float) (u / 4294967296.0), 0.99999988f); };
    double z = 0;
    const double drive = 1 + 0.8 * a;
    for (int i = 0; i < n; ++i)
    {
        // One draw per sample decides whether a click starts, a second draw sets its size only
        // then, and a third sets the hiss. Reordering them would shift every later value. Clicks
        // start with probability 0.0009 to 0.0031 per sample.
        if (draw() / 4294967296.0 < 0.0009 + 0.0022 * a)
            z = (0.1 + 0.28 * a) * (0.4 + 0.6 * single (draw()));
        const double noise = (0.0025 + 0.01 * a) * (2 * single (draw()) - 1) + z;
        // Each click decays by 0.72 per sample.
        z *= 0.72;
        for (auto& c : x)
            c[(size_t) i] = std::tanh (drive * (c[(size_t) i] + noise)) / std::tanh (drive);
    }
}

void delay (Channels& x, double a, double sr)
{
    // 375 ms in samples, at least 1.
    const int d = std::max ((int) (0.375 * sr), 1);
    // Four delay lengths of tail give the echoes room to decay.
    extend (x, 4 * d);
    for (auto& c : x)
        for (size_t i = (size_t) d; i < c.size(); ++i)
            c[i] += (0.15 + 0.5 * a) * c[i - (size_t) d];
}

void tempoDelay (Channels& x, double a, double sr, double bpm)
{
    // Three quarters of a beat, with the tempo held to 40–220 bpm. At 133 bpm that is 0.3383 s, or
    // 16240 samples at 48 kHz.
    const double t = 0.75 * 60 / juce::jlimit (40.0, 220.0, bpm);
    const int d = std::max ((int) (sr * t), 1);
    extend (x, 4 * d);
    for (auto& c : x)
    {
        // A one-pole lowpass with coefficient 0.3 darkens what is fed into the echoes. Once i
        // reaches d, c[i] already carries earlier echoes, so every repeat is darker.
        double q = 0;
        for (size_t i = 0; i + (size_t) d < c.size(); ++i)
        {
            q += 0.3 * (c[i] - q);
            // Echo gain runs from 0.2 to 0.75.
            c[i + (size_t) d] += (0.2 + 0.55 * a) * q;
        }
    }
}

void reverb (Channels& x, double a, double sr)
{
    // Adds a tail of 1.2 to 3.5 s.
    const int n = length (x), total = n + (int) ((1.2 + 2.3 * a) * sr);
    extend (x, total - n);
    // d is the dry signal including the silent tail. e collects early reflections and, later, the
    // late part.
    const auto d = x;
    Channels e (x.size(), std::vector<double> ((size_t) total, 0.0));
    // Seven reflections, each a delay in ms and a gain.
    const double taps[7][2] = { { 9, 0.9 }, { 15, 0.78 }, { 23, 0.66 }, { 31, 0.54 }, { 41, 0.44 }, { 53, 0.35 }, { 67, 0.28 } };
    // Each later channel's taps are 0.7 ms further out, which decorrelates the channels.
    const int spread = (int) (0.0007 * sr);
    for (size_t ch = 0; ch < x.size(); ++ch)
        for (const auto& tap : taps)
        {
            const int t = std::min ((int) (sr * tap[0] / 1000) + (int) ch * spread, total - 1);
            for (int i = t; i < total; ++i)
                e[ch][(size_t) i] += (0.55 + 0.45 * a) * tap[1] * d[ch][(size_t) (i - t)];
        }

    // The late part comes from the framework's reverb, fed the dry signal as floats.
    juce::AudioBuffer<float> late ((int) x.size(), total);
    for (size_t ch = 0; ch < x.size(); ++ch)
        for (int i = 0; i < total; ++i)
            late.setSample ((int) ch, i, (float) d[ch][(size_t) i]);
    juce::dsp::Reverb lateReverb;
    juce::dsp::Reverb::Parameters p;
    p.roomSize = (float) (0.7 + 0.29 * a);
    p.damping = (float) (0.25 + 0.2 * a);
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    lateReverb.setParameters (p);
    // Prepared for the whole length and processed in a single call.
    lateReverb.prepare ({ sr, (juce::uint32) total, (juce::uint32) x.size() });
    juce::dsp::AudioBlock<float> block (late);
    lateReverb.process (juce::dsp::ProcessContextReplacing<float> (block));

    // The late part enters 18 ms after the dry signal, and its samples past the end are dropped.
    const int k = (int) (0.018 * sr);
    for (size_t ch = 0; ch < x.size(); ++ch)
        for (int i = 0; i + k < total; ++i)
            e[ch][(size_t) (i + k)] += late.getSample ((int) ch, i);
    // The whole wet path is highpassed at 160 Hz and lowpassed at 9500 - 2500a Hz, which is 9.5
    // kHz down to 7 kHz.
    svf (e, true, 160, sr);
    svf (e, false, juce::jlimit (3000.0, 12000.0, 9500 - 2500 * a), sr);

    // The wet path is pre-delayed by 12 to 42 ms.
    const int pre = (int) ((0.012 + 0.03 * a) * sr);
    for (size_t ch = 0; ch < x.size(); ++ch)
        for (int i = 0; i < total; ++i)
            x[ch][(size_t) i] = (1 - 0.5 * a) * d[ch][(size_t) i] + (0.18 + 0.3 * a) * (i >= pre ? e[ch][(size_t) (i - pre)] : 0.0);
}

// Pairs an effect with its double-precision model and the largest absolute sample difference
// allowed between them.
struct Model
{
    const char* name;
    std::function<void (juce::AudioBuffer<float>&, float, double)> effect;
    std::function<void (Channels&, double, double)> model;
    double tolerance;
};

const std::vector<Model>& models()
{
    // Built once. The lambdas fix the stem index or tempo that the shared signature lacks.
    static const std::vector<Model> all {
        { "Remove Bleed (Bass)", [] (auto& b, float a, double sr) { InsertFx::removeBleed (b, a, sr, 1); },
          [] (Channels& x, double a, double sr) { removeBleed (x, a, sr, 1); }, 1e-4 },
        { "Remove Bleed (Melodic)", [] (auto& b, float a, double sr) { InsertFx::removeBleed (b, a, sr, 4); },
          [] (Channels& x, double a, double sr) { removeBleed (x, a, sr, 4); }, 1e-4 },
        { "De-esser", InsertFx::deEsser, deEsser, 1e-4 },
        { "Filter", InsertFx::filter, filter, 1e-4 },
        { "Phaser", InsertFx::phaser, phaser, 1e-4 },
        { "Chorus", InsertFx::chorus, chorus, 1e-4 },
        { "Flanger", InsertFx::flanger, flanger, 1e-4 },
        { "Autopan", InsertFx::autopan, autopan, 1e-5 },
        { "Lo-Fi", InsertFx::loFi, loFi, 1e-5 },
        { "Vinyl", InsertFx::vinyl, vinyl, 1e-4 },
        { "Delay", InsertFx::delay, delay, 1e-5 },
        { "Tempo Delay", [] (auto& b, float a, double sr) { InsertFx::tempoDelay (b, a, sr, 133.0); },
          [] (Channels& x, double a, double sr) { tempoDelay (x, a, sr, 133.0); }, 1e-5 },
        { "Reverb", InsertFx::reverb, reverb, 1e-4 },
    };
    return all;
}
} // namespace

TEST (EffectFormulas, EveryEffectFollowsItsFormulas)
{
    for (double rate : { 22050.0, 48000.0 })
        for (const auto& m : models())
            for (float amount : { 0.0f, 0.35f, 0.8f, 1.0f })
            {
                // 6000 samples of stereo noise, seed 11.
                auto buffer = noise (6000, 2, 0.6f, 11);
                // A loud start and a quiet tail give the dynamics effects both sides of their thresholds.
                for (int ch = 0; ch < 2; ++ch)
                    buffer.applyGainRamp (ch, 2000, 4000, 1.0f, 0.002f);
                auto expected = toChannels (buffer);
                m.effect (buffer, amount, rate);
                m.model (expected, amount, rate);

                // Effects that add a tail must grow the buffer by exactly what the model adds.
                ASSERT_EQ (buffer.getNumChannels(), (int) expected.size()) << m.name;
                ASSERT_EQ (buffer.getNumSamples(), length (expected)) << m.name << " at " << rate << ", amount " << amount;
                double worst = 0;
                int where = 0;
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                    {
                        // Float output against the double model.
                        const double err = std::abs (buffer.getSample (ch, i) - expected[(size_t) ch][(size_t) i]);
                        if (err > worst)
                            worst = err, where = i;
                    }
                EXPECT_LT (worst, m.tolerance) << m.name << " at " << rate << ", amount " << amount << ", sample " << where;
            }
}

TEST (EffectFormulas, CompressionMapsTheAmountToThresholdRatioAndMakeUp)
{
    // Below the threshold the compressor passes the signal and only the make-up gain remains; on a
    // steady level above it, the gain settles where the threshold and ratio put it.
    for (float amount : { 0.0f, 0.5f, 1.0f })
    {
        // Make-up gain runs from 0 to 6 dB; at amount 1 it is about 1.995.
        const double makeUp = std::pow (10.0, 6.0 * amount / 20.0);
        // A 0.01 amplitude (-40 dBFS) sine, below every threshold from -6 to -28 dB.
        auto quiet = sine (300.0, 48000.0, 4800, 2, 0.01f);
        const juce::AudioBuffer<float> before (quiet);
        InsertFx::compression (quiet, amount, 48000.0);
        for (int i = 0; i < quiet.getNumSamples(); i += 97)
            ASSERT_NEAR (quiet.getSample (1, i), before.getSample (1, i) * makeUp, 1e-6) << amount;

        juce::AudioBuffer<float> level (1, 48000);
        juce::FloatVectorOperations::fill (level.getWritePointer (0), 0.5f, 48000);
        InsertFx::compression (level, amount, 48000.0);
        // The threshold falls from -6 to -28 dB, and the ratio rises from 1.5 to 6.5.
        const double threshold = std::pow (10.0, (-6.0 - 22.0 * amount) / 20.0), ratio = 1.5 + 5.0 * amount;
        // Steady-state output = threshold·(in/threshold)^(1/ratio), rewritten as
        // in·(in/threshold)^(1/ratio - 1). At amount 1: 0.5/0.0398 = 12.56, 12.56^-0.846 ≈ 0.1175,
        // so 0.5 · 0.1175 · 1.995 ≈ 0.117.
        const double settled = 0.5 * std::pow (0.5 / threshold, 1.0 / ratio - 1.0) * makeUp;
        // Checks the last sample, one second in, once the envelope has settled.
        EXPECT_NEAR (level.getSample (0, 47999), settled, 1e-3) << amount;
    }
}
