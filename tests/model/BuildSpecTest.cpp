/*
 * Checks how BuildSpec saves itself as a juce::ValueTree and reads itself back: the property names
 * and their order, how lists and flag sets are written as text, how loosely the reader parses old
 * or hand-edited text, and what happens with missing properties or trees of another type. The
 * helpers build one-property trees and read them into a default spec. unusualSpec gives a
 * blueprint whose saved fields all differ from the defaults, so a round trip that dropped a field
 * would show. Two small tests cover keyTag and the joinInts and parseInts pair.
 */
#include "ModelTestSupport.h"

#include <model/BuildSpec.h>

#include <cmath>
#include <limits>

using zvl::BuildSpec;

namespace
{
// Builds a tree of the spec's type holding only the given property, so the parsing of one text can
// be seen on its own.
juce::ValueTree specTreeWith (const juce::Identifier& id, const juce::var& value)
{
    juce::ValueTree tree (BuildSpec::typeId);
    tree.setProperty (id, value, nullptr);
    return tree;
}

// Reads into a fresh default spec; as a later test shows, scalars missing from the tree keep their
// values while lists and flags reset.
BuildSpec readTree (const juce::ValueTree& tree)
{
    BuildSpec spec;
    spec.fromValueTree (tree);
    return spec;
}

/** A blueprint whose every saved field differs from the defaults. */
BuildSpec unusualSpec()
{
    BuildSpec spec;
    spec.bpm = 92;
    spec.root = 11;
    spec.scale = 7;
    spec.groove = { 3, 27 };
    spec.drum[0] = { 0, 64, 65 };
    // A negative drum index and the custom-sample indexes 64 and 65 check that the saved form
    // keeps values outside the built-in range.
    spec.drum[8] = { -2 };
    spec.instOn = {};
    spec.instOn[1] = spec.instOn[10] = true;
    spec.instSel[1] = { 2, 17 };
    spec.melody = {};
    spec.melody[3] = true;
    spec.harmony = {};
    spec.harmony[7] = true;
    spec.mood = {};
    spec.mood[12] = spec.mood[1] = true;
    // The lyrics mix a newline, non-ASCII UTF-8, quotes and XML-special characters, so the XML
    // round trip has to escape and restore them.
    spec.lyrics = juce::String (juce::CharPointer_UTF8 ("line one\nz\xc3\xa4hl, \"quoted\" <tag> & more"));
    spec.voiceGender = "female";
    spec.arrangement = { 4, 4, 0, 2 };
    return spec;
}

// Compares only the fields the tree stores; drumCount is not saved, so it is left out.
void expectSavedFieldsEqual (const BuildSpec& a, const BuildSpec& b)
{
    EXPECT_EQ (a.bpm, b.bpm);
    EXPECT_EQ (a.root, b.root);
    EXPECT_EQ (a.scale, b.scale);
    EXPECT_EQ (a.groove, b.groove);
    EXPECT_EQ (a.drum, b.drum);
    EXPECT_EQ (a.instOn, b.instOn);
    EXPECT_EQ (a.instSel, b.instSel);
    EXPECT_EQ (a.melody, b.melody);
    EXPECT_EQ (a.harmony, b.harmony);
    EXPECT_EQ (a.mood, b.mood);
    EXPECT_EQ (a.lyrics, b.lyrics);
    EXPECT_EQ (a.voiceGender, b.voiceGender);
    EXPECT_EQ (a.arrangement, b.arrangement);
}
} // namespace

