#pragma once

#include "StemFx.h"
#include "StemState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace zvl
{
/** What a stem render reads of the stem's settings, taken at one moment. */
struct StemRenderSettings
{
    bool halfTime = false;
    int pitch = 0;
    std::array<bool, numEffects> fxOn {};
    std::array<float, numFxAmounts> fxAmount {};
    /** The four EQ bands as designs are made from them. A fixed array, since the settings are
        taken under the audio lock, where nothing may be allocated. */
    std::array<StemFx::EqBand, numEqBands> eq {};

    /** Reads the stem's atomics once each. */
    static StemRenderSettings of (const StemState& stem);
};

/** The whole offline chain over a copy of a stem's source: half-time, pitch, then the effects and
    the EQ that are switched on, in their fixed order. `bpm` sets the Tempo Delay, `stem` the
    Remove Bleed settings. With everything off the buffer is left as it is.
    When `abort` is given and becomes true, the chain stops at the next stage and returns false:
    the buffer is then half processed and must be thrown away. True when every stage ran. */
bool renderStemChain (juce::AudioBuffer<float>& buffer, const StemRenderSettings& settings, double sampleRate,
                      double bpm, int stem, const std::atomic<bool>* abort = nullptr);
} // namespace zvl
