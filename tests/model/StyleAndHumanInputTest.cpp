/*
 * Checks BuildSpec's one-line style summary, its name lookups for chosen sounds and grooves, and
 * its human-input percentage. Each case starts from a default-constructed BuildSpec, changes a few
 * fields and compares the result exactly. The expected strings and figures therefore pin the
 * defaults as well as the joining, clamping and weighting rules.
 */
#include "ModelTestSupport.h"

#include <model/BuildSpec.h>

#include <limits>

using zvl::BuildSpec;
using StyleLine = vesk::test::CleanStoresTest;

namespace
{
// Reads the literal's bytes as UTF-8, so the non-ASCII separators compare equal to what styleLine
// builds.
juce::String dashed (const char* utf8)
{
    return juce::String (juce::CharPointer_UTF8 (utf8));
}

// Lets table cases be written as lambdas that change only what differs from a default spec.
BuildSpec withDefaults (const std::function<void (BuildSpec&)>& change)
{
    BuildSpec spec;
    change (spec);
    return spec;
}
} // namespace

TEST_F (StyleLine, DefaultBlueprint)
{
    EXPECT_EQ (BuildSpec().styleLine(),
               dashed ("Westcoast G-Funk Hip-Hop \xe2\x80\x94 F Phrygian \xe2\x80\x94 145 BPM \xe2\x80\x94 Dark mood "
                       "\xe2\x80\x94 Dark Grand, Analog Mono, Warm Analog Pad \xe2\x80\x94 Repeating Motif, Human "
                       "Velocity, Minor 7ths"));
}

TEST_F (StyleLine, OptionalPiecesDropOutAndBadIndexesGiveEmptyNames)
{
    auto spec = withDefaults ([] (BuildSpec& s)
    {
        // Both groove indexes are unknown, yet the first groove name still appears. Root 12 names
        // no key, which leaves a double space before the scale. Clearing mood drops the mood
        // section, instrument 3 switched on with no sounds drops the instrument section, and
        // clearing melody and harmony drops the last section.
        s.groove = { 99, -1 };
        s.root = 12;
        s.scale = 2;
        s.mood = {};
        s.instOn = {};
        s.instOn[3] = true;
        s.instSel[3] = {};
        s.melody = {};
        s.harmony = {};
        s.bpm = 90;
    });
    EXPECT_EQ (spec.styleLine(), dashed ("Westcoast G-Funk Hip-Hop \xe2\x80\x94  Dorian \xe2\x80\x94 90 BPM"));

    // Duplicate groove indexes are kept, giving "Trap, Trap". Scale -3 names nothing, leaving "C "
    // before the separator. A harmony flag alone, with melody still empty, brings back the last
    // section.
    spec.groove = { 1, 1, 3 };
    spec.harmony[2] = true;
    spec.mood[4] = spec.mood[6] = true;
    spec.root = 0;
    spec.scale = -3;
    EXPECT_EQ (spec.styleLine(),
               dashed ("Trap, Trap, Afrobeats \xe2\x80\x94 C  \xe2\x80\x94 90 BPM \xe2\x80\x94 Aggressive, Dreamy mood "
                       "\xe2\x80\x94 Suspended"));
}

TEST_F (StyleLine, SelectedNamesClampSoundsAndSkipUnknownGrooves)
{
    BuildSpec spec;
    // Out-of-range sound indexes clamp: 17 and 40 both give the same name, and -3 gives the
    // default "Dark Grand". Instrument indexes outside the list, 11 and -1, give an empty list
    // instead.
    spec.instSel[0] = { 17, 40, -3 };
    EXPECT_EQ (spec.selectedInstLabels (0), juce::StringArray ({ "Ballad Piano", "Ballad Piano", "Dark Grand" }));
    spec.instSel[0] = {};
    EXPECT_TRUE (spec.selectedInstLabels (0).isEmpty());
    EXPECT_TRUE (spec.selectedInstLabels (11).isEmpty());
    EXPECT_TRUE (spec.selectedInstLabels (-1).isEmpty());

    spec.groove = {};
    EXPECT_EQ (spec.selectedGrooveNames(), juce::StringArray ("Westcoast G-Funk Hip-Hop"));
    // Only index 5 names a groove; 26 and the largest int are skipped without error.
    spec.groove = { 26, 5, std::numeric_limits<int>::max() };
    EXPECT_EQ (spec.selectedGrooveNames(), juce::StringArray ("Vintage Soul"));
}