TEST (BuildSpecValueTree, DefaultRecordWritesTheDocumentedPropertiesInOrder)
{
    const auto tree = BuildSpec().toValueTree();
    ASSERT_TRUE (tree.hasType ("ZarvelSpec"));
    EXPECT_EQ (tree.getNumChildren(), 0);

    juce::StringArray expectedNames { "bpm", "root", "scale", "groove" };
    for (int p = 0; p < 9; ++p)
        expectedNames.add ("drum" + juce::String (p));
    for (int f = 0; f < 11; ++f)
    {
        expectedNames.add ("instOn" + juce::String (f));
        expectedNames.add ("instSel" + juce::String (f));
    }
    expectedNames.addArray ({ "melody", "harmony", "mood", "arrangement", "lyrics", "voiceGender" });

    // 4 scalars, 9 drum lists, 11 pairs of instOn and instSel, and 6 trailing fields give 4 + 9 +
    // 22 + 6 = 41 properties.
    ASSERT_EQ (tree.getNumProperties(), 41);
    for (int i = 0; i < 41; ++i)
        EXPECT_EQ (tree.getPropertyName (i).toString(), expectedNames[i]) << "property " << i;

    EXPECT_TRUE (tree["bpm"].isInt());
    EXPECT_EQ ((int) tree["bpm"], 145);
    EXPECT_EQ ((int) tree["root"], 5);
    EXPECT_EQ ((int) tree["scale"], 1);
    EXPECT_EQ (tree["groove"].toString(), "0");
    for (int p = 0; p < 9; ++p)
        EXPECT_EQ (tree["drum" + juce::String (p)].toString(), "0");
    for (int f = 0; f < 11; ++f)
    {
        const auto on = tree["instOn" + juce::String (f)];
        EXPECT_TRUE (on.isBool());
        // Only families 0, 2 and 4 start on, and the flags are stored as bool vars rather than as
        // numbers.
        EXPECT_EQ ((bool) on, f == 0 || f == 2 || f == 4) << "family " << f;
        EXPECT_EQ (tree["instSel" + juce::String (f)].toString(), "0");
    }
    // Flag sets are written with flag 0 as the last character, so the default melody has flags 0
    // and 15 on.
    EXPECT_EQ (tree["melody"].toString(), "1000000000000001");
    EXPECT_EQ (tree["harmony"].toString(), "1");
    EXPECT_EQ (tree["mood"].toString(), "1");
    EXPECT_EQ (tree["arrangement"].toString(), "0,1,2,1,3,2,4");
    EXPECT_EQ (tree["lyrics"].toString(), "");
    EXPECT_EQ (tree["voiceGender"].toString(), "");
}

TEST (BuildSpecValueTree, FlagStringsAreBinaryWithFlagZeroLast)
{
    BuildSpec spec;
    spec.mood = {};
    spec.mood[1] = spec.mood[3] = true;
    spec.harmony = {};
    // Flags 1 and 3 give "1010"; with no flag on, the text is "0" rather than empty.
    EXPECT_EQ (spec.toValueTree()["mood"].toString(), "1010");
    EXPECT_EQ (spec.toValueTree()["harmony"].toString(), "0");
}

TEST (BuildSpecValueTree, RoundTripThroughBinaryStreamAndXmlKeepsEverySavedField)
{
    const auto original = unusualSpec();

    juce::MemoryOutputStream binary;
    original.toValueTree().writeToStream (binary);
    const auto fromBinary = juce::ValueTree::readFromData (binary.getData(), binary.getDataSize());
    // The binary stream keeps bpm as an int, while the XML form below gives it back as a string,
    // so the reader has to accept both.
    EXPECT_TRUE (fromBinary["bpm"].isInt());
    expectSavedFieldsEqual (readTree (fromBinary), original);

    const auto xmlText = original.toValueTree().toXmlString();
    EXPECT_TRUE (xmlText.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE (xmlText.contains ("\r\n"));
    const auto xml = juce::parseXML (xmlText);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 41);
    EXPECT_EQ (xml->getAttributeName (0), "bpm");
    // Attribute 13 is instOn0 because it follows the 4 scalars and 9 drum lists, and instOn1 at 15
    // follows instSel0; bools are written as "0" and "1".
    EXPECT_EQ (xml->getAttributeName (13), "instOn0");
    EXPECT_EQ (xml->getAttributeValue (13), "0");
    EXPECT_EQ (xml->getAttributeValue (15), "1") << "instOn1 as text";
    const auto fromXml = juce::ValueTree::fromXml (*xml);
    EXPECT_TRUE (fromXml["bpm"].isString());
    expectSavedFieldsEqual (readTree (fromXml), original);
}

