/*
 * Exercises the custom drum and genre stores: where their files live and how the tab-separated
 * drum lines and one-per-line genres are parsed. It shows that each store is read once and saved
 * with CRLF between lines and no final line end. It also covers how dropped files and scanned
 * folders are filtered, routed to a drum part, deduplicated by path and saved. Every test starts
 * from CleanStoresTest, which deletes the settings folder and resets the in-memory stores, so the
 * helpers write a file and reset again to force the next read.
 */
#include "ModelTestSupport.h"
#include "TestSupport.h"

#include <model/CustomStores.h>

#include <unistd.h>

using CustomDrums = vesk::test::CleanStoresTest;
using CustomGenres = vesk::test::CleanStoresTest;

namespace
{
// Resetting after writing matters: the store is loaded only once, so without the reset an earlier
// load would hide the new text.
void writeDrumFile (const juce::String& text)
{
    zvl::settingsFolder().createDirectory();
    zvl::customDrumsFile().replaceWithText (text);
    zvl::resetCustomStoresForTesting();
}

juce::String drumFileText()
{
    return zvl::customDrumsFile().loadFileAsString();
}

// Creates any missing parent folders and gives the file a little content, so scans find a real
// non-empty file.
juce::File touch (const juce::File& folder, const juce::String& relativePath)
{
    auto file = folder.getChildFile (relativePath);
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("x");
    return file;
}

// Sums the entries of every per-part list in the store.
int totalCustomDrums()
{
    int total = 0;
    for (auto& list : zvl::customDrumStore())
        total += (int) list.size();
    return total;
}
} // namespace

TEST_F (CustomDrums, StoreFileIsInTheProductFolderOfTheConfigDirectory)
{
    // Both store files are expected in the same product subfolder of XDG_CONFIG_HOME as the test
    // environment sets it.
    const auto config = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}));
    EXPECT_EQ (zvl::customDrumsFile(), config.getChildFile ("Hallomire/VESK/custom_drums.txt"));
    EXPECT_EQ (zvl::customGroovesFile(), config.getChildFile ("Hallomire/VESK/custom_grooves.txt"));
}

TEST_F (CustomDrums, MissingFileGivesAnEmptyStore)
{
    EXPECT_EQ (totalCustomDrums(), 0);
}

TEST_F (CustomDrums, ReadingKeepsUsableLinesOnly)
{
    // These lines show the parsing rules. Lines split on LF, CRLF or a lone CR. A line needs three
    // tab fields and a non-empty name, and extra fields are ignored. The path may be empty, as
    // with " 1x", which goes to part 1. "snare" and "-1" read as part 0, while 9 and the oversized
    // number are dropped. That leaves two entries in part 3 in file order, two in part 0 and one
    // in part 1.
    writeDrumFile ("3\tOpen One\t/a/open.wav\n"
                   "9\tNine\t/a/nine.wav\r\n"
                   "2\t\t/a/empty-name.wav\r"
                   "2\tTwo fields\n"
                   "snare\tWord Part\t/a/word.wav\tignored\n"
                   " 1x\tBlank Lead\t\n"
                   "-1\tMinus\t/a/minus.wav\n"
                   "99999999999\tHuge\t/a/huge.wav\n"
                   "\n"
                   "3\tOpen Two\t/a/open2.wav");
    const auto& store = zvl::customDrumStore();
    ASSERT_EQ (store[3].size(), 2u);
    EXPECT_EQ (store[3][0].name, "Open One");
    EXPECT_EQ (store[3][0].path, "/a/open.wav");
    EXPECT_EQ (store[3][1].name, "Open Two");
    ASSERT_EQ (store[0].size(), 2u);
    EXPECT_EQ (store[0][0].name, "Word Part");
    EXPECT_EQ (store[0][0].path, "/a/word.wav");
    EXPECT_EQ (store[0][1].name, "Minus") << "a sign is no digit, so the part reads as 0";
    ASSERT_EQ (store[1].size(), 1u);
    EXPECT_EQ (store[1][0].path, "");
    EXPECT_EQ (totalCustomDrums(), 5);
}

