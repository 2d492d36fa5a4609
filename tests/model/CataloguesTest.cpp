/*
 * Checks the catalogue module's fixed name tables and the lookups built on them. It covers each
 * table's size and key entries, and that any index outside a table reads as an empty string. It
 * also covers the per-family instrument and per-part drum sound lists, which fall back to a lone
 * "Default", the drum labels, and the groove list, which puts custom genres after the built-ins.
 * The groove tests derive from CleanStoresTest, so a genre file left by an earlier test cannot
 * change the list.
 */
#include "ModelTestSupport.h"

#include <model/Catalogues.h>

using vesk::test::CleanStoresTest;

TEST (Catalogues, TablesHoldTheirNamesInOrder)
{
    EXPECT_EQ (zvl::keyNames.size(), 12);
    EXPECT_EQ (zvl::keyNames[0], "C");
    EXPECT_EQ (zvl::keyNames[11], "B");
    EXPECT_EQ (zvl::scaleNames.size(), 9);
    EXPECT_EQ (zvl::scaleNames[8], "Custom");
    // Joining with "|" compares the whole drum part list, order included, as one string.
    EXPECT_EQ (zvl::drumPartNames.toStringArray().joinIntoString ("|"),
               "Kick|Snare|Hi Hat|Open Hat|808|Clap|Percussion|Crash|Rim");
    EXPECT_EQ (zvl::instFamilyNames.size(), 11);
    EXPECT_EQ (zvl::instFamilyNames[6], "Synth Lead");
    EXPECT_EQ (zvl::builtinGrooves.size(), 26);
    EXPECT_EQ (zvl::builtinGrooves[0], "Westcoast G-Funk Hip-Hop");
    EXPECT_EQ (zvl::builtinGrooves[25], "Jazz");
    EXPECT_EQ (zvl::moodNames.size(), 13);
    EXPECT_EQ (zvl::moodNames[12], "Vintage");
    EXPECT_EQ (zvl::melodyNames.size(), 16);
    EXPECT_EQ (zvl::melodyNames[15], "Human Velocity");
    EXPECT_EQ (zvl::harmonyNames.size(), 8);
    EXPECT_EQ (zvl::harmonyNames[7], "Simple Triads");
    EXPECT_EQ (zvl::sectionNames.toStringArray().joinIntoString ("|"), "Intro|Verse|Hook|Bridge|Outro");
}

TEST (Catalogues, LookupsOutsideATableGiveTheEmptyText)
{
    // Each table is reached through a pointer, so the same four bad indices (minus one, the size,
    // and both int extremes) hit every table; each must give "" rather than fail.
    for (auto* table : { &zvl::keyNames, &zvl::scaleNames, &zvl::drumPartNames, &zvl::instFamilyNames,
                         &zvl::builtinGrooves, &zvl::moodNames, &zvl::melodyNames, &zvl::harmonyNames,
                         &zvl::sectionNames })
        for (int index : { -1, table->size(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
            EXPECT_EQ ((*table)[index], "") << index;
}

TEST (Catalogues, InstrumentSoundLists)
{
    // Expected list sizes by family index 0 to 10, so families 5, 7, 8 and 10 hold 16 sounds and
    // family 9 holds 15.
    const int counts[] = { 18, 18, 18, 18, 18, 16, 18, 16, 16, 15, 16 };
    for (int f = 0; f < 11; ++f)
        EXPECT_EQ (zvl::instOptions (f).size(), counts[f]) << "family " << f;

    EXPECT_EQ (zvl::instOptions (0)[0], "Dark Grand");
    EXPECT_EQ (zvl::instOptions (9).strings.getLast(), "Breathy Flute");
    EXPECT_TRUE (zvl::instOptions (4).contains ("Bell Pad"));
    EXPECT_TRUE (zvl::instOptions (7).contains ("Bell Pad"));
    // Any family outside 0 to 10 gives the one-entry list "Default".
    for (int f : { 11, -1, std::numeric_limits<int>::min() })
        EXPECT_EQ (zvl::instOptions (f), juce::StringArray ("Default"));
}

TEST (Catalogues, DrumSoundListsAndLabels)
{
    // Drum lists never contain "Default"; only a part outside 0 to 8, such as 9, falls back to it.
    const int counts[] = { 5, 5, 5, 4, 5, 4, 5, 4, 4 };
    for (int p = 0; p < 9; ++p)
    {
        EXPECT_EQ (zvl::drumOptions (p).size(), counts[p]);
        EXPECT_FALSE (zvl::drumOptions (p).contains ("Default"));
    }
    EXPECT_EQ (zvl::drumOptions (9), juce::StringArray ("Default"));

    struct LabelCase
    {
        int part, index;
        const char* label;
    };
    // Index 0 of the kick and the named 808 and rim entries come from the lists, while an index
    // past a part's list gives the part name plus index + 1 ("Kick 6" for index 5, "Kick 0" for
    // -1). Part 9 gives "Default" at index 0 and the bare index + 1 otherwise. INT_MAX + 1 prints
    // as 2147483648, so the label arithmetic does not wrap.
    const LabelCase cases[] = {
        { 0, 0, "Kick #24" },   { 0, 4, "Vintage Kick" }, { 0, 5, "Kick 6" },       { 2, 54, "Hi Hat 55" },
        { 0, -1, "Kick 0" },    { 6, 9, "Percussion 10" }, { 9, 0, "Default" },      { 9, 3, "4" },
        { -1, -5, "-4" },       { 4, 0, "808 Clean" },    { 8, 3, "Rim Click" },
        { 1, std::numeric_limits<int>::max(), "Snare 2147483648" },
    };
    for (auto& c : cases)
        EXPECT_EQ (zvl::drumLabel (c.part, c.index), c.label) << c.part << "/" << c.index;
}

using Grooves = CleanStoresTest;

TEST_F (Grooves, WithoutCustomGenresTheListIsTheBuiltIns)
{
    // With no custom genre file, the full list is exactly the built-ins.
    EXPECT_EQ (zvl::allGrooves(), zvl::builtinGrooves.toStringArray());
}

TEST_F (Grooves, CustomGenresFollowTheBuiltInsWithoutExactRepeats)
{
    // Writing the file and resetting the stores makes the next read load "Trap" and "Hyperpop";
    // "trap" is then added in memory.
    writeGenres ("Trap\r\nHyperpop");
    zvl::customGrooves().add ("trap");
    const auto grooves = zvl::allGrooves();
    // The expected 28 is the 26 built-ins, plus "Hyperpop", plus the lower-case "trap". The custom
    // "Trap" matches built-in entry 1 exactly and is dropped.
    ASSERT_EQ (grooves.size(), 28);
    EXPECT_EQ (grooves[26], "Hyperpop");
    EXPECT_EQ (grooves[27], "trap") << "a different capitalisation is its own genre";
}
