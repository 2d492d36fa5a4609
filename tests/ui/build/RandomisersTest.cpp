/*
 * Checks the build screen's randomisers over fixed seeds: randomSet picks sorted, distinct
 * indices, and the card randomisers fill a zvl::BuildSpec within each card's rules. Every test
 * seeds its own juce::Random, so any failure repeats. One test replays randomizeInstruments' draws
 * with a second generator, so it depends on the exact order in which that function draws.
 */
#include <ui/build/Randomisers.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zvl::randomisers;

namespace
{
// The number of seeds each multi-seed loop runs through.
constexpr int seeds = 400;

template <std::size_t n>
int countOn (const std::array<bool, n>& flags)
{
    return (int) std::count (flags.begin(), flags.end(), true);
}

// adjacent_find finds no pair with a >= b only when the values are sorted and distinct. It is true
// for an empty or single-element vector.
bool strictlyAscending (const std::vector<int>& values)
{
    return std::adjacent_find (values.begin(), values.end(), [] (int a, int b) { return a >= b; }) == values.end();
}

// One instrument family has 0 options. The checks compare against max(count, 1), so such a family
// still picks index 0.
OptionCounts someCounts()
{
    OptionCounts counts;
    counts.drums = { 66, 64, 55, 13, 25, 64, 64, 30, 1 };
    counts.instruments = { 8, 6, 7, 1, 5, 4, 6, 3, 2, 0, 4 };
    counts.grooves = 29;
    return counts;
}
} // namespace

// A count of 0 or less gives {0}, and k is capped at n: (3, 7) gives {0, 1, 2}. A k of 0 still
// picks one index within the range.
TEST (RandomSet, EdgeCasesOfTheCount)
{
    juce::Random random (7);
    struct Case
    {
        int n, k;
        std::vector<int> expected;
    };
    const Case cases[] = {
        { 0, 3, { 0 } }, { 1, 2, { 0 } }, { 3, 7, { 0, 1, 2 } }, { -5, 2, { 0 } }, { 4, 4, { 0, 1, 2, 3 } },
    };
    for (auto& c : cases)
        EXPECT_EQ (randomSet (random, c.n, c.k), c.expected) << c.n << " " << c.k;

    for (int seed = 0; seed < seeds; ++seed)
    {
        juce::Random r (seed);
        const auto one = randomSet (r, 5, 0);
        ASSERT_EQ (one.size(), 1u);
        EXPECT_TRUE (one[0] >= 0 && one[0] < 5);
        const auto some = randomSet (r, 9, 3);
        EXPECT_EQ (some.size(), 3u);
        EXPECT_TRUE (strictlyAscending (some));
        EXPECT_TRUE (some.front() >= 0 && some.back() < 9);
    }
}

// Per card: each drum part picks 1 to 3 sounds, at least one instrument family is on with 1 or 2
// sounds each, and exactly one groove is picked. Mood and harmony, drawn with true as the third
// argument, keep at least one flag on.
TEST (Randomisers, EachCardKeepsItsRulesOverManySeeds)
{
    const auto counts = someCounts();
    for (int seed = 0; seed < seeds; ++seed)
    {
        juce::Random random (seed);
        zvl::BuildSpec spec;

        randomizeDrums (spec, counts.drums, random);
        for (size_t p = 0; p < spec.drum.size(); ++p)
        {
            const auto& sel = spec.drum[p];
            EXPECT_TRUE (sel.size() >= 1 && sel.size() <= 3) << "part " << p;
            EXPECT_TRUE (strictlyAscending (sel));
            EXPECT_TRUE (sel.front() >= 0 && sel.back() < std::max (counts.drums[p], 1));
        }

        randomizeInstruments (spec, counts.instruments, random);
        EXPECT_GE (countOn (spec.instOn), 1);
        for (size_t f = 0; f < spec.instSel.size(); ++f)
        {
            const auto& sel = spec.instSel[f];
            EXPECT_TRUE (sel.size() >= 1 && sel.size() <= 2) << "family " << f;
            EXPECT_TRUE (strictlyAscending (sel));
            EXPECT_TRUE (sel.front() >= 0 && sel.back() < std::max (counts.instruments[f], 1));
        }

        const auto chosen = randomizeGroove (spec, counts.grooves, random);
        ASSERT_EQ (spec.groove.size(), 1u) << "exactly one genre";
        EXPECT_EQ (spec.groove[0], chosen);
        EXPECT_TRUE (chosen >= 0 && chosen < counts.grooves);

        randomizeFlags (spec.mood, moodProbability, true, random);
        randomizeFlags (spec.harmony, harmonyProbability, true, random);
        randomizeFlags (spec.melody, melodyProbability, false, random);
        EXPECT_GE (countOn (spec.mood), 1);
        EXPECT_GE (countOn (spec.harmony), 1);
    }
}