TEST (BuildSpecValueTree, RoundTripDropsRepeatsButKeepsClickOrderAndEmptySelections)
{
    BuildSpec spec;
    spec.groove = { 5, 2, 5 };
    spec.drum[3] = {};
    spec.instSel[6] = {};
    spec.arrangement = {};
    // drumCount is filled differently on the two specs to show that reading leaves the reader's
    // own count in place.
    spec.drumCount.fill (64);

    BuildSpec read;
    read.drumCount.fill (7);
    read.fromValueTree (spec.toValueTree());
    // The repeated groove index is dropped while click order is kept, and empty drum and
    // instrument lists stay empty, but an empty arrangement comes back as the default.
    EXPECT_EQ (read.groove, (std::vector<int> { 5, 2 }));
    EXPECT_EQ (read.drum[3], (std::vector<int> {}));
    EXPECT_EQ (read.instSel[6], (std::vector<int> {}));
    EXPECT_EQ (read.arrangement, BuildSpec::defaultArrangement());
    EXPECT_EQ (read.drumCount[0], 7) << "drumCount is not part of the tree";
}

TEST (BuildSpecValueTree, ReadBackEqualsWhatWasWritten)
{
    // Blueprints the Build page can produce: genres in click order, cleared pickers, custom
    // sample indexes past the built-in ones. Reading the saved form must give them back exactly,
    // in both the binary and the XML form, and saving again must give the same tree.
    std::vector<BuildSpec> specs (4, unusualSpec());
    specs[0].groove = { 27, 3, 28 };
    specs[1].groove = { 9, 0 };
    specs[1].drum.fill ({});
    specs[2].instSel.fill ({});
    specs[2].drum[4] = { 70, 2 };
    specs[3] = BuildSpec();
    specs[3].groove = { 25, 1, 13 };
    specs[3].drum[0] = {};
    specs[3].instSel[10] = {};

    for (size_t i = 0; i < specs.size(); ++i)
    {
        const auto tree = specs[i].toValueTree();
        juce::MemoryBlock stream;
        {
            juce::MemoryOutputStream out (stream, false);
            tree.writeToStream (out);
        }
        const auto fromBinary = readTree (juce::ValueTree::readFromData (stream.getData(), stream.getSize()));
        const auto fromXml = readTree (juce::ValueTree::fromXml (tree.toXmlString()));
        SCOPED_TRACE ("blueprint " + std::to_string (i));
        expectSavedFieldsEqual (readTree (tree), specs[i]);
        expectSavedFieldsEqual (fromBinary, specs[i]);
        expectSavedFieldsEqual (fromXml, specs[i]);
        // Saving the read-back spec has to give a tree equivalent to the first, so repeated saves
        // do not drift.
        EXPECT_TRUE (readTree (tree).toValueTree().isEquivalentTo (tree));
    }
}

TEST (BuildSpecValueTree, OldFilesWithSortedListsReadAsBefore)
{
    juce::ValueTree tree (BuildSpec::typeId);
    tree.setProperty ("groove", "2,5", nullptr);
    tree.setProperty ("drum0", "0", nullptr);
    tree.setProperty ("drum1", "1,3,64", nullptr);
    tree.setProperty ("instSel2", "0,4", nullptr);
    const auto spec = readTree (tree);
    EXPECT_EQ (spec.groove, (std::vector<int> { 2, 5 }));
    EXPECT_EQ (spec.drum[0], (std::vector<int> { 0 }));
    EXPECT_EQ (spec.drum[1], (std::vector<int> { 1, 3, 64 }));
    // Files with sorted lists parse the same way, and a drum list missing from the tree becomes
    // the single index 0.
    EXPECT_EQ (spec.drum[2], (std::vector<int> { 0 })) << "a missing list is the first option";
    EXPECT_EQ (spec.instSel[2], (std::vector<int> { 0, 4 }));
}

TEST (BuildSpecValueTree, OtherTreesChangeNothing)
{
    const auto original = unusualSpec();
    // An invalid tree, a tree of another type and one whose type differs only in letter case all
    // leave the spec unchanged, so the type match is case-sensitive.
    for (const auto& tree : { juce::ValueTree(), juce::ValueTree ("ZarvelState"), juce::ValueTree ("zarvelspec") })
    {
        auto spec = original;
        spec.fromValueTree (tree);
        expectSavedFieldsEqual (spec, original);
    }
}

