/*
 * Tests adding and removing user genres, which follow the 26 built-in ones in a single list. A
 * name is trimmed and checked for being empty, for control characters, length, the cap and names
 * already listed; only an accepted one is appended, written to the file and selected, and a
 * refused one changes nothing. Removal rewrites the file and maps every selected index, in the
 * spec and in each undo snapshot, through the names before and after, so indices follow their
 * genres. restart() reloads the stores from disk, showing the file alone carries the list.
 */
#include "../../model/ModelTestSupport.h"

#include <ui/build/CustomGenres.h>

using namespace zvl::genres;
using zvl::BuildSpec;

namespace
{
class GenreEditing : public vesk::test::CleanStoresTest
{
protected:
    // Reads the genre file's raw bytes, so line endings and a byte-order mark can be checked.
    static juce::MemoryBlock fileBytes()
    {
        juce::MemoryBlock bytes;
        zvl::customGroovesFile().loadFileAsData (bytes);
        return bytes;
    }

    static juce::String fileText() { return fileBytes().toString(); }

    /** Reloads the genre list from its file, as the next run of the program does. */
    static void restart() { zvl::resetCustomStoresForTesting(); }
};

constexpr int builtins = 26;
} // namespace

TEST_F (GenreEditing, AddTrimsSelectsAndWritesCrLfWithoutFinalLineEnd)
{
    BuildSpec spec;
    // The spaces and tab around the name are trimmed; the new genre takes index 26, right after
    // the built-ins, and is added to the default selection {0}.
    EXPECT_EQ (addCustomGenre ("  Lo-Fi House \t", spec), NameCheck::accepted);
    EXPECT_EQ (zvl::allGrooves().size(), builtins + 1);
    EXPECT_EQ (zvl::allGrooves()[builtins], "Lo-Fi House");
    EXPECT_EQ (spec.groove, (std::vector<int> { 0, builtins })) << "the new genre is selected, appended";
    EXPECT_EQ (fileText(), "Lo-Fi House");

    EXPECT_EQ (addCustomGenre (juce::String (juce::CharPointer_UTF8 ("Fado Eletr\xc3\xb3nico")), spec), NameCheck::accepted);
    // Names are separated by CRLF with nothing after the last one, and are stored as UTF-8.
    const juce::String expected (juce::CharPointer_UTF8 ("Lo-Fi House\r\nFado Eletr\xc3\xb3nico"));
    const auto bytes = fileBytes();
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize()), expected);
    EXPECT_NE (((const unsigned char*) bytes.getData())[0], 0xef) << "no byte-order mark";
}

TEST_F (GenreEditing, RefusedNamesChangeNothing)
{
    BuildSpec spec;
    ASSERT_EQ (addCustomGenre ("LoFi", spec), NameCheck::accepted);
    const auto before = fileText();
    const auto selection = spec.groove;

    struct Case
    {
        juce::String name;
        NameCheck verdict;
    };
    // Other custom names are compared ignoring case and surrounding spaces, but a built-in is
    // matched exactly, so Trap is refused while trap is accepted below; a tab or newline inside a
    // name is a control character, not trimmed away.
    const Case cases[] = {
        { "", NameCheck::empty },
        { "   ", NameCheck::empty },
        { "lofi", NameCheck::alreadyListed },
        { " LOFI ", NameCheck::alreadyListed },
        { "LoFi", NameCheck::alreadyListed },
        { "Trap", NameCheck::alreadyListed },
        { "Bad\nName", NameCheck::controlCharacter },
        { "Tab\tbed", NameCheck::controlCharacter },
        { juce::String ("Bell") + juce::String::charToString (0x07), NameCheck::controlCharacter },
        { juce::String::repeatedString ("x", zvl::maxCustomGrooveNameLength + 1), NameCheck::tooLong },
    };
    for (auto& c : cases)
        EXPECT_EQ (addCustomGenre (c.name, spec), c.verdict) << c.name;

    EXPECT_EQ (spec.groove, selection);
    EXPECT_EQ (fileText(), before);
    EXPECT_EQ (zvl::customGrooves().size(), 1);

    // A name of exactly the maximum length is accepted, while one more character was refused
    // above.
    EXPECT_EQ (addCustomGenre (juce::String::repeatedString ("y", zvl::maxCustomGrooveNameLength), spec), NameCheck::accepted);
    EXPECT_EQ (addCustomGenre ("trap", spec), NameCheck::accepted) << "a built-in name in other letters is a new genre";
}

TEST_F (GenreEditing, ARestartKeepsEveryIndex)
{
    BuildSpec spec;
    for (auto* name : { "Zouk", "Baile", "trap", "Kuduro" })
        ASSERT_EQ (addCustomGenre (name, spec), NameCheck::accepted);
    const auto list = zvl::allGrooves();
    const auto names = spec.selectedGrooveNames();

    restart();
    EXPECT_EQ (zvl::allGrooves(), list);
    EXPECT_EQ (spec.selectedGrooveNames(), names);
}

