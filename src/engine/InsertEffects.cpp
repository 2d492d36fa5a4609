/*
 * Applies InsertFx's insert effects in place to a juce::AudioBuffer: bleed removal, reversal,
 * de-essing, compression, filtering, modulation effects, lo-fi and vinyl colour, echoes and
 * reverb. Most effects first clamp their amount to 0..1, return at once when there is no audio or
 * no valid sample rate, and map the amount linearly or exponentially onto their settings. The
 * modulation effects share SineSweep for their oscillators and linearRead for fractional delay
 * reads; chorus and vinyl read from a ChannelScratch copy of each channel, while flanger and the
 * echoes read the channel they write. The echo and reverb effects lengthen the buffer to hold
 * their tails.
 */
#include "InsertEffects.h"

#include "FilterStage.h"
#include "LateReverb.h"
#include "RenderMemory.h"
#include "VectorMath.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <vector>

namespace zvl
{
namespace
{
using SvfType = juce::dsp::StateVariableTPTFilterType;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double pi = juce::MathConstants<double>::pi;

// Every amount goes through this, so out-of-range values act as the nearest end: 1.3 behaves as 1,
// -0.2 as 0.
float clampAmount (float amount)
{
    return juce::jlimit (0.0f, 1.0f, amount);
}

// The sample-rate test also keeps every later division by sampleRate (filter designs, delay
// lengths, smoothing coefficients) away from zero and negative rates.
bool hasWork (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    return buffer.getNumSamples() > 0 && buffer.getNumChannels() > 0 && sampleRate > 0.0;
}

/** sin (2 pi rate i / sr + phase) for i = 0, 1, 2, ..., by rotating a phasor instead of calling
    sin for every sample; re-anchored on the exact value every few thousand samples, so rounding
    never builds up (the error stays near 1e-13). */
class SineSweep
{
public:
    // step is the phase advance per sample, e.g. 1 Hz at 48000 Hz gives about 1.309e-4 rad;
    // stepCos and stepSin use step, so step must stay declared before them for the initialiser
    // order to hold.
    SineSweep (double rateHz, double sampleRate, double phase)
        : step (twoPi * rateHz / sampleRate), startPhase (phase),
          stepCos (std::cos (step)), stepSin (std::sin (step))
    {
        anchor();
    }

    // The sine for the current index; callers read it first and then call advance, so the first
    // value is sin (phase).
    double value() const noexcept { return s; }

    // Rotates (s, c) by one step using sin(a+b) = sin a cos b + cos a sin b and cos(a+b) = cos a
    // cos b - sin a sin b; ns is held aside because the new c still needs the old s.
    void advance() noexcept
    {
        if (++index % kResync == 0)
        {
            anchor();
            return;
        }
        const double ns = s * stepCos + c * stepSin;
        c = c * stepCos - s * stepSin;
        s = ns;
    }

private:
    // Every 4096th index the phasor is rebuilt from the exact angle instead of rotated.
    static constexpr long long kResync = 4096;

    void anchor() noexcept
    {
        // The angle comes from the index, not from the running phasor, so a resync erases whatever
        // rounding the rotations gathered.
        const double angle = step * static_cast<double> (index) + startPhase;
        s = std::sin (angle);
        c = std::cos (angle);
    }

    double step, startPhase, stepCos, stepSin;
    long long index = 0;
    double s = 0.0, c = 1.0;
};

/** Linear read of y at position p (p >= 0), the upper neighbour limited to `limit`. */
inline float linearRead (const float* y, double p, int limit) noexcept
{
    // p >= 0, so the cast is a floor; p must not exceed limit. Example: p = 2.25, y[2] = 0, y[3] =
    // 4 gives 0 + 4 * 0.25 = 1. At p = limit, j equals i, so nothing past the limit is read.
    const auto i = static_cast<int> (p);
    const int j = std::min (i + 1, limit);
    return y[i] + (y[j] - y[i]) * static_cast<float> (p - i);
}

inline double roundHalfAway (double x) noexcept
{
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    return x < 0.0 ? std::ceil (x - 0.5) : std::floor (x + 0.5);
}

/** One channel's worth of scratch, reused channel after channel: a whole-stem copy of every
    channel at once would cost twice the fresh memory. */
class ChannelScratch
{
public:
    // Sized once for the whole stem; load copies getNumSamples() floats, so the source channel
    // must be no longer than numSamples.
    explicit ChannelScratch (int numSamples) : samples ((size_t) numSamples) {}

    /** The channel copied in. */
    void load (const juce::AudioBuffer<float>& source, int channel)
    {
        std::copy (source.getReadPointer (channel), source.getReadPointer (channel) + source.getNumSamples(), samples.data());
    }

