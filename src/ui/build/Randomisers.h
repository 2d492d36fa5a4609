#pragma once

#include <model/BuildSpec.h>
#include <model/SpecNormalise.h>

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/** The dice rules of the Build page as pure functions over the blueprint. The generator is passed
    in so that a seeded one reproduces a roll; the page passes the per-thread system generator.
    Every function rewrites only its own card's fields and draws in a fixed order. */
namespace zvl::randomisers
{
static constexpr float moodProbability = 0.35f;
static constexpr float melodyProbability = 0.32f;
static constexpr float harmonyProbability = 0.40f;
static constexpr int minRandomBpm = 80;
static constexpr int randomBpmChoices = 91; // 80..170
static constexpr int maxDrumSoundsPerRoll = 3;
static constexpr int maxInstrumentSoundsPerRoll = 2;
static constexpr float familyOnProbability = 0.45f;

/** k distinct indexes below n, sorted. k below 1 counts as 1 and is capped at max(n, 1), so
    n of 0 or 1 gives {0}. */
std::vector<int> randomSet (juce::Random& random, int n, int k);

/** nextInt(n) that treats n below 2 as 1, so it never asks the generator for an empty range. */
int drawBelow (juce::Random& random, int n);

/** One to three sounds per drum part, drawn from that part's option count. */
void randomizeDrums (BuildSpec& spec, const std::array<int, numDrumParts>& optionCounts, juce::Random& random);

/** Each family on with probability 0.45 and one or two sounds (drawn for every family, also the
    ones that come out off); when none is on, Piano and Bass are switched on. */
void randomizeInstruments (BuildSpec& spec, const std::array<int, numInstrumentFamilies>& optionCounts,
                           juce::Random& random);

/** Exactly one genre out of `grooveCount`. Returns it. */
int randomizeGroove (BuildSpec& spec, int grooveCount, juce::Random& random);

/** Each flag on with `probability`; with `atLeastOne` an all-off draw turns one flag on. */
template <std::size_t n>
void randomizeFlags (std::array<bool, n>& flags, float probability, bool atLeastOne, juce::Random& random)
{
    bool any = false;
    for (auto& flag : flags)
    {
        flag = random.nextFloat() < probability;
        any = any || flag;
    }
    if (atLeastOne && ! any)
        flags[(size_t) random.nextInt ((int) n)] = true;
}

/** Tempo 80..170, key and scale (the "Custom" scale included). */
void randomizeFoundation (BuildSpec& spec, juce::Random& random);

/** The option counts the card dice draw from. */
using zvl::OptionCounts;
using zvl::currentOptionCounts;

/** "Randomize everything": foundation, then drums, instruments, groove, mood, melody, harmony in
    that order. Arrangement, lyrics and vocalist are left alone. */
void randomizeEverything (BuildSpec& spec, const OptionCounts& counts, juce::Random& random);
} // namespace zvl::randomisers
