/*
 * Fills a BuildSpec with random choices drawn from a juce::Random the caller supplies, so a
 * generator seeded the same way repeats a roll. Sets of options are drawn by rejection and
 * returned sorted. randomizeEverything always runs foundation, drums, instruments, groove and the
 * three flag groups in the same order, and that order fixes how the random stream is used up.
 */
#include "Randomisers.h"

#include <algorithm>

namespace zvl::randomisers
{
int drawBelow (juce::Random& random, int n)
{
    // A count of zero or less is treated as 1, so the result is then always 0.
    return random.nextInt (std::max (n, 1));
}

std::vector<int> randomSet (juce::Random& random, int n, int k)
{
    // k is clamped to the range 1 to max(n, 1) so that the loop can finish. With n = 3 and k = 5,
    // k becomes 3; with n = 0, the set is {0}.
    k = k < 1 ? 1 : std::min (k, std::max (n, 1));

    std::vector<int> result;
    // Drawing repeats until there are k distinct values, and a repeated value is simply drawn
    // again.
    while ((int) result.size() < k)
    {
        const auto v = drawBelow (random, n);
        if (std::find (result.begin(), result.end(), v) == result.end())
            result.push_back (v);
    }
    std::sort (result.begin(), result.end());
    return result;
}

void randomizeDrums (BuildSpec& spec, const std::array<int, numDrumParts>& optionCounts, juce::Random& random)
{
    for (size_t p = 0; p < spec.drum.size(); ++p)
    {
        // Each part gets between 1 and maxDrumSoundsPerRoll sounds, capped by its option count.
        const auto k = random.nextInt (maxDrumSoundsPerRoll) + 1;
        spec.drum[p] = randomSet (random, optionCounts[p], k);
    }
}

void randomizeInstruments (BuildSpec& spec, const std::array<int, numInstrumentFamilies>& optionCounts,
                           juce::Random& random)
{
    bool anyOn = false;
    for (size_t f = 0; f < spec.instOn.size(); ++f)
    {
        spec.instOn[f] = random.nextFloat() < familyOnProbability;
        anyOn = anyOn || spec.instOn[f];
        const auto k = random.nextInt (maxInstrumentSoundsPerRoll) + 1;
        spec.instSel[f] = randomSet (random, optionCounts[f], k);
    }
    // If no family came on, piano and bass are switched on, so a roll never leaves every
    // instrument off.
    if (! anyOn)
        spec.instOn[piano] = spec.instOn[bass] = true;
}

int randomizeGroove (BuildSpec& spec, int grooveCount, juce::Random& random)
{
    const auto chosen = drawBelow (random, grooveCount);
    spec.groove = { chosen };
    return chosen;
}

void randomizeFoundation (BuildSpec& spec, juce::Random& random)
{
    // The tempo falls between minRandomBpm and minRandomBpm + randomBpmChoices − 1, inclusive.
    spec.bpm = minRandomBpm + random.nextInt (randomBpmChoices);
    spec.root = random.nextInt (keyNames.size());
    spec.scale = random.nextInt (scaleNames.size());
}

void randomizeEverything (BuildSpec& spec, const OptionCounts& counts, juce::Random& random)
{
    randomizeFoundation (spec, random);
    randomizeDrums (spec, counts.drums, random);
    randomizeInstruments (spec, counts.instruments, random);
    randomizeGroove (spec, counts.grooves, random);
    randomizeFlags (spec.mood, moodProbability, true, random);
    randomizeFlags (spec.melody, melodyProbability, false, random);
    randomizeFlags (spec.harmony, harmonyProbability, true, random);
}
} // namespace zvl::randomisers
