/*
 * Checks the drum-sample helpers behind the build screen: how a picker option maps into the custom
 * store, how stale selections are trimmed, the samples menu and its messages, and adding and
 * removing folders of samples. The fixture gives each test a fresh folder and a helper that writes
 * small files into it, so the folder scans walk real files on disk. The tests that add samples go
 * through the shared store from zvl::customDrumStore and its file from zvl::customDrumsFile. The
 * last test resets those stores, so it reads the file back as a new start would.
 */
#include "../../FreezeBound.h"
#include "../../TestSupport.h"
#include "../../model/ModelTestSupport.h"

#include <model/BoundedInput.h>
#include <model/DrumLibrary.h>
#include <ui/build/DrumSamples.h>

#include <cstdio>
#include <unistd.h>

using namespace zvl::drumsamples;

namespace
{
class DrumSamples : public vesk::test::CleanStoresTest
{
protected:
    juce::File dir = vesk::test::freshDir ("samples");

    // Creates any missing parent folders first, so a relative path such as "sub/deeper/Shaker.ogg"
    // lands two levels down. Returns the file so a test can pass it on as a choice.
    juce::File touch (const juce::String& relative)
    {
        auto file = dir.getChildFile (relative);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("RIFF");
        return file;
    }
};
} // namespace

// Options below the built-in count are built-ins and give -1; the next ones map to store indices
// from 0. For example, with 64 built-ins and 2 customs, option 65 gives 1 and option 66 is past
// the end and gives -1. The cases at INT_MAX and INT_MIN check that the mapping holds where
// builtins plus customs would pass the int range.
TEST (DrumOptionIndex, BuiltinsFirstThenTheStoreInOrder)
{
    struct Case
    {
        int option, builtins, customs, customIndex;
    };
    const Case cases[] = {
        { 0, 64, 2, -1 }, { 63, 64, 2, -1 }, { 64, 64, 2, 0 }, { 65, 64, 2, 1 }, { 66, 64, 2, -1 },
        { -1, 64, 2, -1 }, { 5, 5, 1, 0 }, { 2147483647, 2147483647, 1, 0 }, { -2147483647 - 1, 1, 1, -1 },
    };
    for (auto& c : cases)
        EXPECT_EQ (customIndexOf (c.option, c.builtins, c.customs), c.customIndex) << c.option;

    // Each part has its own built-in count, so the first custom option's number differs from part
    // to part.
    EXPECT_EQ (zvl::builtinDrumSoundCount (zvl::kick), 64);
    EXPECT_EQ (zvl::builtinDrumSoundCount (zvl::rim), 7);
    EXPECT_EQ (zvl::builtinDrumSoundCount (zvl::openHat), 13);
}

// Out-of-range entries, negative or at least the option count, are dropped and the rest keep their
// order ({9, 1} stays as it is). A selection left empty becomes {0}: {64} with 64 options has
// nothing left and so gives {0}.
TEST (DrumOptionIndex, SelectionsPastTheOptionsAreDroppedAndEmptyBecomesTheFirst)
{
    struct Case
    {
        std::vector<int> selection;
        int options;
        std::vector<int> kept;
    };
    const Case cases[] = {
        { { 3, 64 }, 64, { 3 } }, { { 64 }, 64, { 0 } }, { { 64, 65 }, 66, { 64, 65 } },
        { {}, 64, { 0 } },        { { -1, 2 }, 64, { 2 } }, { { 9, 1 }, 10, { 9, 1 } },
    };
    for (auto& c : cases)
        EXPECT_EQ (keepExistingOptions (c.selection, c.options), c.kept);
}