    const float* data() const { return samples.data(); }

private:
    RenderScratch samples;
};

/** A buffer of `numChannels` x `numSamples` over scratch memory of at least that many floats. */
juce::AudioBuffer<float> channelsOver (RenderScratch& memory, int numChannels, int numSamples)
{
    // Channel ch starts ch * numSamples floats into memory. The returned AudioBuffer refers to
    // those floats without owning them, so memory must outlive it.
    std::vector<float*> channels ((size_t) numChannels);
    for (int ch = 0; ch < numChannels; ++ch)
        channels[(size_t) ch] = memory.data() + (size_t) ch * (size_t) numSamples;
    return juce::AudioBuffer<float> (channels.data(), numChannels, numSamples);
}

void extendBy (juce::AudioBuffer<float>& buffer, int extra)
{
    lengthen (buffer, buffer.getNumSamples() + extra);
}

struct BleedSettings
{
    // Per stem: base frequencies of the band-limiting pair, then the expander's threshold, ratio
    // growth per unit of amount, and attack and release times.
    float highpassBase, lowpassBase, thresholdDb, ratioScale, attackMs, releaseMs;
};

// Indexed by the stem number; removeBleed does nothing for a stem outside these six rows.
static constexpr std::array<BleedSettings, 6> kBleed { {
    { 28.0f, 18000.0f, -46.0f, 1.5f, 0.4f, 70.0f },
    { 28.0f, 1200.0f, -44.0f, 2.0f, 4.0f, 130.0f },
    { 55.0f, 5000.0f, -48.0f, 1.5f, 3.0f, 180.0f },
    { 70.0f, 5500.0f, -48.0f, 1.5f, 3.0f, 160.0f },
    { 90.0f, 9000.0f, -50.0f, 1.2f, 5.0f, 220.0f },
    { 80.0f, 9000.0f, -48.0f, 1.5f, 4.0f, 160.0f },
} };

// Remove Bleed runs its band-limiting pair only where it would cut something audible.
static constexpr float kBleedMinHighpassHz = 25.0f;
// A lowpass at or above this is skipped.
static constexpr float kBleedMaxLowpassHz = 19000.0f;
// Caps the amount-zero lowpass, 1.8 times the row's base.
static constexpr float kBleedLowpassCeilingHz = 20000.0f;
// Lowest envelope level the expander uses: -100 dB, 1e-5 linear.
static constexpr double kLevelFloorDb = -100.0;
} // namespace

// Band-limits the stem, then runs a downward expander that turns down the quiet parts, where bleed
// from other sources sits.
void InsertFx::removeBleed (juce::AudioBuffer<float>& buffer, float amount, double sampleRate, int stem)
{
    const float a = clampAmount (amount);
    if (! hasWork (buffer, sampleRate) || a <= 0.0f || stem < 0 || stem >= static_cast<int> (kBleed.size()))
        return;

    const auto& row = kBleed[(size_t) stem];
    // The highpass runs from 0.6 to 1.0 times the base. With base 28 Hz it stays below 25 Hz, and
    // so is skipped, until amount passes 0.75 (0.6 gives 23.52 Hz; 1.0 gives 28 Hz).
    const float hp = row.highpassBase * (0.6f + 0.4f * a);
    const float lp0 = std::min (1.8f * row.lowpassBase, kBleedLowpassCeilingHz);
    // Moves from lp0 at amount 0 to the base at amount 1. Base 5000: lp0 = 9000, so amount 0.5
    // gives 7000. Base 18000: lp0 = 20000, amount 0.5 gives 19000, which is not below 19000 and so
    // not filtered.
    const float lp = lp0 + a * (row.lowpassBase - lp0);

    // The band-limiting pair, twice, in one pass over the stem.
    const auto highpass = SvfDesign::of (SvfType::highpass, sampleRate, hp);
    const auto lowpass = SvfDesign::of (SvfType::lowpass, sampleRate, lp);
    // Each chosen filter runs twice for a steeper slope; if neither edge cuts anything audible, no
    // filter runs.
    const bool cutLows = hp > kBleedMinHighpassHz, cutHighs = lp < kBleedMaxLowpassHz;
    if (cutLows && cutHighs)
        svfStages (buffer, { highpass, lowpass, highpass, lowpass });
    else if (cutLows)
        svfStages (buffer, { highpass, highpass });
    else if (cutHighs)
        svfStages (buffer, { lowpass, lowpass });

    // With amount above zero and every row's ratioScale at least 1.2, ratio passes 1.01 once
    // amount exceeds about 0.0083.
    const double ratio = 1.0 + a * row.ratioScale;
    if (ratio <= 1.01)
        return;

    // One-pole smoothing coefficients exp(-1 / samples): 70 ms at 48000 Hz is 3360 samples, giving
    // about 0.999702.
    const double attack = std::exp (-1.0 / (row.attackMs / 1000.0 * sampleRate));
    const double release = std::exp (-1.0 / (row.releaseMs / 1000.0 * sampleRate));
    // The threshold runs from 12 dB under the row's value at amount 0 up to the row's value at
    // amount 1; the floor from -6 to -24 dB.
    const double thresholdDb = row.thresholdDb - 12.0 + 12.0 * a;
    const double floorDb = -6.0 - 18.0 * a;

    // The gain law 10^(max((20 log10 e - T)(ratio - 1), F) / 20) below the threshold is
    // (e / T')^(ratio - 1), floored at F' (primes: linear values): one power instead of a
    // logarithm and a power, and none at all above the threshold or on the floor.
    const double thresholdLin = std::pow (10.0, thresholdDb / 20.0);
    const double floorLin = std::pow (10.0, floorDb / 20.0);
    const double envelopeFloor = std::pow (10.0, kLevelFloorDb / 20.0);
    const double exponent = ratio - 1.0;
    // The level at which (level / thresholdLin)^exponent meets the floor. Row one at amount 1:
    // threshold -46 dB, ratio 2.5, floor -24 dB, so the knee is -46 + (-24 / 1.5) = -62 dB; below
    // it the floor gain is used without a power.
    const double floorKnee = thresholdLin * std::pow (floorLin, 1.0 / exponent);

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();
    auto* const* channels = buffer.getArrayOfWritePointers();
    double e = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        double peak = 0.0;
        for (int ch = 0; ch < numChannels; ++ch)
            peak = std::max (peak, (double) std::abs (channels[ch][i]));

        // One envelope follows the loudest channel and its gain goes to all channels, so their
        // balance is kept; the attack coefficient applies while the peak rises.
        e = peak + (peak > e ? attack : release) * (e - peak);
        // Keeps the level at 1e-5 or more, so silence takes the floor gain instead of feeding zero
        // into the ratio.
        const double level = std::max (e, envelopeFloor);

        double gain = 1.0;
        if (level < thresholdLin)
            gain = level <= floorKnee ? floorLin : std::max (std::pow (level / thresholdLin, exponent), floorLin);

        const auto g = static_cast<float> (gain);
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= g;
    }
}

