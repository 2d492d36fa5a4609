/*
 * Runs a comb-and-all-pass reverb, fully wet, over one or two channels, with the framework's delay
 * tunings scaled to the sample rate. runReverb sizes every delay line, places them all in one
 * zeroed block it owns, then runs sample by sample and hands each output to an emit callback.
 * lateReverb uses that callback to overwrite its buffer in place. addLateReverb uses it to add
 * into another buffer at an offset. A render found abandoned stops the loop early, leaving later
 * samples as they were.
 */
#include "LateReverb.h"

#include "RenderAbort.h"

#include <algorithm>
#include <array>
#include <vector>

namespace zvl
{
namespace
{
// Per channel, eight parallel combs are summed, then passed through four all-passes in series.
static constexpr int kCombs = 8;
static constexpr int kAllPasses = 4;
// The framework's tunings at 44.1 kHz and its right-channel spread.
static constexpr std::array<int, kCombs> kCombTunings { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
static constexpr std::array<int, kAllPasses> kAllPassTunings { 556, 441, 341, 225 };
// Right-channel lines run this many samples longer at 44.1 kHz than the left, so the two channels
// differ although they take the same input.
static constexpr int kStereoSpread = 23;
static constexpr int kTuningRate = 44100;

static constexpr float kInputGain = 0.015f;
static constexpr float kWetScale = 3.0f;
static constexpr float kDryScale = 2.0f;
static constexpr float kRoomScale = 0.28f;
static constexpr float kRoomOffset = 0.7f;
static constexpr float kDampScale = 0.4f;
static constexpr float kAllPassFeedback = 0.5f;
static constexpr float kUndenormal = 0.1f;
// An abandoned render stops reverberating within this many samples.
static constexpr int kSamplesPerAbandonCheck = 1 << 16;

/** The framework's guard against denormal numbers, which also rounds: kept so the samples match. */
inline float undenormalised (float x) noexcept
{
    // Values far smaller than kUndenormal are lost in the rounding of the sum, so 1e-30f comes
    // back as 0.
    x += kUndenormal;
    x -= kUndenormal;
    return x;
}

// A ring buffer over memory it does not own: read gives the sample written size steps ago, then
// writeAndStep replaces it and wraps the index.
struct DelayLine
{
    float* data = nullptr;
    int size = 0;
    int index = 0;

    inline float read() const noexcept { return data[index]; }

    inline void writeAndStep (float v) noexcept
    {
        data[index] = v;
        index = index + 1 == size ? 0 : index + 1;
    }
};

// The delay lines of one channel, with each comb's low-pass state in last.
struct Channel
{
    std::array<DelayLine, kCombs> combs;
    std::array<float, kCombs> last {};
    std::array<DelayLine, kAllPasses> allPasses;

    inline float process (float input, float damp, float oneMinusDamp, float feedback) noexcept
    {
        float out = 0.0f;
        for (int j = 0; j < kCombs; ++j)
        {
            auto& comb = combs[(size_t) j];
            const float output = comb.read();
            // A one-pole low-pass in the comb's feedback: with damp 0 the comb output passes
            // unchanged, and a larger damp dulls the highs of each repeat.
            float l = (output * oneMinusDamp) + (last[(size_t) j] * damp);
            l = undenormalised (l);
            last[(size_t) j] = l;
            comb.writeAndStep (undenormalised (input + (l * feedback)));
            out += output;
        }
        for (auto& allPass : allPasses)
        {
            const float buffered = allPass.read();
            allPass.writeAndStep (undenormalised (out + (buffered * kAllPassFeedback)));
            out = buffered - out;
        }
        return out;
    }
};

// Scales a tuning to the rate, truncating: 1116 at 48000 Hz gives 48000 * 1116 / 44100 = 1214. The
// minimum of 1 keeps writeAndStep's wrap valid at very low rates.
int lineLength (int sampleRate, int tuning)
{
    return std::max ((sampleRate * tuning) / kTuningRate, 1);
}
} // namespace

namespace
{
/** Runs the reverb over `numSamples` samples of one or two channels read from `in`, handing each
    output sample to `emit (channel, index, value)`. */
template <typename Emit>
void runReverb (const float* const* in, int numChannels, int numSamples, double sampleRate, float roomSize,
                float damping, Emit&& emit)
{
    // A fractional rate is truncated before the lengths are scaled.
    const auto rate = static_cast<int> (sampleRate);
    // Both channels always exist, but only the first numChannels get lines placed.
    std::array<Channel, 2> channels;
    size_t total = 0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const int spread = ch * kStereoSpread;
        for (int j = 0; j < kCombs; ++j)
            total += (size_t) lineLength (rate, kCombTunings[(size_t) j] + spread);
        for (int j = 0; j < kAllPasses; ++j)
            total += (size_t) lineLength (rate, kAllPassTunings[(size_t) j] + spread);
    }

