/*
 * Maps stem and effect indices to service keys, amount slots and default EQ frequencies, and
 * returns a `StemState` to its defaults.
 */
#include "StemState.h"

namespace zvl
{
namespace
{
constexpr std::array<float, numEqBands> eqResetFreqs { 90.0f, 400.0f, 2500.0f, 9000.0f };
// Reverse (3) and EQ (11) map to -1; the other effects take slots 0 to 12 in id order, so Filter
// (4) maps to slot 3.
constexpr std::array<int, numEffects> amountSlots { 0, 1, 2, -1, 3, 4, 5, 6, 7, 8, 9, -1, 10, 11, 12 };
} // namespace

juce::String stemKey (int stem)
{
    static const std::array<const char*, numStems> keys { "drums", "bass", "piano", "guitar", "melodic", "vocals" };
    // Out-of-range indices are clamped, so 9 gives "vocals".
    return keys[(size_t) juce::jlimit (0, numStems - 1, stem)];
}

int fxAmountSlot (int effect)
{
    return juce::isPositiveAndBelow (effect, numEffects) ? amountSlots[(size_t) effect] : -1;
}

float eqDefaultFreq (int band)
{
    return eqResetFreqs[(size_t) juce::jlimit (0, numEqBands - 1, band)];
}

StemState::StemState()
{
    // The amount atomics start at zero, so they are filled with their defaults here.
    for (size_t slot = 0; slot < fxAmount.size(); ++slot)
        fxAmount[slot] = fxDefaultAmounts[slot];
}

void StemState::reset()
{
    // Assigning an empty buffer frees the storage; already empty buffers are left alone so that a
    // reset of an empty stem touches the allocator not at all.
    for (auto* buffer : { &rendered, &audio })
        if (buffer->getNumChannels() > 0 || buffer->getNumSamples() > 0)
            *buffer = juce::AudioBuffer<float>();

    gain = 1.0f;
    pan = 0.0f;
    mute = false;
    solo = false;
    locked = false;
    level = 0.0f;
    hasAudio = false;
    halfTime = false;
    pitch = 0;

    for (auto& on : fxOn)
        on = false;

    for (size_t slot = 0; slot < fxAmount.size(); ++slot)
        fxAmount[slot] = fxDefaultAmounts[slot];

    for (size_t band = 0; band < eqBands.size(); ++band)
    {
        eqBands[band].freq = eqDefaultFreq ((int) band);
        eqBands[band].gainDb = 0.0f;
    }
}
} // namespace zvl