// Reverses each channel's whole length in place; there is no amount and no early return.
void InsertFx::reverse (juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* samples = buffer.getWritePointer (ch);
        std::reverse (samples, samples + buffer.getNumSamples());
    }
}

// Even at amount 0 this acts, with threshold 0.06 and depth 0.45; at amount 1 the threshold is
// 0.015 and depth 0.9.
void InsertFx::deEsser (juce::AudioBuffer<float>& buffer, float amount, double sampleRate)
{
    if (! hasWork (buffer, sampleRate))
        return;

    static constexpr double kBandLowHz = 5000.0;
    static constexpr double kBandTopMinHz = 6000.0;
    static constexpr double kBandTopMaxHz = 12000.0;

    const float a = clampAmount (amount);
    const auto attack = static_cast<float> (std::exp (-1.0 / (0.002 * sampleRate)));
    const auto release = static_cast<float> (std::exp (-1.0 / (0.06 * sampleRate)));
    const float threshold = 0.06f - 0.045f * a;
    const float divisor = std::max (threshold, 1.0e-6f);
    const float depth = 0.45f * (1.0f + a);

    // The sibilance band is filtered as the envelope follows it, so it needs no memory of its own.
    const auto bandLow = SvfDesign::of (SvfType::highpass, sampleRate, kBandLowHz);
    // The band's top is 0.45 times the rate within 6 to 12 kHz: 22050 Hz gives 9922.5 Hz, 48000 Hz
    // gives 12000 Hz.
    const auto bandTop = SvfDesign::of (SvfType::lowpass, sampleRate, juce::jlimit (kBandTopMinHz, kBandTopMaxHz, 0.45 * sampleRate));
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        // Fresh filter state and envelope per channel, so channels never share history.
        SvfState low, top;
        float e = 0.0f;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // The band sample is made from the input just before the input is changed, so
            // filtering and detection need no buffer.
            const float b = top.process (bandTop, low.process (bandLow, x[i]));
            const float v = std::abs (b);
            const float coef = v > e ? attack : release;
            e = (1.0f - coef) * v + coef * e;
            // The reduction grows linearly with the excess and reaches depth when the envelope is
            // twice the threshold. Amount 0, envelope 0.09: r = 0.45 * 0.03 / 0.06 = 0.225, so
            // 22.5% of the band is taken out.
            const float r = e > threshold ? std::min (depth, depth * (e - threshold) / divisor) : 0.0f;
            x[i] -= r * b;
        }
    }
}

// A new compressor is built and prepared for the whole buffer on each call, so no state carries
// over between renders.
void InsertFx::compression (juce::AudioBuffer<float>& buffer, float amount, double sampleRate)
{
    if (! hasWork (buffer, sampleRate))
        return;

    const float a = clampAmount (amount);
    juce::dsp::Compressor<float> compressor;
    compressor.setThreshold (-6.0f - 22.0f * a);
    compressor.setRatio (1.5f + 5.0f * a);
    compressor.setAttack (8.0f);
    compressor.setRelease (120.0f);
    compressor.prepare ({ sampleRate, (juce::uint32) buffer.getNumSamples(), (juce::uint32) buffer.getNumChannels() });

    juce::dsp::AudioBlock<float> block (buffer);
    compressor.process (juce::dsp::ProcessContextReplacing<float> (block));
    // Make-up gain of 6 dB times amount; amount 1 means threshold -28 dB, ratio 6.5, and gain
    // about 1.995.
    buffer.applyGain (juce::Decibels::decibelsToGain (6.0f * a));
}