    // Every line in one zeroed block.
    std::vector<float> memory (total, 0.0f);
    float* next = memory.data();
    auto place = [&next] (DelayLine& line, int size)
    {
        line.data = next;
        line.size = size;
        next += size;
    };
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const int spread = ch * kStereoSpread;
        for (int j = 0; j < kCombs; ++j)
            place (channels[(size_t) ch].combs[(size_t) j], lineLength (rate, kCombTunings[(size_t) j] + spread));
        for (int j = 0; j < kAllPasses; ++j)
            place (channels[(size_t) ch].allPasses[(size_t) j], lineLength (rate, kAllPassTunings[(size_t) j] + spread));
    }

    // The framework's parameter mapping for a fully wet, full-width, unfrozen reverb.
    const float wet = 1.0f * kWetScale;
    // With width 1, wet1 is 3 and wet2 is 0, so neither channel feeds the other. dry is 0, so no
    // input reaches the output.
    const float wet1 = 0.5f * wet * (1.0f + 1.0f);
    const float wet2 = 0.5f * wet * (1.0f - 1.0f);
    const float dry = 0.0f * kDryScale;
    const float damp = damping * kDampScale;
    const float oneMinusDamp = 1.0f - damp;
    // roomSize 0.5 gives 0.5 * 0.28 + 0.7 = 0.84; roomSize 1 gives 0.98.
    const float feedback = roomSize * kRoomScale + kRoomOffset;

    if (numChannels == 1)
    {
        const float* x = in[0];
        auto& mono = channels[0];
        for (int i = 0; i < numSamples; ++i)
        {
            // Checked only every kSamplesPerAbandonCheck samples, so an abandoned render stops
            // within that many.
            if (i % kSamplesPerAbandonCheck == 0 && renderAbandoned())
                return;
            const float out = mono.process (x[i] * kInputGain, damp, oneMinusDamp, feedback);
            emit (0, i, out * wet1 + x[i] * dry);
        }
        return;
    }

    const float* left = in[0];
    const float* right = in[1];
    for (int i = 0; i < numSamples; ++i)
    {
        if (i % kSamplesPerAbandonCheck == 0 && renderAbandoned())
            return;
        // Both channels get the same summed input; only their line lengths set them apart.
        const float input = (left[i] + right[i]) * kInputGain;
        const float outL = channels[0].process (input, damp, oneMinusDamp, feedback);
        const float outR = channels[1].process (input, damp, oneMinusDamp, feedback);
        const float newLeft = outL * wet1 + outR * wet2 + left[i] * dry;
        const float newRight = outR * wet1 + outL * wet2 + right[i] * dry;
        // Sample i of each input is read before its output is emitted, so writing over the input
        // in place loses nothing still needed.
        emit (0, i, newLeft);
        emit (1, i, newRight);
    }
}
} // namespace

void lateReverb (juce::AudioBuffer<float>& buffer, double sampleRate, float roomSize, float damping)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    // Any other channel count, an empty buffer or a rate of zero leaves the buffer unchanged.
    if (numSamples <= 0 || (numChannels != 1 && numChannels != 2) || sampleRate <= 0.0)
        return;

    auto* const* x = buffer.getArrayOfWritePointers();
    runReverb (x, numChannels, numSamples, sampleRate, roomSize, damping,
               [x] (int ch, int i, float v) { x[ch][i] = v; });
}

void addLateReverb (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& dest, int offset,
                    double sampleRate, float roomSize, float damping)
{
    const int numChannels = std::min (source.getNumChannels(), dest.getNumChannels());
    // Output that would land past the end of `dest` is never made.
    const int numSamples = std::min (source.getNumSamples(), dest.getNumSamples() - offset);
    if (numSamples <= 0 || numChannels <= 0 || offset < 0)
        return;

    // When the channel counts differ, there are not one or two channels, or the rate is not
    // positive, the source is added dry instead, over the channels both buffers share.
    if (numChannels != source.getNumChannels() || (numChannels != 1 && numChannels != 2) || sampleRate <= 0.0)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::add (dest.getWritePointer (ch, offset), source.getReadPointer (ch), numSamples);
        return;
    }

    auto* const* out = dest.getArrayOfWritePointers();
    runReverb (source.getArrayOfReadPointers(), numChannels, numSamples, sampleRate, roomSize, damping,
               [out, offset] (int ch, int i, float v) { out[ch][i + offset] += v; });
}
} // namespace zvl