// With no custom samples the menu holds only the add-folder item; with any, a remove-all item
// follows whose text carries the count.
TEST (SamplesMenu, EntriesAndMessages)
{
    const auto none = samplesMenuEntries (0);
    ASSERT_EQ (none.size(), 1u);
    EXPECT_EQ (none[0].id, addFolderItem);
    EXPECT_EQ (none[0].text, juce::String (juce::CharPointer_UTF8 ("Add samples folder\xe2\x80\xa6")));
    const auto three = samplesMenuEntries (3);
    ASSERT_EQ (three.size(), 2u);
    EXPECT_EQ (three[1].id, removeAllItem);
    EXPECT_EQ (three[1].text, "Remove my samples (3)");

    EXPECT_EQ (messageTitle, "Drum samples");
    EXPECT_EQ (folderAddedMessage (1, false), "1 sample added to your drum options (routed by filename).");
    EXPECT_EQ (folderAddedMessage (12, false), "12 samples added to your drum options (routed by filename).");
    // A folder that adds nothing gets a message listing the extensions that are taken.
    const auto noAudio = folderAddedMessage (0, false);
    for (auto* format : { ".wav", ".aif", ".flac", ".mp3", ".ogg" })
        EXPECT_TRUE (noAudio.contains (format)) << format;
    EXPECT_FALSE (noAudio.containsIgnoreCase ("m4a")) << "M4A is named only when one was picked";
    EXPECT_TRUE (folderAddedMessage (0, true).contains ("M4A"));
    // The third argument carries refusal counts, and its first count is the names holding a tab or
    // a line break. The wording changes between one file ("Rename it") and several ("Rename
    // them").
    EXPECT_EQ (folderAddedMessage (1, false, { 2, 0, 0 }),
               "1 sample added to your drum options (routed by filename). 2 files were left out: a tab or a line break "
               "in a name cannot be kept in your sample list. Rename them and add again.");
    EXPECT_TRUE (folderAddedMessage (0, false, { 1, 0, 0 }).endsWith ("1 file was left out: a tab or a line break in a name cannot be "
                                                            "kept in your sample list. Rename it and add again."));
}

// The scan goes down through "sub" and "sub/deeper" and skips notes.txt, so 3 are added. Each goes
// to a part by its filename: kick, snare or percussion. The earlier kick stays first, so the count
// of 4 includes it.
TEST_F (DrumSamples, AddFolderThenAgainThenRemoveEverything)
{
    zvl::customDrumStore()[zvl::kick].push_back ({ "Old Kick", "/elsewhere/old kick.wav" });
    touch ("Kick Deep.wav");
    touch ("sub/snare tight.FLAC");
    touch ("sub/deeper/Shaker.ogg");
    touch ("notes.txt");

    auto outcome = addChosenFolder (dir);
    EXPECT_TRUE (outcome.showMessage);
    EXPECT_EQ (outcome.added, 3);
    EXPECT_EQ (outcome.message, "3 samples added to your drum options (routed by filename).");
    const auto& store = zvl::customDrumStore();
    ASSERT_EQ (store[zvl::kick].size(), 2u);
    EXPECT_EQ (store[zvl::kick][1].name, "Kick Deep") << "after earlier user samples";
    EXPECT_EQ (store[zvl::snare].size(), 1u);
    EXPECT_EQ (store[zvl::percussion].size(), 1u);
    EXPECT_EQ (customSampleCount (store), 4);
    EXPECT_TRUE (zvl::customDrumsFile().loadFileAsString().contains ("Kick Deep"));

    // Adding the same folder again adds nothing and gives the no-audio message.
    outcome = addChosenFolder (dir);
    EXPECT_EQ (outcome.added, 0);
    EXPECT_TRUE (outcome.message.startsWith ("No audio files ("));

    // Removing everything leaves the store empty but keeps the file, truncated to zero bytes.
    removeAllSamples();
    EXPECT_EQ (customSampleCount (zvl::customDrumStore()), 0);
    EXPECT_TRUE (zvl::customDrumsFile().existsAsFile());
    EXPECT_EQ (zvl::customDrumsFile().getSize(), 0) << "rewritten with no entries";
}