// The loop stops early once both cases have been seen, or after 20000 seeds.
TEST (Randomisers, MelodyMayComeOutEmptyButMoodAndHarmonyNever)
{
    bool melodyEmptySeen = false, allFamiliesOffSeen = false;
    for (int seed = 0; seed < 20000 && ! (melodyEmptySeen && allFamiliesOffSeen); ++seed)
    {
        juce::Random random (seed);
        zvl::BuildSpec spec;
        randomizeFlags (spec.melody, melodyProbability, false, random);
        melodyEmptySeen = melodyEmptySeen || countOn (spec.melody) == 0;

        // Replay the family draws to find seeds where every family drew off: then exactly Piano
        // and Bass must end on, with the sounds drawn for them.
        juce::Random replay (seed);
        // The replay assumes each family draws a float against familyOnProbability, then 1 or 2
        // for its count, then a randomSet over its options. Giving all families 6 options keeps
        // the replay in step with the real call.
        bool anyOn = false;
        for (int f = 0; f < zvl::numInstrumentFamilies; ++f)
        {
            anyOn = anyOn || replay.nextFloat() < familyOnProbability;
            const auto k = replay.nextInt (2) + 1;
            randomSet (replay, 6, k);
        }
        if (! anyOn)
        {
            allFamiliesOffSeen = true;
            juce::Random again (seed);
            zvl::BuildSpec s;
            std::array<int, zvl::numInstrumentFamilies> six;
            six.fill (6);
            randomizeInstruments (s, six, again);
            EXPECT_EQ (countOn (s.instOn), 2);
            EXPECT_TRUE (s.instOn[zvl::piano] && s.instOn[zvl::bass]);
        }
    }
    EXPECT_TRUE (melodyEmptySeen);
    EXPECT_TRUE (allFamiliesOffSeen);
}

// Runs 2000 rolls. Tempo must stay within 80 to 170, root within 0 to 11 and scale within 0 to 8.
// Both tempo ends and scale 8 must come up, while arrangement, lyrics and voice gender keep their
// values.
TEST (Randomisers, EverythingLeavesArrangementLyricsAndVocalistAlone)
{
    const auto counts = someCounts();
    bool lowSeen = false, highSeen = false, customScaleSeen = false;
    juce::Random random (99);
    for (int roll = 0; roll < seeds * 5; ++roll)
    {
        zvl::BuildSpec spec;
        spec.arrangement = { 4, 4, 0 };
        spec.lyrics = "keep me";
        spec.voiceGender = "female";
        randomizeEverything (spec, counts, random);

        EXPECT_TRUE (spec.bpm >= 80 && spec.bpm <= 170) << spec.bpm;
        EXPECT_TRUE (spec.root >= 0 && spec.root < 12);
        EXPECT_TRUE (spec.scale >= 0 && spec.scale < 9);
        EXPECT_EQ (spec.arrangement, (std::vector<int> { 4, 4, 0 }));
        EXPECT_EQ (spec.lyrics, "keep me");
        EXPECT_EQ (spec.voiceGender, "female");
        EXPECT_EQ (spec.groove.size(), 1u);
        EXPECT_GE (countOn (spec.mood), 1);
        EXPECT_GE (countOn (spec.harmony), 1);
        EXPECT_GE (countOn (spec.instOn), 1);
        lowSeen = lowSeen || spec.bpm == 80;
        highSeen = highSeen || spec.bpm == 170;
        customScaleSeen = customScaleSeen || spec.scale == 8;
    }
    EXPECT_TRUE (lowSeen && highSeen && customScaleSeen) << "the whole range comes up";
}

// Two generators on the same seed must give identical specs, compared through their value trees.
TEST (Randomisers, TheSameSeedGivesTheSameBlueprint)
{
    const auto counts = someCounts();
    juce::Random a (1234), b (1234);
    zvl::BuildSpec x, y;
    randomizeEverything (x, counts, a);
    randomizeEverything (y, counts, b);
    EXPECT_TRUE (x.toValueTree().isEquivalentTo (y.toValueTree()));
}