TEST (BuildSpecValueTree, EmptySpecTreeKeepsScalarsAndResetsTheRest)
{
    auto spec = unusualSpec();
    // A spec tree with no properties keeps bpm, root, scale and the instOn flags, but resets every
    // list to index 0, clears the flag sets and texts and restores the default arrangement.
    spec.fromValueTree (juce::ValueTree (BuildSpec::typeId));
    EXPECT_EQ (spec.bpm, 92);
    EXPECT_EQ (spec.root, 11);
    EXPECT_EQ (spec.scale, 7);
    EXPECT_TRUE (spec.instOn[1] && spec.instOn[10] && ! spec.instOn[0]);
    EXPECT_EQ (spec.groove, (std::vector<int> { 0 }));
    for (auto& list : spec.drum)
        EXPECT_EQ (list, (std::vector<int> { 0 }));
    for (auto& list : spec.instSel)
        EXPECT_EQ (list, (std::vector<int> { 0 }));
    EXPECT_EQ (spec.melody, decltype (spec.melody) {});
    EXPECT_EQ (spec.harmony, decltype (spec.harmony) {});
    EXPECT_EQ (spec.mood, decltype (spec.mood) {});
    EXPECT_TRUE (spec.lyrics.isEmpty());
    EXPECT_TRUE (spec.voiceGender.isEmpty());
    EXPECT_EQ (spec.arrangement, BuildSpec::defaultArrangement());
}

// One text and the list expected from it; the field is named groove, but the same shape serves the
// drum, instrument and arrangement cases.
struct ListCase
{
    const char* text;
    std::vector<int> groove;
};

TEST (BuildSpecValueTree, GrooveTextParsesInOrderWithoutRepeats)
{
    // Empty items are skipped, an item that is not a number reads as 0, a number is taken from its
    // leading digits, later repeats are dropped, text with no items falls back to 0, and values
    // beyond the int range clamp to its ends.
    const ListCase cases[] = {
        { "", { 0 } },           { ",,", { 0 } },         { "3, 1,3", { 3, 1 } }, { "a,2", { 0, 2 } },
        { "-4", { -4 } },        { " 2 ", { 2 } },        { "12abc", { 12 } },    { " , ,", { 0 } },
        { "+7,x", { 7, 0 } },    { "99999999999999", { std::numeric_limits<int>::max() } },
        { "-99999999999999", { std::numeric_limits<int>::min() } },
    };
    for (auto& c : cases)
        EXPECT_EQ (readTree (specTreeWith ("groove", c.text)).groove, c.groove) << "text '" << c.text << "'";
}

TEST (BuildSpecValueTree, EmptyDrumAndInstrumentTextsAreEmptySelections)
{
    // Unlike the groove, a blank or whitespace-only text is an empty selection, while text made
    // only of commas still gives index 0.
    const ListCase cases[] = {
        { "", {} }, { "  ", {} }, { ",,", { 0 } }, { "x", { 0 } }, { "4,1", { 4, 1 } },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (readTree (specTreeWith ("drum5", c.text)).drum[5], c.groove) << "text '" << c.text << "'";
        EXPECT_EQ (readTree (specTreeWith ("instSel9", c.text)).instSel[9], c.groove) << "text '" << c.text << "'";
    }
}

TEST (BuildSpecValueTree, ArrangementTextKeepsOrderAndRepeats)
{
    // The arrangement keeps repeats. An empty item is skipped but a blank one reads as 0, text
    // with no items gives the default arrangement, and out-of-range values such as 7 and -1 are
    // kept as read.
    const ListCase cases[] = {
        { "4,4,0", { 4, 4, 0 } }, { "1,,2", { 1, 2 } },     { "1, ,2", { 1, 0, 2 } },
        { "", BuildSpec::defaultArrangement() },             { ",", BuildSpec::defaultArrangement() },
        { "7,-1", { 7, -1 } },
    };
    for (auto& c : cases)
        EXPECT_EQ (readTree (specTreeWith ("arrangement", c.text)).arrangement, c.groove) << "text '" << c.text << "'";
}

TEST (BuildSpecValueTree, FlagStringsParseFromTheirLastDigits)
{
    struct FlagCase
    {
        const char* text;
        std::vector<int> moodsOn;
    };
    // Characters that are not digits are skipped, and the last digit is flag 0: "100" sets flag 2,
    // and "  x1y0" leaves "10", setting flag 1. Only 13 mood flags are checked, so in the 20-digit
    // cases the leading 7 digits have no effect.
    const FlagCase cases[] = {
        { "100", { 2 } },
        { "1 0 1", { 0, 2 } },
        { "0", {} },
        { "", {} },
        { "abc", {} },
        { "11111110000000000001", { 0 } },
        { "1111111" "1000000000001", { 0, 12 } },
        { "  x1y0", { 1 } },
    };
    for (auto& c : cases)
    {
        const auto spec = readTree (specTreeWith ("mood", c.text));
        std::vector<int> on;
        for (int i = 0; i < 13; ++i)
            if (spec.mood[(size_t) i])
                on.push_back (i);
        EXPECT_EQ (on, c.moodsOn) << "text '" << c.text << "'";
    }
}