// A cancelled choice (a default File), a missing folder and a plain audio file show no message. A
// picked .m4a file, or a folder holding only .m4a files, does get a message, and it names M4A.
TEST_F (DrumSamples, CancelledOrOddChoicesAndM4a)
{
    EXPECT_FALSE (addChosenFolder (juce::File()).showMessage);
    EXPECT_FALSE (addChosenFolder (dir.getChildFile ("missing")).showMessage);
    EXPECT_FALSE (addChosenFolder (touch ("kick.wav")).showMessage) << "a file is not a folder";

    const auto picked = touch ("voice memo.m4a");
    const auto m4aFile = addChosenFolder (picked);
    EXPECT_TRUE (m4aFile.showMessage);
    EXPECT_TRUE (m4aFile.message.contains ("M4A"));

    const auto m4aDir = vesk::test::freshDir ("m4a only");
    m4aDir.getChildFile ("loop.m4a").replaceWithText ("x");
    const auto outcome = addChosenFolder (m4aDir);
    EXPECT_EQ (outcome.added, 0);
    EXPECT_TRUE (outcome.message.contains ("M4A"));
}

// The link a/back points at the chosen folder itself, so the scan must stop there. It still finds
// the one kick, once.
TEST_F (DrumSamples, LinksBackToAnAncestorDoNotLoop)
{
    touch ("a/kick one.wav");
    ::symlink (dir.getFullPathName().toRawUTF8(), dir.getChildFile ("a/back").getFullPathName().toRawUTF8());
    const auto outcome = addChosenFolder (dir);
    EXPECT_EQ (outcome.added, 1);
    EXPECT_FALSE (picksM4a (dir));
}

// The snapshots go through the same trimming as a live selection: kick {3, 64} keeps {3} and snare
// {64} falls back to {0}. Unlike keepExistingOptions, an empty rim selection is left empty.
TEST_F (DrumSamples, SnapshotsForgetSamplesThatAreGone)
{
    zvl::BuildSpec spec;
    spec.drum[zvl::kick] = { 3, 64 };
    spec.drum[zvl::snare] = { 64 };
    spec.drum[zvl::rim] = {};
    std::vector<juce::ValueTree> undo { spec.toValueTree() };
    keepExistingOptionsInSnapshots (undo, zvl::customDrumStore());

    zvl::BuildSpec read;
    read.fromValueTree (undo[0]);
    EXPECT_EQ (read.drum[zvl::kick], (std::vector<int> { 3 }));
    EXPECT_EQ (read.drum[zvl::snare], (std::vector<int> { 0 }));
    EXPECT_EQ (read.drum[zvl::rim], (std::vector<int> {})) << "a cleared picker stays cleared";
}

// The user's music folder is deleted and then created again to see both answers. It is removed at
// the end only if it was absent before the test.
TEST (SamplesStartFolder, MusicWhenItExistsElseHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    ASSERT_NE (music, home);
    const auto existed = music.isDirectory();

    music.deleteRecursively();
    EXPECT_EQ (samplesStartFolder(), home);
    ASSERT_TRUE (music.createDirectory());
    EXPECT_EQ (samplesStartFolder(), music);
    if (! existed)
        music.deleteRecursively();
}