TEST_F (CustomDrums, PartFieldReadsLeadingDigitsOnly)
{
    struct PartCase
    {
        const char* field;
        int part; // -1: the line is skipped
    };
    // Leading spaces and zeros are skipped and digits stop at the first non-digit. A sign or no
    // digits reads as 0. A value of 9 or more, including a run of digits too long for an int,
    // drops the line.
    const PartCase cases[] = {
        { "3", 3 },  { "  8", 8 },  { "07", 7 },  { "4five", 4 }, { "x", 0 },
        { "", 0 },   { "-1", 0 },   { "+3", 0 },  { "- 2", 0 },   { "9", -1 },
        { "10", -1 }, { "99999999999999999999", -1 },
    };
    for (auto& c : cases)
    {
        writeDrumFile (juce::String (c.field) + "\tSample\t/a/s.wav");
        // With at most one line in the file, the last non-empty part found is the only one, and
        // the EXPECT_LE below confirms no second entry appeared.
        int foundIn = -1;
        for (int p = 0; p < 9; ++p)
            if (! zvl::customDrumStore()[(size_t) p].empty())
                foundIn = p;
        EXPECT_EQ (foundIn, c.part) << "field '" << c.field << "'";
        EXPECT_LE (totalCustomDrums(), 1);
    }
}

TEST_F (CustomDrums, LoadedOnceAndSavedWithCrLfAndNoFinalLineEnd)
{
    writeDrumFile ("1\tSnare A\t/s/a.wav\n0\tKick A\t/k/a.wav\n");
    EXPECT_EQ (totalCustomDrums(), 2);

    // Rewriting the file after the first read leaves the store as it was, showing the store is
    // loaded once.
    zvl::customDrumsFile().replaceWithText ("8\tRim\t/r.wav");
    EXPECT_EQ (totalCustomDrums(), 2) << "later calls never re-read the file";

    // Saving writes parts in order 0 to 8, so Kick (part 0) now comes before Snare (part 1)
    // although the file listed them the other way round.
    zvl::saveCustomDrums();
    EXPECT_EQ (drumFileText(), "0\tKick A\t/k/a.wav\r\n1\tSnare A\t/s/a.wav");

    for (auto& list : zvl::customDrumStore())
        list.clear();
    // An empty store still writes a file, of zero bytes.
    zvl::saveCustomDrums();
    EXPECT_TRUE (zvl::customDrumsFile().existsAsFile());
    EXPECT_EQ (zvl::customDrumsFile().getSize(), 0);
}

TEST_F (CustomDrums, SavingCreatesTheFolderAndLeavesNoTemporaryFiles)
{
    // Writing straight into a store that was never read from disk; saving must create the missing
    // settings folder.
    zvl::customDrumStore()[5].push_back ({ "Clap", "/c.wav" });
    zvl::saveCustomDrums();
    EXPECT_EQ (drumFileText(), "5\tClap\t/c.wav");
    // Counting with and without hidden files both give 1, so the save leaves no hidden temporary
    // file beside the store.
    EXPECT_EQ (zvl::settingsFolder().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles), 1);
    EXPECT_EQ (zvl::settingsFolder().getNumberOfChildFiles (juce::File::findFiles), 1) << "no hidden temporary left";
}

TEST_F (CustomDrums, FileNamesRouteToParts)
{
    struct RouteCase
    {
        const char* name;
        int part;
    };
    // Routing depends on which word is tested first. "open" names go to the open hat before "hat"
    // does, "808" and "sub" go to part 4, and "kick snare" lands on the kick. Names with no known
    // word, the empty name and the upper-case "KICK" fall to percussion (6). Yet "Kick Hard" added
    // from a folder below reaches part 0.
    const RouteCase cases[] = {
        { "open hh 2", 3 },  { "openhat", 3 },  { "open_hat 4", 3 }, { "808 kick", 4 },  { "sub bass", 4 },
        { "kick snare", 0 }, { "bd_01", 0 },    { "bass drum", 0 },  { "snr 2", 1 },     { "sd", 1 },
        { "clp", 5 },        { "big clap", 5 }, { "crash 1", 7 },    { "ride 1", 8 },    { "cross stick", 8 },
        { "rim", 8 },        { "hi-hat", 2 },   { "shaker hat", 2 }, { "hh closed", 2 }, { "perc loop", 6 },
        { "tom", 6 },        { "", 6 },         { "KICK", 6 },
    };
    for (auto& c : cases)
        EXPECT_EQ (zvl::drumPartForFilename (c.name), c.part) << c.name;
}