void InsertFx::filter (juce::AudioBuffer<float>& buffer, float amount, double sampleRate)
{
    static constexpr float kNeutral = 0.5f;
    static constexpr float kDeadZone = 0.02f;
    static constexpr float kResonance = 0.9f;
    static constexpr double kMinHz = 20.0;

    const float a = clampAmount (amount);
    // Amounts within 0.02 of 0.5, that is 0.48 to 0.52, leave the audio untouched.
    if (! hasWork (buffer, sampleRate) || std::abs (a - kNeutral) < kDeadZone)
        return;

    const bool high = a >= kNeutral;
    // Above 0.5 a highpass from 30 Hz to 3500 Hz (0.75 gives about 324 Hz); below, a lowpass from
    // 350 Hz at 0 to 18000 Hz at 0.5. The cutoff is then capped at 0.45 times the rate and kept at
    // 20 Hz or more.
    const double cutoff = high ? 30.0 * std::pow (116.6667, 2.0 * (a - kNeutral))
                               : 350.0 * std::pow (51.42857, 2.0 * a);
    svfStage (buffer, high ? SvfType::highpass : SvfType::lowpass, sampleRate,
              std::max (std::min (cutoff, 0.45 * sampleRate), kMinHz), kResonance);
}

namespace
{
// The phaser's allpass frequency is swept between these.
static constexpr double kPhaserLowHz = 300.0;
// Added to the low edge: the sweep spans 300 to 1600 Hz.
static constexpr double kPhaserSweepHz = 1300.0;
// Below this the tangent's continued fraction, cut after 15, is exact to double rounding.
static constexpr double kSmallAngle = 0.5;

/** tan x for 0 <= x <= 0.5: Lambert's continued fraction up to the term 15, as one rational
    function. Within 4e-16 of the library's tan, so every float made from it is the same, at a
    fraction of the cost. */
inline double tanOfSmallAngle (double x) noexcept
{
    // x p / q matches the continued fraction only for small angles; PhaserChannel uses it only
    // when the highest angle, pi times 1600 Hz over the rate, is 0.5 or less, which holds from
    // about 10053 Hz up.
    const double y = x * x;
    const double p = ((-36.0 * y + 6930.0) * y - 270270.0) * y + 2027025.0;
    const double q = (((y - 630.0) * y + 51975.0) * y - 945945.0) * y + 2027025.0;
    return x * p / q;
}

/** One channel of the phaser: six first-order allpasses swept by its own sine, with feedback.
    The allpass coefficients are worked out a block ahead, apart from the recursion. */
class PhaserChannel
{
public:
    static constexpr int kStages = 6;
    static constexpr int kBlock = 256;

    // Each channel has its own LFO phase; smallAngles is decided once from the rate for the whole
    // run.
    PhaserChannel (float* samples, double rate, double sampleRate, double phase, float wetAmount, float feedbackAmount)
        : x (samples), lfo (rate, sampleRate, phase), sr (sampleRate), wet (wetAmount), feedback (feedbackAmount),
          smallAngles (juce::MathConstants<double>::pi * (kPhaserLowHz + kPhaserSweepHz) / sampleRate <= kSmallAngle)
    {
    }

    // Advances the LFO by count samples, so blocks must be prepared once each, in order, and count
    // must not exceed kBlock. Angles are gathered first and tangents taken in a second pass.
    void prepareBlock (int count) noexcept
    {
        std::array<double, kBlock> angle;
        for (int j = 0; j < count; ++j)
        {
            // The LFO's -1..1 maps the centre onto 300..1600 Hz.
            const double centre = kPhaserLowHz + kPhaserSweepHz * (lfo.value() + 1.0) / 2.0;
            lfo.advance();
            angle[(size_t) j] = pi * centre / sr;
        }
        for (int j = 0; j < count; ++j)
        {
            const double t = smallAngles ? tanOfSmallAngle (angle[(size_t) j]) : std::tan (angle[(size_t) j]);
            // The first-order allpass coefficient (1 - t) / (1 + t) for t = tan (pi f / sr).
            coefs[(size_t) j] = static_cast<float> ((1.0 - t) / (1.0 + t));
        }
    }

    /** Sample `i`, the `j`th of the prepared block. */
    inline void process (int i, int j) noexcept
    {
        const float coef = coefs[(size_t) j];
        // Feedback uses the previous sample's output from the last stage.
        float u = x[i] + feedback * y;
        for (int s = 0; s < kStages; ++s)
        {
            // The allpass recursion v[n] = c u[n] + u[n-1] - c v[n-1], with each stage's last
            // input and output kept.
            const float v = coef * u + lastIn[(size_t) s] - coef * lastOut[(size_t) s];
            lastIn[(size_t) s] = u;
            lastOut[(size_t) s] = v;
            u = v;
        }
        y = u;
        // Dry is scaled by 1 - wet / 2: amount 1 gives wet 0.85 and dry 0.575.
        x[i] = x[i] * (1.0f - 0.5f * wet) + wet * y;
    }