TEST (BuildSpecValueTree, ScalarsAreStoredUnchangedAndConvertSafely)
{
    struct ScalarCase
    {
        juce::var value;
        int expected;
    };
    // Numbers are read with no musical range check. Text gives its leading integer after spaces,
    // doubles truncate toward zero, NaN reads as 0, and values beyond the int range, including
    // 64-bit ints and infinity, clamp to its ends.
    const ScalarCase cases[] = {
        { "12", 12 },
        { "-5", -5 },
        { " 77bpm", 77 },
        { "x", 0 },
        { 3.9, 3 },
        { -3.9, -3 },
        { std::nan (""), 0 },
        { std::numeric_limits<double>::infinity(), std::numeric_limits<int>::max() },
        { 1.0e300, std::numeric_limits<int>::max() },
        { -1.0e300, std::numeric_limits<int>::min() },
        { (juce::int64) 1 << 40, std::numeric_limits<int>::max() },
        { true, 1 },
        { "2147483648", std::numeric_limits<int>::max() },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (readTree (specTreeWith ("bpm", c.value)).bpm, c.expected) << c.value.toString();
        EXPECT_EQ (readTree (specTreeWith ("root", c.value)).root, c.expected) << c.value.toString();
    }
}

TEST (BuildSpecValueTree, FamilyFlagsFollowTheFrameworkBooleanRules)
{
    struct BoolCase
    {
        juce::var value;
        bool on;
    };
    // "true" and "yes" count in any letter case and with surrounding spaces, other words are
    // false, and numeric texts and numbers are true when nonzero.
    const BoolCase cases[] = {
        { "1", true }, { "0", false }, { "true", true }, { "YES", true }, { "2", true },
        { "no", false }, { 0.5, true }, { 0, false }, { "", false },
        // Texts read as integers like every other number in the tree: a sign is allowed and
        // values beyond the int range clamp instead of wrapping to 0 or overflowing.
        { "+1", true }, { " -2147483648", true }, { "4294967296", true }, { "-0", false },
        { " True ", true }, { "yes please", false }, { "2x", true }, { (juce::int64) 1 << 32, true },
    };
    for (auto& c : cases)
        EXPECT_EQ (readTree (specTreeWith ("instOn7", c.value)).instOn[7], c.on) << c.value.toString();
}

TEST (BuildSpecValueTree, JoinIntsAndParseIntsAreInverse)
{
    // parseInts returns its second argument for empty text, and joinInts writes no spaces, so
    // together they round-trip any list, negatives included.
    EXPECT_EQ (BuildSpec::joinInts ({}), "");
    EXPECT_EQ (BuildSpec::joinInts ({ 3, -1, 20 }), "3,-1,20");
    EXPECT_EQ (BuildSpec::parseInts ("", { 9 }), (std::vector<int> { 9 }));
    EXPECT_EQ (BuildSpec::parseInts (BuildSpec::joinInts ({ -1, 3, 20 }), {}), (std::vector<int> { -1, 3, 20 }));
}

TEST (BuildSpecKeyTag, JoinsKeyAndScaleTag)
{
    struct TagCase
    {
        int root, scale;
        const char* tag;
    };
    // A root from 0 to 11 gives its name plus the scale's tag. Scale 8 and the out-of-range scales
    // -1 and 99 give the root name alone, and a root outside 0 to 11 gives an empty tag whatever
    // the scale.
    const TagCase cases[] = {
        { 5, 1, "Fphr" }, { 0, 0, "Cm" }, { 1, 5, "C#mHarm" }, { 11, 7, "Bpent" }, { 9, 8, "A" },
        { 9, -1, "A" },   { 9, 99, "A" }, { 12, 1, "" },        { -1, 1, "" },
    };
    for (auto& c : cases)
    {
        BuildSpec spec;
        spec.root = c.root;
        spec.scale = c.scale;
        EXPECT_EQ (spec.keyTag(), c.tag) << c.root << "/" << c.scale;
    }
}