TEST_F (CustomDrums, AddingAFolderWalksSubfoldersOnceAndSaves)
{
    // Of these five files, the .wav, the upper-case .AIFF and the hidden .flac two levels down are
    // taken. Those names go to parts 0, 1 and 2, each stored without its extension and with its
    // full path. The .txt and .aifc files are skipped.
    const auto folder = vesk::test::freshDir ("samples");
    touch (folder, "Kick Hard.wav");
    touch (folder, "sub/Snare Tight.AIFF");
    touch (folder, "sub/deeper/.hidden hat.flac");
    touch (folder, "notes.txt");
    touch (folder, "loop.aifc");

    EXPECT_EQ (zvl::addCustomDrumFolder (folder), 3);
    const auto& store = zvl::customDrumStore();
    ASSERT_EQ (store[0].size(), 1u);
    EXPECT_EQ (store[0][0].name, "Kick Hard");
    EXPECT_EQ (store[0][0].path, folder.getChildFile ("Kick Hard.wav").getFullPathName());
    ASSERT_EQ (store[1].size(), 1u);
    EXPECT_EQ (store[1][0].name, "Snare Tight");
    EXPECT_EQ (store[2].size(), 1u);
    EXPECT_TRUE (drumFileText().contains ("0\tKick Hard\t" + folder.getChildFile ("Kick Hard.wav").getFullPathName()));

    // After the modification time is set far back, a second scan of the same folder finds only
    // held paths. It adds nothing and leaves both the time and the text of the file unchanged.
    const auto before = drumFileText();
    zvl::customDrumsFile().setLastModificationTime (juce::Time (2000, 0, 1, 0, 0));
    EXPECT_EQ (zvl::addCustomDrumFolder (folder), 0);
    EXPECT_EQ (zvl::customDrumsFile().getLastModificationTime().getYear(), 2000) << "nothing added, nothing written";
    EXPECT_EQ (drumFileText(), before);
}

TEST_F (CustomDrums, FoldersThatAreNotFoldersAddNothing)
{
    const auto empty = vesk::test::freshDir ("empty");
    const auto file = touch (vesk::test::freshDir ("one"), "kick.wav");
    // An empty folder, a plain file, a default File and a missing path each add nothing, and no
    // store file is created.
    for (auto& folder : { empty, file, juce::File(), empty.getChildFile ("missing") })
        EXPECT_EQ (zvl::addCustomDrumFolder (folder), 0) << folder.getFullPathName();
    EXPECT_FALSE (zvl::customDrumsFile().exists());
}