    /** Samples `start` to `start + count` of two channels (prepared blocks, equal settings) in
        the lanes of one register: the same operations as `process` on each. */
    static void processPair (PhaserChannel& a, PhaserChannel& b, int start, int count) noexcept
    {
        // Lanes 0 and 1 carry channels a and b and lanes 2 and 3 are zero. The state is loaded
        // here and written back at the end, so the next block continues where this one stopped.
        Float4 lastInV[kStages], lastOutV[kStages];
        for (int s = 0; s < kStages; ++s)
        {
            lastInV[s] = Float4 { a.lastIn[(size_t) s], b.lastIn[(size_t) s], 0.0f, 0.0f };
            lastOutV[s] = Float4 { a.lastOut[(size_t) s], b.lastOut[(size_t) s], 0.0f, 0.0f };
        }
        Float4 y { a.y, b.y, 0.0f, 0.0f };
        // Feedback and wet come from a alone, which is why both channels must have equal settings.
        const Float4 feedback = broadcast (a.feedback);
        const Float4 wet = broadcast (a.wet);
        const Float4 keep = broadcast (1.0f - 0.5f * a.wet);

        for (int j = 0; j < count; ++j)
        {
            const int i = start + j;
            const Float4 coef { a.coefs[(size_t) j], b.coefs[(size_t) j], 0.0f, 0.0f };
            const Float4 in { a.x[i], b.x[i], 0.0f, 0.0f };
            Float4 u = in + feedback * y;
            for (int s = 0; s < kStages; ++s)
            {
                const Float4 v = coef * u + lastInV[s] - coef * lastOutV[s];
                lastInV[s] = u;
                lastOutV[s] = v;
                u = v;
            }
            y = u;
            const Float4 out = in * keep + wet * y;
            a.x[i] = out[0];
            b.x[i] = out[1];
        }

        for (int s = 0; s < kStages; ++s)
        {
            a.lastIn[(size_t) s] = lastInV[s][0];
            b.lastIn[(size_t) s] = lastInV[s][1];
            a.lastOut[(size_t) s] = lastOutV[s][0];
            b.lastOut[(size_t) s] = lastOutV[s][1];
        }
        a.y = y[0];
        b.y = y[1];
    }

private:
    float* x;
    SineSweep lfo;
    double sr;
    float wet, feedback;
    bool smallAngles;
    // Only the first count entries from the last prepareBlock are valid.
    std::array<float, kBlock> coefs {};
    std::array<float, kStages> lastIn {}, lastOut {};
    float y = 0.0f;
};
} // namespace

void InsertFx::phaser (juce::AudioBuffer<float>& buffer, float amount, double sampleRate)
{
    if (! hasWork (buffer, sampleRate))
        return;

    const float a = clampAmount (amount);
    // LFO rate 0.25 to 1.1 Hz, wet 0.35 to 0.85, feedback 0 to 0.5; each channel's phase is 0.6
    // rad more than the last.
    const double rate = 0.25 + 0.85 * a;
    const float wet = 0.35f + 0.5f * a;
    const float feedback = 0.5f * a;
    const int numSamples = buffer.getNumSamples();
    auto channel = [&] (int ch) { return PhaserChannel (buffer.getWritePointer (ch), rate, sampleRate, 0.6 * ch, wet, feedback); };

    // Each sample waits for the one before through all six stages and the feedback, so two
    // channels go through them together.
    int ch = 0;
    // Channels go in pairs, and an odd last channel goes alone: five channels run as (0, 1), (2,
    // 3), then 4.
    for (; ch + 2 <= buffer.getNumChannels(); ch += 2)
    {
        auto left = channel (ch), right = channel (ch + 1);
        for (int start = 0; start < numSamples; start += PhaserChannel::kBlock)
        {
            const int count = std::min (PhaserChannel::kBlock, numSamples - start);
            left.prepareBlock (count);
            right.prepareBlock (count);
            PhaserChannel::processPair (left, right, start, count);
        }
    }
    if (ch < buffer.getNumChannels())
    {
        auto last = channel (ch);
        for (int start = 0; start < numSamples; start += PhaserChannel::kBlock)
        {
            const int count = std::min (PhaserChannel::kBlock, numSamples - start);
            last.prepareBlock (count);
            for (int j = 0; j < count; ++j)
                last.process (start + j, j);
        }
    }
}

