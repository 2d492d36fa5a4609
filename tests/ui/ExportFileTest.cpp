// Exports: the target name, the write that never loses the old file, the start folder and the
// clean-up of old temporary renders.
#include "EditorTestAccess.h"
#include "TestSupport.h"

#include <ui/output/ExportFile.h>
#include <ui/output/RenderWorker.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::File writeText (const juce::File& f, const juce::String& text)
{
    f.replaceWithText (text);
    return f;
}

/** A folder nobody may write into (for root, which ignores permissions, it is made immutable). */
struct ReadOnlyFolder
{
    juce::File folder;
    bool immutable = false;

    explicit ReadOnlyFolder (const juce::File& f) : folder (f)
    {
        if (::geteuid() == 0)
            immutable = vesk::test::runCommand ({ "chattr", "+i", folder.getFullPathName() }) == 0;
        else
            ::chmod (folder.getFullPathName().toRawUTF8(), 0555);
    }
    ~ReadOnlyFolder()
    {
        if (immutable)
            vesk::test::runCommand ({ "chattr", "-i", folder.getFullPathName() });
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }
    bool works() const { return ::geteuid() != 0 || immutable; }
};
} // namespace

// exportTargetFor swaps whatever extension the chosen name has for the given one and keeps one
// that already matches, whatever its case: "song.aif" gives "song.wav", "Song.WAV" stays as it is,
// and only the last dot counts, so "my.song.mp3" gives "my.song.wav".
TEST (ExportTarget, ExtensionIsFixed)
{
    const auto dir = vesk::test::freshDir ("target");
    struct Case { const char* chosen; const char* target; };
    for (const auto& c : { Case { "song", "song.wav" }, Case { "song.aif", "song.wav" }, Case { "song.wav", "song.wav" },
                           Case { "Song.WAV", "Song.WAV" }, Case { "my.song.mp3", "my.song.wav" } })
        EXPECT_EQ (zvl::exportTargetFor (dir.getChildFile (c.chosen), ".wav").getFileName(), juce::String (c.target)) << c.chosen;
    // Any extension is handled the same way: a bare "drums" with ".mid" gives "drums.mid".
    EXPECT_EQ (zvl::exportTargetFor (dir.getChildFile ("drums"), ".mid").getFileName(), "drums.mid");
}

TEST (SafeWrite, ReplacesTheTargetAndLeavesNothingElse)
{
    const auto dir = vesk::test::freshDir ("safe-ok");
    const auto source = writeText (vesk::test::freshDir ("safe-src").getChildFile ("render.wav"), "new contents");
    const auto target = writeText (dir.getChildFile ("song.wav"), "old");

    ASSERT_TRUE (zvl::writeFileSafely (source, target).wasOk());
    EXPECT_EQ (target.loadFileAsString(), "new contents");
    // Files and folders are counted with hidden ones left out, so this proves nothing visible was
    // added beside the target.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // findFiles without ignoreHiddenFiles also counts hidden files, so a dot-named temporary copy
    // left in the folder would make this 2.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "no temporary file left beside it";
    // The source is copied, not moved: it must still exist after a successful write.
    EXPECT_TRUE (source.existsAsFile()) << "the source is the caller's";
}