TEST (HumanInput, FigureFollowsTheWeightedCounts)
{
    struct PercentCase
    {
        const char* what;
        std::function<void (BuildSpec&)> change;
        int percent;
    };
    // With everything cleared the figure is 40. Emptying the arrangement alone takes the default
    // from 52 to 42, and filling every mood takes it to 56.
    const PercentCase cases[] = {
        { "default", [] (BuildSpec&) {}, 52 },
        { "all moods", [] (BuildSpec& s) { s.mood.fill (true); }, 56 },
        { "kick index 1", [] (BuildSpec& s) { s.drum[0] = { 1 }; }, 54 },
        { "empty arrangement", [] (BuildSpec& s) { s.arrangement.clear(); }, 42 },
        { "empty drum list counts as default", [] (BuildSpec& s) { s.drum[2] = {}; }, 52 },
        { "mixed",
          [] (BuildSpec& s)
          {
              s.drum[0] = { 0, 1, 2 };
              s.drum[1] = { 0, 4 };
              s.instSel[0] = { 0, 3, 5 };
              s.instOn[3] = true;
              s.melody = {};
              s.melody[1] = s.melody[2] = s.melody[3] = s.melody[4] = true;
              s.harmony = {};
              s.harmony[0] = s.harmony[1] = true;
              s.mood = {};
              s.mood[0] = s.mood[1] = true;
              s.arrangement.assign (8, 1);
          },
          71 },
        { "nothing",
          [] (BuildSpec& s)
          {
              s.instOn = {};
              s.melody = {};
              s.harmony = {};
              s.mood = {};
              s.arrangement.clear();
          },
          40 },
        { "everything at its cap",
          [] (BuildSpec& s)
          {
              for (auto& list : s.drum)
                  list = { 1, 2, 3 };
              s.instOn.fill (true);
              for (auto& list : s.instSel)
                  list = { 0, 1, 2 };
              s.melody.fill (true);
              s.harmony.fill (true);
              s.mood.fill (true);
              // A 100000-section arrangement still yields 96, so each count is capped.
              s.arrangement.assign (100000, 2);
          },
          96 },
        // Borderline sums: single-precision terms added in order, exact halves to the even
        // neighbour. Double precision, or rounding halves up, gives a different figure here.
        { "one extra piano sound sums to exactly 52.5",
          [] (BuildSpec& s) { s.instSel[0] = { 0, 1 }; },
          52 },
        { "single precision lands just above 54.5",
          [] (BuildSpec& s)
          {
              s.instOn = {};
              s.instOn[1] = true;
              s.instSel[1] = { 0, 1 };
              s.melody = {};
              s.melody[3] = true;
              s.harmony = {};
              for (int i = 0; i < 5; ++i)
                  s.harmony[(size_t) i] = true;
              s.mood = {};
              s.arrangement.assign (8, 2);
          },
          55 },
        { "single precision lands on 41.5 where double falls short",
          [] (BuildSpec& s)
          {
              s.instOn = {};
              s.instOn[7] = true;
              s.instSel[7] = { 2, 3 };
              s.melody = {};
              s.arrangement.assign (6, 0);
          },
          42 },
        { "negative and huge indexes",
          [] (BuildSpec& s)
          {
              // The extreme indexes still move the figure from 52 to 54, the same as kick index 1
              // alone.
              s.drum[0] = { std::numeric_limits<int>::min() };
              s.drum[1] = { std::numeric_limits<int>::max() };
          },
          54 },
    };
    for (auto& c : cases)
        EXPECT_EQ (withDefaults (c.change).humanInputPercent(), c.percent) << c.what;
}