// Three voices read the dry copy at 14 ms plus or minus depthMs; amount 1 gives an 8 ms depth, so
// reads sweep 6 to 22 ms back. Their average, times mix, is added to the dry signal.
void InsertFx::chorus (juce::AudioBuffer<float>& buffer, float amount, double sampleRate)
{
    if (! hasWork (buffer, sampleRate))
        return;

    static constexpr int kVoices = 3;
    static constexpr std::array<double, kVoices> kPhase { 0.0, 1.7, 3.4 };
    static constexpr std::array<double, kVoices> kRate { 0.18, 0.29, 0.40 };
    static constexpr double kBaseDelayMs = 14.0;

    const float a = clampAmount (amount);
    const double depthMs = 3.0 + 5.0 * a;
    const float mix = 0.35f + 0.4f * a;
    const double samplesPerMs = sampleRate / 1000.0;
    const int numSamples = buffer.getNumSamples();
    ChannelScratch dry (numSamples);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        dry.load (buffer, ch);
        auto* x = buffer.getWritePointer (ch);
        const auto* d = dry.data();
        // Each voice's rate rises by 0.1 Hz at full amount, and each channel's phases are 0.5 rad
        // on from the last.
        std::array<SineSweep, kVoices> lfos { SineSweep (kRate[0] + 0.1 * a, sampleRate, kPhase[0] + 0.5 * ch),
                                              SineSweep (kRate[1] + 0.1 * a, sampleRate, kPhase[1] + 0.5 * ch),
                                              SineSweep (kRate[2] + 0.1 * a, sampleRate, kPhase[2] + 0.5 * ch) };
        for (int i = 0; i < numSamples; ++i)
        {
            float sum = 0.0f;
            for (auto& lfo : lfos)
            {
                const double delayMs = kBaseDelayMs + depthMs * lfo.value();
                lfo.advance();
                // Positions before the start are held at 0, so the first few milliseconds read the
                // first sample.
                sum += linearRead (d, std::max (0.0, i - delayMs * samplesPerMs), numSamples - 1);
            }
            x[i] = d[i] + mix * sum / static_cast<float> (kVoices);
        }
    }
}

void InsertFx::flanger (juce::AudioBuffer<float>& buffer, float amount, double sampleRate)
{
    if (! hasWork (buffer, sampleRate))
        return;

    const float a = clampAmount (amount);
    const double rate = 0.15 + 0.5 * a;
    // Feedback 0.4 to 0.75; the delay spans 1.5 ms to 1.5 + 2 * sweepMs, so amount 1 sweeps 1.5 to
    // 7 ms.
    const float feedback = 0.4f + 0.35f * a;
    const double sweepMs = 0.75 + 2.0 * a;
    const double samplesPerMs = sampleRate / 1000.0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        // Reading the working channel itself is what makes the feedback: samples before i already
        // hold output, sample i still holds its input, so no separate dry copy is needed.
        auto* x = buffer.getWritePointer (ch);
        // 1.5708 puts each channel a quarter cycle after the one before.
        SineSweep lfo (rate, sampleRate, 1.5708 * ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i, lfo.advance())
        {
            const double delayMs = 1.5 + sweepMs * (1.0 + lfo.value());
            // The limit i keeps the read at or before the current sample, which still holds its
            // input.
            const float v = linearRead (x, std::max (0.0, i - delayMs * samplesPerMs), i);
            x[i] = x[i] + feedback * v;
        }
    }
}

void InsertFx::autopan (juce::AudioBuffer<float>& buffer, float amount, double sampleRate)
{
    // Only channels 0 and 1 are panned; mono buffers are left alone and further channels are
    // untouched.
    if (! hasWork (buffer, sampleRate) || buffer.getNumChannels() < 2)
        return;

    const float a = clampAmount (amount);
    const double depth = 0.35 + 0.65 * a;
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    SineSweep lfo (0.6 + 2.4 * a, sampleRate, 0.0);
    for (int i = 0; i < buffer.getNumSamples(); ++i, lfo.advance())
    {
        // Constant-power pan: the angle swings around pi / 4, where both gains are about 0.707; at
        // depth 1 and an LFO value of +1 it reaches pi / 2, so left is silent and right at full
        // gain.
        const double theta = (1.0 + depth * lfo.value()) * pi / 4.0;
        left[i] *= static_cast<float> (std::cos (theta));
        right[i] *= static_cast<float> (std::sin (theta));
    }
}

void InsertFx::loFi (juce::AudioBuffer<float>& buffer, float amount, double sampleRate)
{
    if (! hasWork (buffer, sampleRate))
        return;

    const float a = clampAmount (amount);
    // 4096 levels per unit at amount 0, down to 16 at amount 1; hold runs 1 to 8 samples, e.g.
    // amount 0.5 gives round (3.5) + 1 = 5.
    const double levels = std::pow (2.0, 12.0 - 8.0 * a);
    const int hold = static_cast<int> (roundHalfAway (7.0 * a)) + 1;
    const double drive = 1.0 + 1.2 * a;

    // A held sample's crushed value is worked out once and repeated over the hold.
    const int numSamples = buffer.getNumSamples();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int start = 0; start < numSamples; start += hold)
        {
            // Only the first sample of each hold decides its value. The 0.9 scale and the tanh act
            // even at amount 0, so no amount leaves the signal untouched.
            const double q = roundHalfAway (x[start] * levels);
            const auto crushed = static_cast<float> (0.9 * std::tanh (drive * q / levels));
            std::fill (x + start, x + std::min (start + hold, numSamples), crushed);
        }
    }
    // Lowpass from 14000 Hz at amount 0 to 2800 Hz at amount 1.
    svfStage (buffer, SvfType::lowpass, sampleRate, 14000.0 - 11200.0 * a);
}