TEST (SafeWrite, AStopBeforeTheRenameKeepsTheOldFile)
{
    // Several blocks of the copy, with a ragged end. Filled in place: growing it a byte at a time
    // costs the square of its size wherever reallocation is not cheap (a sanitizer's allocator).
    juce::MemoryBlock contents ((size_t) (3 * (1 << 20) + 1234));
    // Byte i holds i mod 256, so the 3 * 1048576 + 1234 = 3146962 bytes are not uniform and a
    // wrong or short copy fails the byte-for-byte compare.
    auto* bytes = static_cast<juce::uint8*> (contents.getData());
    for (size_t i = 0; i < contents.getSize(); ++i)
        bytes[i] = (juce::uint8) i;
    const auto source = vesk::test::freshDir ("safe-stop-src").getChildFile ("render.wav");
    ASSERT_TRUE (source.replaceWithData (contents.getData(), contents.getSize()));

    // Both paths run against the same source: a raised stop must fail and keep "old", and an
    // unraised one must copy every byte.
    for (const bool stopped : { true, false })
    {
        SCOPED_TRACE (stopped ? "stopped" : "never stopped");
        const auto dir = vesk::test::freshDir ("safe-stop");
        const auto target = writeText (dir.getChildFile ("song.wav"), "old");
        // The flag is set before the call, so the write sees the stop from its start; it is only
        // read through the pointer passed below.
        const std::atomic<bool> stop { stopped };

        const auto result = zvl::writeFileSafely (source, target, &stop);
        EXPECT_EQ (result.wasOk(), ! stopped);
        juce::MemoryBlock written;
        target.loadFileAsData (written);
        if (stopped)
            EXPECT_EQ (target.loadFileAsString(), "old");
        else
            EXPECT_TRUE (written == contents);
        // In both cases only the target's name may be in the folder: a stopped copy must not leave
        // its partial file behind.
        EXPECT_EQ (vesk::test::namesIn (dir), juce::StringArray ("song.wav")) << "no half-written copy beside it";
    }
}

TEST (SafeWrite, ReadOnlyFolderKeepsTheOldFileAndReportsTheError)
{
    const auto dir = vesk::test::freshDir ("safe-ro");
    const auto source = writeText (vesk::test::freshDir ("safe-ro-src").getChildFile ("render.wav"), "new contents");
    const auto target = writeText (dir.getChildFile ("song.wav"), "old take");

    // The folder is locked only after the source and target exist, because writeText could not
    // create the target inside a read-only folder.
    ReadOnlyFolder readOnly (dir);
    // works() is false only when running as root and chattr failed; permissions alone cannot stop
    // root, so the test has nothing to prove then.
    if (! readOnly.works())
        GTEST_SKIP() << "cannot make a folder read-only here";

    const auto result = zvl::writeFileSafely (source, target);
    EXPECT_TRUE (result.failed());
    // The error must name the target's full path, not just say that the write failed.
    EXPECT_TRUE (result.getErrorMessage().contains (target.getFullPathName()));
    EXPECT_EQ (target.loadFileAsString(), "old take");
}

TEST (SafeWrite, FullDiskKeepsTheOldFile)
{
    const auto dir = vesk::test::freshDir ("safe-full");
    juce::String big;
    // 65536 characters, well past the 4096-byte limit set below, so the copy is sure to hit it.
    big = big.paddedRight ('x', 64 * 1024);
    const auto source = writeText (vesk::test::freshDir ("safe-full-src").getChildFile ("render.wav"), big);
    const auto target = writeText (dir.getChildFile ("song.wav"), "old take");

    // A file size limit makes every write past 4 kB fail as a full disk would.
    struct rlimit old {};
    ::getrlimit (RLIMIT_FSIZE, &old);
    // Past RLIMIT_FSIZE the kernel sends SIGXFSZ, whose default action ends the process; ignored,
    // the write returns an error instead, as a full disk would.
    auto* oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    // Starting from a copy of the old limit keeps the hard limit, so only the soft limit is
    // lowered and setrlimit can raise it back.
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);
    const auto result = zvl::writeFileSafely (source, target);
    ::setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_TRUE (result.failed());
    EXPECT_EQ (target.loadFileAsString(), "old take");
    // findFiles counts hidden files too, so any temporary copy left behind would make this 2.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles, "*"), 1) << "the partial copy is removed";
}

TEST (SafeWrite, MissingSourceOrFolderTargetFails)
{
    const auto dir = vesk::test::freshDir ("safe-bad");
    const auto source = writeText (dir.getChildFile ("render.wav"), "x");
    // A source that does not exist must fail.
    EXPECT_TRUE (zvl::writeFileSafely (dir.getChildFile ("absent.wav"), dir.getChildFile ("a.wav")).failed());
    const auto folder = dir.getChildFile ("folder.wav");
    folder.createDirectory();
    // A target that is a folder must fail and must be left as a folder, not replaced by a file.
    EXPECT_TRUE (zvl::writeFileSafely (source, folder).failed());
    EXPECT_TRUE (folder.isDirectory());
    // A target whose parent folders do not exist must fail; the write does not create them.
    EXPECT_TRUE (zvl::writeFileSafely (source, dir.getChildFile ("no/such/folder/a.wav")).failed());
}