TEST_F (GenreEditing, RemovalReindexesTheSelectionByName)
{
    writeGenres ("P\r\nQ\r\nR");
    BuildSpec spec;
    // 27 and 28 are Q and R, the second and third custom genres, and 3 is a built-in; removing P
    // moves Q and R down to 26 and 27 while 3 stays.
    spec.groove = { 27, 3, 28 };
    std::vector<juce::ValueTree> undo;
    ASSERT_TRUE (removeCustomGenre ("P", spec, undo));
    EXPECT_EQ (spec.groove, (std::vector<int> { 26, 3, 27 }));
    EXPECT_EQ (fileText(), "Q\r\nR");

    spec.groove = { 26 };
    ASSERT_TRUE (removeCustomGenre (" Q ", spec, undo));
    EXPECT_EQ (spec.groove, (std::vector<int> { 0 })) << "removing the only selected genre selects the first";

    EXPECT_FALSE (removeCustomGenre ("Nope", spec, undo));
    // A built-in cannot be removed, and a name not listed returns false without touching the file.
    EXPECT_FALSE (removeCustomGenre ("Trap", spec, undo));
    EXPECT_EQ (fileText(), "R");

    ASSERT_TRUE (removeCustomGenre ("R", spec, undo));
    EXPECT_EQ (fileBytes().getSize(), 0u) << "the last removal leaves an empty file";
}

TEST_F (GenreEditing, RemovalReindexesEverySnapshotOfTheUndoStack)
{
    writeGenres ("P\r\nQ\r\nR");
    const auto snapshot = [] (std::vector<int> groove)
    {
        BuildSpec s;
        s.groove = std::move (groove);
        return s.toValueTree();
    };
    // After Q at 27 goes, {28, 27} keeps only R at its new 27, {26, 5} is untouched because P
    // stays at 26, and 40 matches no genre at all.
    std::vector<juce::ValueTree> undo { snapshot ({ 0 }), snapshot ({ 28, 27 }), snapshot ({ 28 }), snapshot ({ 26, 5 }),
                                        snapshot ({ 40, 2 }) };
    BuildSpec spec;
    spec.groove = { 28 };
    ASSERT_TRUE (removeCustomGenre ("Q", spec, undo));

    const auto grooveOf = [] (const juce::ValueTree& tree)
    {
        BuildSpec s;
        s.fromValueTree (tree);
        return s.groove;
    };
    EXPECT_EQ (grooveOf (undo[0]), (std::vector<int> { 0 }));
    EXPECT_EQ (grooveOf (undo[1]), (std::vector<int> { 27 }));
    EXPECT_EQ (grooveOf (undo[2]), (std::vector<int> { 27 }));
    EXPECT_EQ (grooveOf (undo[3]), (std::vector<int> { 26, 5 }));
    EXPECT_EQ (grooveOf (undo[4]), (std::vector<int> { 2 })) << "an index past the end is dropped";
    for (auto& tree : undo)
        for (auto g : grooveOf (tree))
            EXPECT_LT (g, zvl::allGrooves().size());
    EXPECT_EQ (spec.groove, (std::vector<int> { 27 }));
}

TEST (GenreReindex, TableOfSelections)
{
    const juce::StringArray before { "A", "B", "C", "D" }, after { "A", "C", "D" };
    struct Case
    {
        std::vector<int> selection, expected;
    };
    // Selections map through names: {2, 0, 3} is C, A, D, giving 1, 0, 2; the removed B leaves
    // nothing, which falls back to {0} as an empty selection does; out-of-range indices drop and a
    // repeat collapses to one.
    const Case cases[] = {
        { { 2, 0, 3 }, { 1, 0, 2 } }, { { 1 }, { 0 } }, { { -1, 9, 3 }, { 2 } }, { {}, { 0 } }, { { 3, 3 }, { 2 } },
    };
    for (auto& c : cases)
        EXPECT_EQ (reindexSelection (c.selection, before, after), c.expected);
}

TEST_F (GenreEditing, PastTheCapANewGenreIsRefusedWithTheReasonAndAFullListReadsBackAtTheNextStart)
{
    // The longest names in the widest characters: four UTF-8 bytes each.
    const auto drum = juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\xa5\x81"));
    const auto nameFor = [&] (int i)
    {
        // The three-digit suffix keeps every name distinct while the rest fills the name to its
        // maximum length with four-byte characters, making the file as large as the list allows.
        const auto number = juce::String (i).paddedLeft ('0', 3);
        return juce::String::repeatedString (drum, zvl::maxCustomGrooveNameLength - number.length()) + number;
    };
    BuildSpec spec;
    for (int i = 0; i < zvl::maxCustomGrooves; ++i)
        ASSERT_EQ (addCustomGenre (nameFor (i), spec), NameCheck::accepted) << i;
    const auto full = zvl::customGroovesSnapshot();
    const auto bytes = fileText();
    // Even at the cap the file stays within the size limit for settings lines, and the restart
    // below reads the whole list back.
    EXPECT_LE ((juce::int64) fileBytes().getSize(), zvl::maxSettingsLinesBytes);

    const auto verdict = addCustomGenre ("One Too Many", spec);
    EXPECT_EQ (verdict, NameCheck::listFull);
    EXPECT_EQ (refusalMessage (verdict), "VESK holds up to " + juce::String (zvl::maxCustomGrooves)
                                             + " custom genres. Remove one to add another.");
    EXPECT_EQ (refusalMessage (NameCheck::alreadyListed), "") << "a name already there needs no word";
    EXPECT_EQ (fileText(), bytes);
    EXPECT_FALSE (zvl::allGrooves().contains ("One Too Many"));

    restart();
    EXPECT_EQ (zvl::customGrooves(), full);

    std::vector<juce::ValueTree> undo;
    ASSERT_TRUE (removeCustomGenre (nameFor (0), spec, undo));
    EXPECT_EQ (addCustomGenre ("One Too Many", spec), NameCheck::accepted) << "room again once one went";
}