void InsertFx::vinyl (juce::AudioBuffer<float>& buffer, float amount, double sampleRate)
{
    if (! hasWork (buffer, sampleRate))
        return;

    const float a = clampAmount (amount);
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    svfStage (buffer, SvfType::highpass, sampleRate, 70.0);
    svfStage (buffer, SvfType::lowpass, sampleRate, juce::jlimit (2500.0, 16000.0, 11000.0 - 6000.0 * a));

    // Wow and flutter: every channel follows the same wandering read position.
    {
        ChannelScratch dry (numSamples);
        // The pitch wobble depth is 1.2 to 3.4 ms in samples, e.g. 57.6 samples at 48000 Hz and
        // amount 0.
        const double depth = (0.0012 + 0.0022 * a) * sampleRate;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            dry.load (buffer, ch);
            auto* out = buffer.getWritePointer (ch);
            SineSweep wow (0.7, sampleRate, 0.0), flutter (6.3, sampleRate, 0.0);
            for (int i = 0; i < numSamples; ++i, wow.advance(), flutter.advance())
            {
                // The position may run ahead of i, since it reads the dry copy; it is held within
                // the channel's samples.
                const double p = juce::jlimit (0.0, (double) (numSamples - 1), i + depth * (wow.value() + 0.3 * flutter.value()));
                out[i] = linearRead (dry.data(), p, numSamples - 1);
            }
        }
    }

    // Crackle and hiss from a 48-bit linear congruential generator that restarts with every
    // render, so the same stem always gets the same noise; then a gentle saturation.
    static constexpr std::uint64_t kSeed = 0x5EED17A1;
    static constexpr std::uint64_t kMultiplier = 0x5DEECE66D;
    static constexpr std::uint64_t kIncrement = 11;
    static constexpr std::uint64_t kMask = (std::uint64_t { 1 } << 48) - 1;
    static constexpr double kTwoTo32 = 4294967296.0;
    static constexpr float kBelowOne = 0.99999988f;

    // Each sample draws in a fixed order: a crackle test, an amplitude only when a crackle starts,
    // then hiss; changing that order changes every noise value after it.
    std::uint64_t state = kSeed;
    auto draw = [&state]
    {
        state = (state * kMultiplier + kIncrement) & kMask;
        // The upper 32 of the 48 state bits are returned.
        return static_cast<std::uint32_t> (state >> 16);
    };
    // u / 2^32 is below 1 as a double but can round to 1.0f as a float, so it is capped just below
    // one.
    auto unitFloat = [] (std::uint32_t u) { return std::min (static_cast<float> (u / kTwoTo32), kBelowOne); };

    // Crackles start with chance 0.09% to 0.31% per sample: at 48000 Hz and amount 0, about 43 per
    // second.
    const double crackleChance = 0.0009 + 0.0022 * a;
    const float crackleLevel = 0.1f + 0.28f * a;
    const float hissLevel = 0.0025f + 0.01f * a;
    const float drive = 1.0f + 0.8f * a;
    // Dividing by tanh (drive) maps an input of 1 back to 1, so full scale stays at full scale.
    const float norm = 1.0f / std::tanh (drive);
    auto* const* channels = buffer.getArrayOfWritePointers();
    float z = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        if (draw() / kTwoTo32 < crackleChance)
            z = crackleLevel * (0.4f + 0.6f * unitFloat (draw()));
        const float noise = hissLevel * (2.0f * unitFloat (draw()) - 1.0f) + z;
        // Each click decays by 0.72 per sample, to about 1% after 14 samples.
        z *= 0.72f;
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] = std::tanh (drive * (channels[ch][i] + noise)) * norm;
    }
}

namespace
{
void feedbackEcho (juce::AudioBuffer<float>& buffer, int delaySamples, float feedback)
{
    // The tail is four delay lengths long; echo n has gain feedback to the n.
    extendBy (buffer, 4 * delaySamples);
    const int length = buffer.getNumSamples();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        // Each echo feeds the next, so the recursion runs in order; chunks of one delay length
        // read only finished samples and can go through the vector routines.
        for (int start = delaySamples; start < length; start += delaySamples)
        {
            const int count = std::min (delaySamples, length - start);
            // Each chunk adds feedback times the chunk one delay earlier, which is already final,
            // so later echoes build on earlier ones.
            juce::FloatVectorOperations::addWithMultiply (x + start, x + start - delaySamples, feedback, count);
        }
    }
}
} // namespace