TEST_F (DrumSamples, AtTheCapOfTheLongestLinesTheNextStartReadsWhatTheStoreHoldsAndMoreIsRefusedWithTheReason)
{
    // Lines of exactly the longest length kept: "0", a tab, a name of 240 bytes, a tab and a path
    // of 536 + 1 + 240 + 4 bytes.
    constexpr int nameBytes = 240;
    // A line is "0", a tab, the name, a tab and the path, and the path is the folder, a slash, the
    // name and ".wav". That makes the fixed bytes 1 + 2 + 1 + 4 = 8, with the name counted twice,
    // so the folder gets whatever the cap leaves.
    constexpr int folderBytes = zvl::maxCustomDrumLineBytes - 8 - 2 * nameBytes;
    auto folder = dir;
    // Each segment costs its length plus a separator. Segments are 100 characters while more than
    // 202 bytes are left, and then one final segment of left - 1 uses up the rest exactly. For
    // example, 250 left takes 100, which leaves 149, and then 148, which leaves 0.
    for (int left = folderBytes - folder.getFullPathName().length(); left > 0;)
    {
        const auto segment = left > 202 ? 100 : left - 1;
        folder = folder.getChildFile (juce::String::repeatedString ("d", segment));
        left -= segment + 1;
    }
    ASSERT_EQ (folder.getFullPathName().getNumBytesAsUTF8(), (size_t) folderBytes);
    ASSERT_TRUE (folder.createDirectory());
    const auto named = [&] (int i, int bytes)
    {
        // No "808" in a name, which would route it to the 808 part.
        const auto name = "kick " + juce::String (i).paddedLeft ('0', 5).replaceCharacter ('8', 'e') + " ";
        // The prefix is 11 characters, and the x's pad the name to exactly `bytes` before ".wav"
        // is added.
        return folder.getChildFile (name + juce::String::repeatedString ("x", bytes - name.length()) + ".wav");
    };
    constexpr int pastTheCap = 100;
    // Made empty: a temporary beside a name this long would pass what a name may hold.
    for (int i = 0; i < zvl::maxCustomDrums + pastTheCap; ++i)
        ASSERT_TRUE (named (i, nameBytes).create());
    // One name one byte over the limit pushes its line past the cap and brings up the
    // path-too-long refusal.
    ASSERT_TRUE (named (99999, nameBytes + 1).create());

    // Of maxCustomDrums + 100 acceptable files, only maxCustomDrums are taken. The message reports
    // the one long path and the 100 past the cap as two separate reasons.
    const auto outcome = addChosenFolder (folder);
    EXPECT_EQ (outcome.added, zvl::maxCustomDrums);
    EXPECT_EQ (outcome.message, juce::String (zvl::maxCustomDrums) + " samples added to your drum options (routed by filename). "
                                "1 file was left out: its path is too long to keep in your sample list. "
                                + juce::String (pastTheCap) + " files were left out: VESK holds up to "
                                + juce::String (zvl::maxCustomDrums) + " custom samples.");
    const auto held = zvl::customDrumStore();
    ASSERT_EQ (customSampleCount (held), zvl::maxCustomDrums);
    for (const auto& drum : held[zvl::kick])
        ASSERT_EQ (("0\t" + drum.name + "\t" + drum.path).getNumBytesAsUTF8(), (size_t) zvl::maxCustomDrumLineBytes);
    const auto fileBytes = zvl::customDrumsFile().getSize();
    EXPECT_LE (fileBytes, zvl::maxSettingsLinesBytes);

    // A drop past the cap adds nothing and says why; the file stays as it was.
    zvl::SampleRefusals refused;
    EXPECT_EQ (zvl::addCustomDrumFiles ({ touch ("kick dropped.wav").getFullPathName() }, &refused), 0);
    EXPECT_EQ (refused.pastCap, 1);
    EXPECT_EQ (refusedSamplesMessage (refused), "1 file was left out: VESK holds up to " + juce::String (zvl::maxCustomDrums)
                                                    + " custom samples.");
    EXPECT_EQ (zvl::customDrumsFile().getSize(), fileBytes);

    // The next start reads back every sample in its place, within the freeze bound.
    zvl::resetCustomStoresForTesting();
    const auto started = vesk::test::threadCpuMs();
    const auto& read = zvl::customDrumStore();
    const auto readMs = vesk::test::threadCpuMs() - started;
    std::printf ("custom_drums.txt at the cap: %lld bytes, read in %.1f ms of CPU\n", (long long) fileBytes, readMs);
    EXPECT_LT (readMs, vesk::test::freezeMs);
    for (int part = 0; part < zvl::numDrumParts; ++part)
    {
        ASSERT_EQ (read[(size_t) part].size(), held[(size_t) part].size()) << part;
        for (size_t i = 0; i < held[(size_t) part].size(); ++i)
        {
            EXPECT_EQ (read[(size_t) part][i].name, held[(size_t) part][i].name);
            EXPECT_EQ (read[(size_t) part][i].path, held[(size_t) part][i].path);
        }
    }
    EXPECT_EQ (zvl::takeSetAsideNotice(), "");
}