TEST (BackgroundExport, ARenderThatCameBackEmptyIsToldAndWritesNothing)
{
    const auto dir = vesk::test::freshDir ("export-empty");
    const auto target = dir.getChildFile ("song.wav");
    juce::Component owner;
    zvl::RenderWorker worker;
    // The render callback hands back an empty juce::File, which stands for a render that produced
    // nothing.
    const auto nothing = [] (const std::atomic<bool>&, juce::String&) { return juce::File(); };
    const auto modalBox = []
    {
        auto* manager = juce::ModalComponentManager::getInstance();
        // Only a single modal component counts, so a second alert shown beside the first would
        // make this null.
        return manager->getNumModalComponents() == 1 ? dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (0)) : nullptr;
    };

    // Nobody says why: the failure is told as any other.
    zvl::writeExportInBackground (worker, owner, target, nothing, false);
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return modalBox() != nullptr; })) << "an empty render is not a quiet success";
    EXPECT_EQ (modalBox()->getName(), "Export Failed");
    vesk::test::closeModalWindows();

    // The owner says why in its own words: that is all the user sees.
    bool explained = false;
    // When the callback shows its own box and returns true, the single modal box is the
    // callback's, so no generic "Export Failed" box is shown beside it.
    zvl::writeExportInBackground (worker, owner, target, nothing, false, [&]
    {
        explained = true;
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "No Audio to Export", "", "OK", &owner);
        return true;
    });
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return explained; }));
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return modalBox() != nullptr; }));
    EXPECT_EQ (modalBox()->getName(), "No Audio to Export");
    vesk::test::closeModalWindows();
    EXPECT_FALSE (target.exists());
    // After both attempts the folder is still empty: no target and no temporary file.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (ExportFolder, MusicFolderElseHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    // The order matters: with no Music folder the start is the home folder, and once the Music
    // folder exists it is used instead.
    music.deleteRecursively();
    EXPECT_EQ (zvl::exportStartFolder(), home);
    ASSERT_TRUE (music.createDirectory());
    EXPECT_EQ (zvl::exportStartFolder(), music);
}

TEST (StaleRenders, OnlyOurOwnOlderThanADayGo)
{
    const auto dir = vesk::test::freshDir ("renders");
    const auto now = juce::Time::getCurrentTime();
    // Two days back is older than the one-day cut, and now is newer, so each file falls clearly on
    // one side of it.
    const auto old = now - juce::RelativeTime::days (2);
    const auto cut = now - juce::RelativeTime::days (1);

    auto make = [&] (const char* name, juce::Time when)
    {
        auto f = writeText (dir.getChildFile (name), "x");
        // The time is set after writing, because writing the file would otherwise stamp it with
        // the current time.
        f.setLastModificationTime (when);
        return f;
    };
    const auto oldWav = make ("VESK-Instrumental-145bpm.wav", old);
    const auto oldMid = make ("VESK-Drums-145bpm.mid", old);
    const auto freshWav = make ("VESK-Instrumental-145bpm2.wav", now);
    const auto foreign = make ("someone-else.wav", old);
    auto sub = dir.getChildFile ("VESK-folder");
    sub.createDirectory();

    // Only the two old files named like this app's renders go: the fresh one, the foreign one and
    // the folder are all left, and the count returned is 2.
    EXPECT_EQ (zvl::removeStaleRenders (dir, cut), 2);
    EXPECT_FALSE (oldWav.exists());
    EXPECT_FALSE (oldMid.exists());
    EXPECT_TRUE (freshWav.exists());
    EXPECT_TRUE (foreign.exists());
    EXPECT_TRUE (sub.isDirectory());
    // A null folder removes nothing and returns 0.
    EXPECT_EQ (zvl::removeStaleRenders (juce::File(), cut), 0);
}