void InsertFx::delay (juce::AudioBuffer<float>& buffer, float amount, double sampleRate)
{
    if (! hasWork (buffer, sampleRate))
        return;

    const float a = clampAmount (amount);
    // A fixed 0.375 s, e.g. 16537 samples at 44100 Hz; feedback 0.15 to 0.65.
    const int delaySamples = std::max (static_cast<int> (0.375 * sampleRate), 1);
    feedbackEcho (buffer, delaySamples, 0.15f + 0.5f * a);
}

void InsertFx::tempoDelay (juce::AudioBuffer<float>& buffer, float amount, double sampleRate, double bpm)
{
    if (! hasWork (buffer, sampleRate))
        return;

    static constexpr double kMinBpm = 40.0;
    static constexpr double kMaxBpm = 220.0;
    static constexpr double kDottedEighth = 0.75;
    static constexpr float kDamping = 0.3f;

    const float a = clampAmount (amount);
    // A dotted eighth is 0.75 beat: 120 bpm gives 0.375 s. Out-of-range tempos are clamped to 40
    // to 220 bpm.
    const double seconds = kDottedEighth * 60.0 / juce::jlimit (kMinBpm, kMaxBpm, bpm);
    const int delaySamples = std::max (static_cast<int> (sampleRate * seconds), 1);
    const float feedback = 0.2f + 0.55f * a;

    extendBy (buffer, 4 * delaySamples);
    const int length = buffer.getNumSamples();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        float q = 0.0f;
        // Writes land delaySamples ahead, so x[i] already holds earlier echoes when read and the
        // repeats recur.
        for (int i = 0; i + delaySamples < length; ++i)
        {
            // A one-pole lowpass on the feed, so each repeat loses more treble.
            q += kDamping * (x[i] - q);
            x[i + delaySamples] += feedback * q;
        }
    }
}

void InsertFx::reverb (juce::AudioBuffer<float>& buffer, float amount, double sampleRate)
{
    // Unlike the others this allows zero channels; such a buffer gets one channel.
    if (buffer.getNumSamples() <= 0 || sampleRate <= 0.0)
        return;

    struct Tap
    {
        double ms;
        float gain;
    };
    static constexpr std::array<Tap, 7> kTaps { { { 9, 0.9f }, { 15, 0.78f }, { 23, 0.66f }, { 31, 0.54f },
                                                  { 41, 0.44f }, { 53, 0.35f }, { 67, 0.28f } } };

    const float a = clampAmount (amount);
    const int numChannels = std::max (buffer.getNumChannels(), 1);
    // The tail is 1.2 s at amount 0 to 3.5 s at amount 1.
    const int length = buffer.getNumSamples() + static_cast<int> ((1.2 + 2.3 * a) * sampleRate);
    if (buffer.getNumChannels() == numChannels)
        lengthen (buffer, length);
    else
        buffer.setSize (numChannels, length, true, true);

    // The working buffer still holds the dry signal until the final mix, so it serves as the
    // source of the early reflections and of the late reverb.
    // The early part lives in scratch memory that the render's other stages share.
    RenderScratch earlyMemory ((size_t) numChannels * (size_t) length);
    auto early = channelsOver (earlyMemory, numChannels, length);
    early.clear();
    const float earlyGain = 0.55f + 0.45f * a;
    const auto spread = static_cast<int> (0.0007 * sampleRate);
    for (int ch = 0; ch < numChannels; ++ch)
        for (const auto& tap : kTaps)
        {
            // Each channel's taps start 0.7 ms later than the channel before: 9 ms at 48000 Hz on
            // channel 1 is 432 + 33 = 465 samples. Taps past the end are held at the last sample.
            const int t = std::min (static_cast<int> (sampleRate * tap.ms / 1000.0) + ch * spread, length - 1);
            juce::FloatVectorOperations::addWithMultiply (early.getWritePointer (ch, t), buffer.getReadPointer (ch),
                                                          earlyGain * tap.gain, length - t);
        }

    // The late part, reverberated from the dry signal, joins the early part a little later.
    const auto lateDelay = static_cast<int> (0.018 * sampleRate);
    // Takes the dry buffer as its source and the early buffer as its target, so the dry signal
    // stays in buffer for the final mix.
    addLateReverb (buffer, early, lateDelay, sampleRate, 0.7f + 0.29f * a, 0.25f + 0.2f * a);

    svfStage (early, SvfType::highpass, sampleRate, 160.0);
    svfStage (early, SvfType::lowpass, sampleRate, juce::jlimit (3000.0, 12000.0, 9500.0 - 2500.0 * a));

    // Pre-delay 12 to 42 ms; dry gain falls from 1 to 0.5 while wet rises from 0.18 to 0.48.
    const int preDelay = static_cast<int> ((0.012 + 0.03 * a) * sampleRate);
    const float wetGain = 0.18f + 0.3f * a;
    const float dryGain = 1.0f - 0.5f * a;
    buffer.applyGain (dryGain);
    if (length > preDelay)
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::addWithMultiply (buffer.getWritePointer (ch, preDelay), early.getReadPointer (ch),
                                                          wetGain, length - preDelay);
}
} // namespace zvl
