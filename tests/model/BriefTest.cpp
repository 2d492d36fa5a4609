/*
 * Checks the brief that BuildSpec::toBrief builds from a blueprint: which keys it carries and in
 * what order, how list indexes become display names, how out-of-range indexes are skipped or fall
 * back, and that the brief does not follow later edits. Each test starts from a default BuildSpec,
 * changes a few fields and reads the resulting juce::var object back by key. The drum test first
 * puts entries in the custom drum store, so that names past the built-in sounds can be checked.
 */
#include "ModelTestSupport.h"
#include "TestSupport.h"

#include <model/BuildSpec.h>

using zvl::BuildSpec;
using Brief = vesk::test::CleanStoresTest;

namespace
{
// Lists an object's property names in insertion order, which is what the key-order checks compare;
// a var that is not an object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

// Appends samples to the kick part's slot of the custom drum store, each with a path built from
// its name; the expectations below treat the first name as the first custom kick.
void addCustomKicks (std::initializer_list<const char*> names)
{
    for (auto* name : names)
        zvl::customDrumStore()[0].push_back ({ name, juce::String ("/samples/") + name + ".wav" });
}
} // namespace

TEST_F (Brief, DefaultBlueprint)
{
    const auto brief = BuildSpec().toBrief();
    EXPECT_EQ (keysOf (brief).joinIntoString (","),
               "bpm,key,scale,groove,grooves,style,humanInput,drums,instruments,melody,harmony,mood,arrangement,lyrics,version");
    EXPECT_TRUE (brief["bpm"].isInt());
    EXPECT_EQ ((int) brief["bpm"], 145);
    EXPECT_EQ (brief["key"].toString(), "F");
    EXPECT_EQ (brief["scale"].toString(), "Phrygian");
    EXPECT_EQ (brief["groove"].toString(), "Westcoast G-Funk Hip-Hop");
    EXPECT_EQ (vesk::test::stringsOf (brief["grooves"]), juce::StringArray ("Westcoast G-Funk Hip-Hop"));
    EXPECT_EQ (brief["style"].toString(), BuildSpec().styleLine());
    EXPECT_TRUE (brief["humanInput"].isInt());
    EXPECT_EQ ((int) brief["humanInput"], 52);

    const auto drums = brief["drums"];
    EXPECT_EQ (keysOf (drums).joinIntoString ("|"), "Kick|Snare|Hi Hat|Open Hat|808|Clap|Percussion|Crash|Rim");
    const char* firstSounds[] = { "Kick #24", "Snare #18", "Trap Hat 07", "Open Hat 4", "808 Clean",
                                  "Modern Clap", "West Coast Percussion", "Crash 3", "Rim 1" };
    // Each part is looked up by its name from drumPartNames and must carry that part's first
    // sound, the default selection being index 0.
    for (int p = 0; p < 9; ++p)
        EXPECT_EQ (drums[zvl::drumPartNames[p].toRawUTF8()].toString(), firstSounds[p]);

    const auto* instruments = brief["instruments"].getArray();
    ASSERT_NE (instruments, nullptr);
    // These are the families switched on by default (0, 2 and 4 in the saved record), in family
    // order, each with its first sound given both alone and as a one-element list.
    ASSERT_EQ (instruments->size(), 3);
    const char* expected[][2] = { { "Piano", "Dark Grand" }, { "Bass", "Analog Mono" }, { "Pads", "Warm Analog Pad" } };
    for (int i = 0; i < 3; ++i)
    {
        const auto& entry = instruments->getReference (i);
        EXPECT_EQ (keysOf (entry).joinIntoString (","), "family,sound,sounds");
        EXPECT_EQ (entry["family"].toString(), expected[i][0]);
        EXPECT_EQ (entry["sound"].toString(), expected[i][1]);
        EXPECT_EQ (vesk::test::stringsOf (entry["sounds"]), juce::StringArray (expected[i][1]));
    }

    EXPECT_EQ (vesk::test::stringsOf (brief["melody"]), juce::StringArray ({ "Repeating Motif", "Human Velocity" }));
    EXPECT_EQ (vesk::test::stringsOf (brief["harmony"]), juce::StringArray ("Minor 7ths"));
    EXPECT_EQ (vesk::test::stringsOf (brief["mood"]), juce::StringArray ("Dark"));
    EXPECT_EQ (vesk::test::stringsOf (brief["arrangement"]).joinIntoString (","), "Intro,Verse,Hook,Verse,Bridge,Hook,Outro");
    EXPECT_TRUE (brief["lyrics"].isString());
    EXPECT_EQ (brief["lyrics"].toString(), "");
    EXPECT_EQ (brief["version"].toString(), "0.1.0");

    // The JSON text keeps the insertion order that is the wire contract.
    const auto json = juce::JSON::toString (brief, true);
    EXPECT_LT (json.indexOf ("\"bpm\""), json.indexOf ("\"key\""));
    EXPECT_LT (json.indexOf ("\"lyrics\""), json.indexOf ("\"version\""));
}

