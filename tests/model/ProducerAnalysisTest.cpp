/*
 * Checks ProducerAnalysis, the summary record built from a BuildSpec. It contrasts the fixed
 * values of a default-constructed record with what fromSpec derives from a default spec. It also
 * covers how mood and harmony flags become text and how the groove index is clamped into built-in
 * plus custom grooves and picks a swing, along with the clamped energy and complexity scores. The
 * tests use CleanStoresTest because the groove list includes custom genres from the settings
 * folder.
 */
#include "ModelTestSupport.h"

#include <model/ProducerAnalysis.h>

#include <limits>

using zvl::BuildSpec;
using zvl::ProducerAnalysis;
using ProducerAnalysisTest = vesk::test::CleanStoresTest;

namespace
{
const juce::String emDash (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
}

TEST_F (ProducerAnalysisTest, DefaultRecordIsFixedNotDerived)
{
    // Human input 92, swing 54, energy 78 and "Medium" differ from what fromSpec gives for a
    // default spec, so the default record holds its own constants.
    const ProducerAnalysis a;
    EXPECT_EQ (a.bpm, 145);
    EXPECT_EQ (a.key, "F");
    EXPECT_EQ (a.scale, "Phrygian");
    EXPECT_EQ (a.groove, "Westcoast G-Funk Hip-Hop");
    EXPECT_EQ (a.mood, "Dark");
    EXPECT_EQ (a.chordType, "Minor 7ths");
    EXPECT_EQ (a.humanInput, 92);
    EXPECT_EQ (a.swing, 54);
    EXPECT_EQ (a.energy, 78);
    EXPECT_EQ (a.complexity, "Medium");
}

TEST_F (ProducerAnalysisTest, DefaultBlueprint)
{
    const auto a = ProducerAnalysis::fromSpec (BuildSpec());
    EXPECT_EQ (a.bpm, 145);
    EXPECT_EQ (a.key, "F");
    EXPECT_EQ (a.scale, "Phrygian");
    EXPECT_EQ (a.groove, "Westcoast G-Funk Hip-Hop");
    EXPECT_EQ (a.mood, "Dark");
    EXPECT_EQ (a.chordType, "Minor 7ths");
    EXPECT_EQ (a.humanInput, 52);
    EXPECT_EQ (a.swing, 56);
    EXPECT_EQ (a.energy, 74);
    EXPECT_EQ (a.complexity, "Low");
}

TEST_F (ProducerAnalysisTest, MoodsChordsKeysAndScales)
{
    BuildSpec spec;
    spec.mood = {};
    // Three moods are set but the text names two, and harmony flags 1 and 3 give "Major 7ths".
    spec.mood[0] = spec.mood[1] = spec.mood[5] = true;
    spec.harmony = {};
    spec.harmony[3] = spec.harmony[1] = true;
    auto a = ProducerAnalysis::fromSpec (spec);
    EXPECT_EQ (a.mood, "Dark, Bright");
    EXPECT_EQ (a.chordType, "Major 7ths");

    spec.mood = {};
    spec.harmony = {};
    // Root 12 and scale 9 lie just past the 12 keys and 9 scales, so both read as "", as does root
    // -1. With no flags set, mood falls back to the dash and chord type to "Triads".
    spec.root = 12;
    spec.scale = 9;
    a = ProducerAnalysis::fromSpec (spec);
    EXPECT_EQ (a.mood, emDash);
    EXPECT_EQ (a.chordType, "Triads");
    EXPECT_EQ (a.key, "");
    EXPECT_EQ (a.scale, "");

    spec.root = -1;
    EXPECT_EQ (ProducerAnalysis::fromSpec (spec).key, "");
}

TEST_F (ProducerAnalysisTest, GrooveIndexIsClampedIntoTheList)
{
    // The list becomes the 26 built-ins plus "Hyperpop" (26) and "Phonk" (27).
    writeGenres ("Hyperpop\nPhonk");
    struct GrooveCase
    {
        std::vector<int> groove;
        const char* name;
        int swing;
    };
    // Only the first groove entry counts. An empty vector or any negative index gives entry 0, and
    // any index past 27 gives the last. Swing is 56 for the G-Funk entry, 51 for Trap, 60 for Boom
    // Bap and 54 for the rest.
    const GrooveCase cases[] = {
        { {}, "Westcoast G-Funk Hip-Hop", 56 },
        { { 1 }, "Trap", 51 },
        { { 2, 1 }, "Boom Bap", 60 },
        { { 25 }, "Jazz", 54 },
        { { 27 }, "Phonk", 54 },
        { { 400 }, "Phonk", 54 },
        { { -7 }, "Westcoast G-Funk Hip-Hop", 56 },
        { { std::numeric_limits<int>::min() }, "Westcoast G-Funk Hip-Hop", 56 },
    };
    for (auto& c : cases)
    {
        BuildSpec spec;
        spec.groove = c.groove;
        const auto a = ProducerAnalysis::fromSpec (spec);
        EXPECT_EQ (a.groove, c.name);
        EXPECT_EQ (a.swing, c.swing) << c.name;
    }
}

TEST_F (ProducerAnalysisTest, SwingComparesWholeNamesWithCase)
{
    zvl::customGrooves().add ("trap");
    BuildSpec spec;
    // The custom "trap" at index 26 gets the general swing of 54, not Trap's 51, so the swing
    // lookup compares whole names with case.
    spec.groove = { 26 };
    const auto a = ProducerAnalysis::fromSpec (spec);
    EXPECT_EQ (a.groove, "trap");
    EXPECT_EQ (a.swing, 54);
}

TEST_F (ProducerAnalysisTest, EnergyIsClampedAndNeverOverflows)
{
    struct EnergyCase
    {
        int bpm;
        int families;
        size_t sections;
        int energy;
    };
    // The cases fit energy = 30 + (bpm - 60) / 3 + 3 per family + 1 per section, held between 30
    // and 96 without overflow. For example, 57 BPM gives 30 - 1 = 29, which rises to 30, and 240
    // BPM with 11 families and 7 sections gives 130, which falls to 96.
    const EnergyCase cases[] = {
        { 60, 0, 0, 30 },
        { 57, 0, 0, 30 },
        { 240, 11, 7, 96 },
        { 90, 2, 3, 49 },  // 30 + 6 + 3 + 10
        { 50, 0, 10, 37 }, // (50 - 60) / 3 truncates to -3
        { std::numeric_limits<int>::max(), 11, 7, 96 },
        { std::numeric_limits<int>::min(), 11, 7, 30 },
        { 120, 0, 100000, 96 },
    };
    for (auto& c : cases)
    {
        BuildSpec spec;
        spec.bpm = c.bpm;
        spec.instOn = {};
        for (int f = 0; f < c.families; ++f)
            spec.instOn[(size_t) f] = true;
        // The section count is the length of the arrangement.
        spec.arrangement.assign (c.sections, 1);
        EXPECT_EQ (ProducerAnalysis::fromSpec (spec).energy, c.energy) << c.bpm;
    }
}

TEST_F (ProducerAnalysisTest, ComplexityBoundaries)
{
    struct ComplexityCase
    {
        int melodyOn, harmonyOn;
        const char* complexity;
    };
    // The grade follows the number of melody plus harmony flags set: 3 or fewer is Low, 4 to 7 is
    // Medium, and 8 or more is High.
    const ComplexityCase cases[] = { { 0, 0, "Low" },    { 2, 1, "Low" },    { 3, 1, "Medium" },
                                     { 4, 3, "Medium" }, { 4, 4, "High" },   { 16, 8, "High" } };
    for (auto& c : cases)
    {
        BuildSpec spec;
        spec.melody = {};
        spec.harmony = {};
        for (int i = 0; i < c.melodyOn; ++i)
            spec.melody[(size_t) i] = true;
        for (int i = 0; i < c.harmonyOn; ++i)
            spec.harmony[(size_t) i] = true;
        EXPECT_EQ (ProducerAnalysis::fromSpec (spec).complexity, c.complexity) << c.melodyOn + c.harmonyOn;
    }
}
