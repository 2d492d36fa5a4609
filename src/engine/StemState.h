#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace zvl
{
/** Stem index: an int 0 to 5 in this fixed order; -1 means none or all. */
static constexpr int numStems = 6;

/** Display names by stem index, used in window titles, menus, export names and regeneration. */
inline constexpr std::array<const char*, numStems> stemNames { "Drums", "Bass", "Piano", "Guitar", "Melodic", "Vocals" };

/** The service's key of a stem (0 to 5; callers pass no other index). */
juce::String stemKey (int stem);

/** Effect ids 0 to 14. Reverse and EQ are plain switches without an amount. */
static constexpr int numEffects = 15;
static constexpr int numFxAmounts = 13;
static constexpr int numEqBands = 4;

enum EffectId
{
    fxReverb = 0,
    fxDelay,
    fxCompression,
    fxReverse,
    fxFilter,
    fxVinyl,
    fxAutopan,
    fxPhaser,
    fxChorus,
    fxDeEsser,
    fxRemoveBleed,
    fxEq,
    fxFlanger,
    fxLoFi,
    fxTempoDelay
};

inline constexpr std::array<const char*, numEffects> fxNames { "Reverb", "Delay", "Compression", "Reverse", "Filter",
                                                               "Vinyl", "Autopan", "Phaser", "Chorus", "De-esser",
                                                               "Remove Bleed", "EQ", "Flanger", "Lo-Fi", "Tempo Delay" };

/** The amount slot of an effect, or -1 for the effects without an amount (Reverse, EQ) and ids outside 0 to 14. */
int fxAmountSlot (int effect);

/** The default amount of each amount slot. */
inline constexpr std::array<float, numFxAmounts> fxDefaultAmounts { 0.4f, 0.4f, 0.5f, 0.5f, 0.4f, 0.5f, 0.5f,
                                                                    0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.4f };

/** Default frequency of an EQ band; the band index is clamped into 0 to 3 first. */
float eqDefaultFreq (int band);

/** One stem: its audio as delivered, its audio as played, and every per-stem setting of the Output page.
    The two buffers change only by swaps under the processor's audioLock, and are read outside it only
    through a pin taken under it (`SharedAudio`); every other member is an atomic that any thread reads
    and writes without a lock. */
struct StemState
{
    struct EqBand
    {
        std::atomic<float> freq { 1000.0f };
        std::atomic<float> gainDb { 0.0f };
    };

    /** The stem as heard: the output of the render chain, possibly longer than `audio` (effect tails). */
    juce::AudioBuffer<float> rendered;
    /** The source every render starts again from. */
    juce::AudioBuffer<float> audio;

    std::atomic<float> gain { 1.0f };
    std::atomic<float> pan { 0.0f };
    std::atomic<bool> mute { false };
    std::atomic<bool> solo { false };
    std::atomic<bool> locked { false };
    std::atomic<float> level { 0.0f };
    std::atomic<bool> hasAudio { false };
    std::atomic<bool> halfTime { false };
    std::atomic<int> pitch { 0 };
    std::array<std::atomic<bool>, numEffects> fxOn {};
    std::array<EqBand, numEqBands> eqBands {};
    std::array<std::atomic<float>, numFxAmounts> fxAmount {};

    StemState();

    /** Back to the empty default state. Takes no lock: the caller holds audioLock because the buffers
        change. A reader may have them pinned, so callers swap them out (and retire them) first. */
    void reset();
};
} // namespace zvl