TEST_F (Brief, VoiceGenderOnlyWithLyricsAndAVoice)
{
    struct VoiceCase
    {
        const char* lyrics;
        const char* voice;
        bool present;
    };
    // voiceGender appears only when both lyrics and a voice are set, and then it sits between
    // lyrics and version.
    const VoiceCase cases[] = { { "la la", "", false }, { "", "female", false }, { "la la", "male", true } };
    for (auto& c : cases)
    {
        BuildSpec spec;
        spec.lyrics = c.lyrics;
        spec.voiceGender = c.voice;
        const auto brief = spec.toBrief();
        EXPECT_EQ (brief.hasProperty ("voiceGender"), c.present) << c.lyrics << "/" << c.voice;
        if (c.present)
        {
            EXPECT_EQ (brief["voiceGender"].toString(), c.voice);
            EXPECT_EQ (keysOf (brief).joinIntoString (",").fromLastOccurrenceOf ("lyrics,", false, false),
                       "voiceGender,version");
        }
    }
}

TEST_F (Brief, DrumIndexesPastTheBuiltInsNameCustomSamples)
{
    addCustomKicks ({ "My Kick", "Other Kick" });
    struct DrumCase
    {
        int drumCount;
        std::vector<int> kick;
        const char* label;
    };
    // With a count of 64, index 0 is a built-in name, 64 and 65 are the two custom kicks, and 66
    // lies past both, so it becomes "Kick " plus the index plus one, here 67. A count of 0 or -3
    // puts the first custom at index 5. Repeats stay, an empty list gives the first built-in, and
    // the extreme cases show the index is compared with the count and raised by one without
    // overflow.
    const DrumCase cases[] = {
        { 64, { 0, 64, 65, 66 }, "Kick #24, My Kick, Other Kick, Kick 67" },
        { 0, { 5 }, "My Kick" },
        { -3, { 6, 7 }, "Other Kick, Kick 8" },
        { 64, { 5, 5 }, "Kick 6, Kick 6" },
        { 64, {}, "Kick #24" },
        { 64, { -1 }, "Kick 0" },
        { std::numeric_limits<int>::max(), { std::numeric_limits<int>::max() }, "My Kick" },
        { 1, { std::numeric_limits<int>::min(), 1 }, "Kick -2147483647, My Kick" },
    };
    for (auto& c : cases)
    {
        BuildSpec spec;
        spec.drumCount[0] = c.drumCount;
        spec.drum[0] = c.kick;
        EXPECT_EQ (spec.toBrief()["drums"]["Kick"].toString(), c.label) << c.drumCount;
    }
}

TEST_F (Brief, OutOfRangeValuesAreSkippedOrEmpty)
{
    BuildSpec spec;
    spec.root = 12;
    spec.scale = -1;
    spec.groove = { 500, -2 };
    spec.drum[1] = {};
    spec.arrangement = { 0, 7, 2, -1, 4 };
    spec.instOn = {};
    spec.instOn[9] = true;
    spec.instSel[9] = {};
    // Key and scale out of range keep their keys with empty text, groove indexes that name nothing
    // fall back to the default groove, an empty snare list gives its first sound, and arrangement
    // entries 7 and -1 are dropped, leaving Intro, Hook and Outro.
    const auto brief = spec.toBrief();

    EXPECT_TRUE (brief.hasProperty ("key"));
    EXPECT_EQ (brief["key"].toString(), "");
    EXPECT_EQ (brief["scale"].toString(), "");
    EXPECT_EQ (brief["groove"].toString(), "Westcoast G-Funk Hip-Hop");
    EXPECT_EQ (vesk::test::stringsOf (brief["grooves"]), juce::StringArray ("Westcoast G-Funk Hip-Hop"));
    EXPECT_EQ (brief["drums"]["Snare"].toString(), "Snare #18");
    EXPECT_EQ (vesk::test::stringsOf (brief["arrangement"]).joinIntoString (","), "Intro,Hook,Outro");

    const auto* instruments = brief["instruments"].getArray();
    ASSERT_EQ (instruments->size(), 1);
    EXPECT_EQ ((*instruments)[0]["family"].toString(), "Flute");
    // Family 9 is on with nothing selected, so it still appears, with an empty sound and an empty
    // sounds array.
    EXPECT_EQ ((*instruments)[0]["sound"].toString(), "");
    ASSERT_TRUE ((*instruments)[0]["sounds"].isArray());
    EXPECT_EQ ((*instruments)[0]["sounds"].getArray()->size(), 0);

    // With every family off, instruments is still an array, just an empty one.
    spec.instOn = {};
    ASSERT_TRUE (spec.toBrief()["instruments"].isArray());
    EXPECT_EQ (spec.toBrief()["instruments"].getArray()->size(), 0);
}

TEST_F (Brief, IsACopyIndependentOfLaterEdits)
{
    BuildSpec spec;
    // The brief is a snapshot: changing bpm and lyrics after the call leaves it as it was.
    const auto brief = spec.toBrief();
    spec.bpm = 80;
    spec.lyrics = "changed";
    EXPECT_EQ ((int) brief["bpm"], 145);
    EXPECT_EQ (brief["lyrics"].toString(), "");
}