TEST_F (CustomDrums, SymlinkCyclesAreFollowedOnce)
{
    const auto folder = vesk::test::freshDir ("linked");
    touch (folder, "a/kick.wav");
    const auto outside = vesk::test::freshDir ("outside");
    touch (outside, "clap.wav");
    // POSIX symlink returns 0 on success. One link points back at the scanned folder itself, the
    // other at a folder outside it.
    ASSERT_EQ (symlink (folder.getFullPathName().toRawUTF8(), folder.getChildFile ("a/loop").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink (outside.getFullPathName().toRawUTF8(), folder.getChildFile ("out").getFullPathName().toRawUTF8()), 0);

    // The loop link does not add the kick a second time, while the outside link is followed and
    // its clap is stored under the path through the link.
    EXPECT_EQ (zvl::addCustomDrumFolder (folder), 2);
    EXPECT_EQ (zvl::customDrumStore()[0].size(), 1u);
    ASSERT_EQ (zvl::customDrumStore()[5].size(), 1u);
    EXPECT_EQ (zvl::customDrumStore()[5][0].path, folder.getChildFile ("out/clap.wav").getFullPathName());
}

TEST_F (CustomDrums, DroppedFilesAndFolders)
{
    const auto folder = vesk::test::freshDir ("drop");
    touch (folder, "inner/clap 1.wav");
    const auto upper = touch (vesk::test::freshDir ("single"), "Crash Big.WAV");
    const auto aifc = touch (vesk::test::freshDir ("other"), "kick.aifc");

    // A folder, an upper-case .WAV, an .aifc, a missing path and an empty string. Only the
    // folder's clap (part 5) and the crash (part 7) are added, and the file then holds those two
    // lines.
    const juce::StringArray paths { folder.getChildFile ("inner").getFullPathName(), upper.getFullPathName(),
                                    aifc.getFullPathName(), "/no/such/file.wav", "" };
    EXPECT_EQ (zvl::addCustomDrumFiles (paths), 2);
    ASSERT_EQ (zvl::customDrumStore()[7].size(), 1u);
    EXPECT_EQ (zvl::customDrumStore()[7][0].name, "Crash Big");
    EXPECT_EQ (zvl::customDrumStore()[5].size(), 1u);
    EXPECT_EQ (zvl::customDrumStore()[0].size(), 0u);
    EXPECT_EQ (juce::StringArray::fromLines (drumFileText()).size(), 2);

    // A path already in the store counts as nothing added.
    EXPECT_EQ (zvl::addCustomDrumFiles ({ upper.getFullPathName() }), 0) << "the same path again";
}

TEST_F (CustomDrums, ADropHoldingAFolderAndAFileInsideItAddsThatFileOnce)
{
    const auto folder = vesk::test::freshDir ("both");
    const auto kick = touch (folder, "kick.wav");
    touch (folder, "snare.wav");
    // The snare is placed in the store by path beforehand, so the folder scan skips it.
    zvl::customDrumStore()[1].push_back ({ "snare", folder.getChildFile ("snare.wav").getFullPathName() });

    // The kick is reached three times, once through each folder entry and once directly, but is
    // stored once.
    EXPECT_EQ (zvl::addCustomDrumFiles ({ folder.getFullPathName(), kick.getFullPathName(), folder.getFullPathName() }), 1)
        << "the snare was held already, and the kick comes twice more";
    EXPECT_EQ (zvl::customDrumStore()[0].size(), 1u);
    EXPECT_EQ (zvl::customDrumStore()[1].size(), 1u);
}

TEST_F (CustomDrums, NamesOrPathsThatWouldBreakALineAreSkipped)
{
    const auto folder = vesk::test::freshDir ("odd");
    // A tab or newline in a file name would break the tab-and-line format of the store file.
    const auto tabbed = touch (folder, "kick\tone.wav");
    const auto newline = touch (folder, "snare\nnew.wav");
    const auto fine = touch (folder, "clap.wav");

    EXPECT_EQ (zvl::addCustomDrumFiles ({ tabbed.getFullPathName(), newline.getFullPathName(), fine.getFullPathName() }), 1);
    // The folder scan also skips both odd names, and the clap is already held, so it adds nothing.
    EXPECT_EQ (zvl::addCustomDrumFolder (folder), 0);
    EXPECT_EQ (drumFileText(), "5\tclap\t" + fine.getFullPathName());
}

TEST_F (CustomGenres, ReadingTrimsDropsEmptiesAndCaseInsensitiveRepeats)
{
    // Lines split on CRLF, LF and a lone CR and are trimmed, and blank lines are dropped.
    // "HYPERPOP" repeats "Hyperpop" ignoring case, so only the first spelling stays.
    writeGenres ("  Hyperpop  \r\n\r\nHYPERPOP\nPhonk\r   \rJersey Club");
    EXPECT_EQ (zvl::customGrooves(), juce::StringArray ({ "Hyperpop", "Phonk", "Jersey Club" }));
}

TEST_F (CustomGenres, LoadedOnceSavedWithCrLf)
{
    writeGenres ("One\nTwo\n");
    EXPECT_EQ (zvl::customGrooves().size(), 2);
    // Deleting the file leaves the two loaded genres in memory, as the list is read only once.
    zvl::customGroovesFile().deleteFile();
    EXPECT_EQ (zvl::customGrooves().size(), 2);

    {
        // Changes to the shared genre list are made while holding customGroovesLock().
        const juce::ScopedLock sl (zvl::customGroovesLock());
        zvl::customGrooves().add ("Three");
    }
    zvl::saveCustomGrooves();
    // Saved genres are joined with CRLF, with no line end after the last.
    EXPECT_EQ (zvl::customGroovesFile().loadFileAsString(), "One\r\nTwo\r\nThree");
}

TEST_F (CustomGenres, MissingFileGivesNoGenres)
{
    EXPECT_TRUE (zvl::customGrooves().isEmpty());
}

TEST_F (CustomDrums, NamesThatCannotBeKeptOnOneLineAreLeftOutAndCountedWhereTheyAreAdded)
{
    const auto folder = vesk::test::freshDir ("odd-names");
    touch (folder, "Kick Good.wav");
    touch (folder, "Kick\tTab.wav");
    touch (folder, "Snare\nBreak.wav");
    touch (folder, "Clap\rReturn.wav");

    zvl::SampleRefusals refused;
    // The tab, newline and carriage-return names are each counted in unkeepableName rather than
    // stored.
    EXPECT_EQ (zvl::addCustomDrumFolder (folder, &refused), 1);
    EXPECT_EQ (refused.unkeepableName, 3);
    EXPECT_EQ (drumFileText(), "0\tKick Good\t" + folder.getChildFile ("Kick Good.wav").getFullPathName());

    const auto dropped = touch (vesk::test::freshDir ("dropped"), "Rim\tShot.wav");
    // Zeroing the counters so the second check counts only the dropped file.
    refused = {};
    EXPECT_EQ (zvl::addCustomDrumFiles ({ dropped.getFullPathName() }, &refused), 0);
    EXPECT_EQ (refused.unkeepableName, 1);
}
