// Every file VESK saves, saved onto a disk with no room, a few kilobytes or plenty, in sizes below
// and above the framework's 16 KB stream buffer: a save either lands whole or says it failed and
// leaves the old file byte for byte, with no temporary file left beside it. The disk is a real
// small tmpfs where the test may mount one, and the save's write call playing a disk that fills
// part way everywhere.
#include "TestSupport.h"
#include "KilledSave.h"
#include "SmallDisk.h"

#include <app/EarlierRun.h>
#include <app/StandaloneSettings.h>
#include <cloud/VeskSession.h>
#include <engine/InstrumentHost.h>
#include <model/BoundedInput.h>
#include <model/CustomStores.h>
#include <model/SafeSave.h>
#include <model/SaveRecord.h>
#include <model/SettingsFiles.h>
#include <ui/ProjectFile.h>
#include <ui/StateFile.h>
#include <ui/output/ExportFile.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <vector>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk::test;

namespace
{
// The value -1 means no budget at all: writeOntoPlayedDisk then hands every write straight to the
// real call. Any other value is the number of bytes the disk still takes.
constexpr juce::int64 unlimited = -1;
// This is the byte budget of the played disk. The test thread sets it in leave and giveRoomBack,
// and the save's write call spends it. It is atomic so the load and the decrement in
// writeOntoPlayedDisk never see a torn value.
std::atomic<juce::int64> bytesLeft { unlimited };

/** A disk that takes `bytesLeft` more bytes: the write that reaches the end is cut short, and
    the next one is refused as a full disk is. */
ssize_t writeOntoPlayedDisk (int fd, const void* data, size_t size)
{
    // The budget is read once, so the branch taken and the cap on the write both judge the same
    // number.
    const auto left = bytesLeft.load();
    if (left == unlimited)
        return ::write (fd, data, size);
    // With nothing left, the write fails with ENOSPC and writes no byte, as a full disk does. The
    // save then meets the same errno a real disk gives, and saveFailureReason turns it into "the
    // disk is full".
    if (left == 0)
    {
        errno = ENOSPC;
        return -1;
    }
    // The write is cut to what is left. For example, with 4096 left and 9000 asked, ::write takes
    // 4096 and returns 4096, and the budget drops to 0. The save's next write then gets ENOSPC,
    // giving a short write followed by a refusal.
    const auto written = ::write (fd, data, (size_t) std::min<juce::int64> (left, (juce::int64) size));
    // Only a positive count spends budget. A -1 from the real write leaves the budget as it was.
    if (written > 0)
        bytesLeft -= written;
    return written;
}

/** One of the program's writers, saving content of about `size` bytes made of `fill`. */
struct Writer
{
    // The name heads every failure message the test builds for this writer.
    const char* name;
    // This returns the path the writer saves to, so the test can read the old and new bytes there.
    // It is a function because some paths come from program calls rather than from the test disk.
    std::function<juce::File()> file;
    // This writes content of at least `size` characters of `fill`. Saving once with 'n' and once
    // with 'o' gives two files of the same size that still differ byte for byte.
    std::function<juce::Result (int size, juce::juce_wchar fill)> save;
    /** Whether a failure is also put up as the banner (the lists the Build page changes). */
    bool banner = false;
};

// This repeats one character `size` times. For example, size 3 with fill 'n' gives "nnn".
juce::String textOf (int size, juce::juce_wchar fill)
{
    return juce::String::repeatedString (juce::String::charToString (fill), size);
}

/** `count` lines of `width` characters that add up to about `size` bytes. */
juce::StringArray linesOf (int size, juce::juce_wchar fill, int width)
{
    // Each line is counted as `width` + 2 bytes, for its prefix and line end. For example, size
    // 9000 and width 200 give lines i = 0..44, since 44 × 202 = 8888 < 9000 and 45 × 202 = 9090 ≥
    // 9000. That is 45 lines of about 9090 bytes, so the total reaches at least `size`.
    juce::StringArray lines;
    for (int i = 0; i * (width + 2) < size; ++i)
        lines.add ("/" + juce::String (i) + textOf (width, fill));
    return lines;
}

// This builds one Writer for each kind of file the program saves. The project, settings, state
// file and exported WAV go under `disk`, and the other writers use the paths the program picks for
// them. `elsewhere` holds the render the WAV export copies from, so only the copy is written onto
// the disk under test.
std::vector<Writer> writers (const juce::File& disk, const juce::File& elsewhere)
{
    // Lines are 200 characters wide, so the list-based files reach the wanted size in a few dozen
    // lines.
    static constexpr int lineWidth = 200;
    return {
        { "project", [disk] { return disk.getChildFile ("song.vesk"); },
          [disk] (int size, juce::juce_wchar fill)
          {
              // The whole payload rides in the "lyrics" property, so the size of the saved project
              // follows `size`.
              juce::ValueTree tree ("ZarvelSpec");
              tree.setProperty ("lyrics", textOf (size, fill), nullptr);
              return zvl::writeProjectTree (tree, disk.getChildFile ("song.vesk"));
          } },
        { "VESK.settings", [disk] { return disk.getChildFile ("VESK.settings"); },
          [disk] (int size, juce::juce_wchar fill)
          {
              // The payload is stored under "filterState" in the standalone settings.
              zvl::StandaloneSettings settings;
              settings.values.set ("filterState", textOf (size, fill));
              return zvl::writeStandaloneSettings (disk.getChildFile ("VESK.settings"), settings);
          } },
        { "plugins.xml", [] { return zvl::knownPluginsFile(); },
          [] (int size, juce::juce_wchar fill)
          {
              // Each line becomes one plugin description. The "/i" prefix that linesOf puts on
              // every line keeps each name and identifier distinct.
              juce::KnownPluginList list;
              for (const auto& line : linesOf (size, fill, lineWidth))
              {
                  juce::PluginDescription d;
                  d.name = line;
                  d.pluginFormatName = "LV2";
                  d.fileOrIdentifier = "urn:" + line;
                  d.isInstrument = true;
                  list.addType (d);
              }
              return zvl::saveKnownPlugins (list, zvl::knownPluginsFile());
          } },
        { "scan-folders.txt", [] { return zvl::scanFoldersFile(); },
          [] (int size, juce::juce_wchar fill) { return zvl::saveScanFolders (linesOf (size, fill, lineWidth), zvl::scanFoldersFile()); } },
        { "custom_drums.txt", [] { return zvl::customDrumsFile(); },
          [] (int size, juce::juce_wchar fill)
          {
              // Every list of the global drum store is cleared first, so entries from earlier
              // rounds do not grow the file. All the lines then go into list 0.
              auto& store = zvl::customDrumStore();
              for (auto& list : store)
                  list.clear();
              for (const auto& line : linesOf (size, fill, lineWidth))
                  store[0].push_back ({ "kick", line });
              return zvl::saveCustomDrums();
          },
          true },
        { "custom_grooves.txt", [] { return zvl::customGroovesFile(); },
          [] (int size, juce::juce_wchar fill)
          {
              {
                  // The global groove list is replaced under its lock, and the lock is released
                  // before the save runs.
                  const juce::ScopedLock sl (zvl::customGroovesLock());
                  zvl::customGrooves() = linesOf (size, fill, lineWidth);
              }
              return zvl::saveCustomGrooves();
          },
          true },
        { "session.json", [] { return zvl::VeskSession::file(); },
          [] (int size, juce::juce_wchar fill)
          {
              // VeskSession::save answers with a bool, which is mapped to a Result here so this
              // writer fits Writer::save.
              return zvl::VeskSession::save (textOf (size, fill), "maker@studio.example") ? juce::Result::ok()
                                                                                         : juce::Result::fail ("not saved");
          } },
        { "state file", [disk] { return disk.getChildFile ("song.state"); },
          [disk] (int size, juce::juce_wchar fill)
          {
              // The state file's bytes are the UTF-8 of the text.
              const auto bytes = textOf (size, fill).toStdString();
              return zvl::writeStateFile (disk.getChildFile ("song.state"), juce::MemoryBlock (bytes.data(), bytes.size()));
          } },
        { "exported WAV", [disk] { return disk.getChildFile ("mix.wav"); },
          [disk, elsewhere] (int size, juce::juce_wchar fill)
          {
              // The render is written outside the disk under test first. If that fails, the save
              // fails with "no render" before writeFileSafely copies anything.
              const auto rendered = elsewhere.getChildFile ("render.wav");
              const auto bytes = textOf (size, fill).toStdString();
              if (! rendered.replaceWithData (bytes.data(), bytes.size()))
                  return juce::Result::fail ("no render");
              return zvl::writeFileSafely (rendered, disk.getChildFile ("mix.wav"));
          } },
    };
}

// This loads the file's bytes. A file that is not there gives an empty block.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** Temporary files of a save: hidden, with "_temp" in the name. */
juce::StringArray temporariesIn (const juce::File& folder)
{
    // This collects the temporaries a save left behind in `folder`.
    juce::StringArray found;
    // The wildcard matches hidden names containing "_temp", in this folder only, not in
    // subfolders.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, ".*_temp*"))
        found.add (f.getFileName());
    return found;
}

// There are two disks. On the played disk, writeOntoPlayedDisk cuts the save's writes. On tmpfs, a
// real small filesystem is filled by fillDisk.
enum class Disk
{
    played,
    tmpfs
};

// A room is one disk condition for a save, with the name it carries in failure messages.
struct Room
{
    const char* name;
    juce::int64 free; ///< unlimited: as much as the disk has
};

// The fixture runs each case once on the played disk and once on a tmpfs mounted over the settings
// folder.
class SaveOntoFullDisk : public ::testing::TestWithParam<Disk>
{
protected:
    void SetUp() override
    {
        // The settings folder is the disk under test. On tmpfs it is mounted over with a
        // filesystem of diskBytes.
        disk = zvl::settingsFolder();
        if (GetParam() == Disk::tmpfs && ! mountSmallDisk (disk, diskBytes))
            GTEST_SKIP() << "this machine does not let the test mount a tmpfs; the played disk covers it";
        // Only what the saves leave is judged.
        if (GetParam() == Disk::played)
            disk.deleteRecursively();
        // The folder is made again after deletion. On tmpfs the mount point already exists.
        ASSERT_TRUE (disk.createDirectory());
        // The played write call is installed for both disks. With an unlimited budget it only
        // calls ::write, so on tmpfs it cuts nothing; there leave never sets a budget.
        zvl::setSaveCallsForTesting ({ writeOntoPlayedDisk });
        // The custom drum and groove stores are reset, so entries from an earlier test do not
        // reach this one's files.
        zvl::resetCustomStoresForTesting();
        // Taking the pending notice empties it, so later checks of the notice see only this test's
        // failures.
        zvl::takeSetAsideNotice();
    }

    // The default save calls and an unlimited budget are put back. The tmpfs is detached lazily,
    // so a descriptor still open does not block the unmount.
    void TearDown() override
    {
        zvl::setSaveCallsForTesting ({});
        bytesLeft = unlimited;
        if (GetParam() == Disk::tmpfs)
            ::umount2 (disk.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    // This leaves `free` bytes for the next save. On the played disk it sets the budget. On tmpfs
    // it writes a filler until only `free` bytes remain, and with unlimited it fills nothing.
    void leave (juce::int64 free)
    {
        if (GetParam() == Disk::played)
        {
            bytesLeft = free;
        }
        else if (free != unlimited)
        {
            ASSERT_TRUE (fillDisk (filler(), free)) << "the disk has " << bytesFree (disk) << " bytes free";
        }
    }

    // Room comes back on both disks before the checks, so reading the file and listing the folder
    // are not hindered by a full disk.
    void giveRoomBack()
    {
        bytesLeft = unlimited;
        filler().deleteFile();
    }

    juce::File filler() const { return disk.getChildFile ("filler"); }

    // 512 KB holds the largest save of 40000 bytes together with the old file and a temporary
    // beside it.
    static constexpr juce::int64 diskBytes = 512 * 1024;
    juce::File disk;
};
} // namespace

// For every writer, size and room, the test saves 'n' to learn the new bytes and 'o' to set the
// old file. It then saves 'n' again with only that room left.
TEST_P (SaveOntoFullDisk, ASaveLandsWholeOrFailsAndKeepsTheOldFile)
{
    // Below and above the 16 KB a framework stream holds before it writes.
    const int sizes[] { 9000, 40000 };
    // No room refuses the very first write. 4 KB, which is below both sizes, cuts a write part
    // way. Plenty of room lets every save succeed.
    const Room rooms[] { { "no room", 0 }, { "4 KB free", 4096 }, { "plenty of room", unlimited } };
    const auto elsewhere = freshDir ("renders");

    for (const auto& writer : writers (disk, elsewhere))
        for (const auto size : sizes)
            for (const auto& room : rooms)
            {
                const auto where = juce::String (writer.name) + ", " + juce::String (size) + " bytes, " + room.name;
                const auto file = writer.file();

                // This first save records what a successful save of 'n' writes.
                ASSERT_TRUE (writer.save (size, 'n')) << where;
                const auto newBytes = bytesOf (file);
                // This 'o' save is the old file a failing save must leave untouched.
                ASSERT_TRUE (writer.save (size, 'o')) << where;
                const auto oldBytes = bytesOf (file);
                // The old file holds at least `size` bytes, so the payload really crosses or stays
                // below the 16 KB buffer as intended.
                ASSERT_GE (oldBytes.getSize(), (size_t) size) << where;
                // Old and new bytes differ, so comparing the file afterwards proves which of the
                // two is there.
                ASSERT_NE (oldBytes, newBytes) << where;
                // This clears any notice raised by the two saves that prepared the old file.
                zvl::takeSetAsideNotice();

                leave (room.free);
                const auto saved = writer.save (size, 'n');
                giveRoomBack();

                // Only unlimited room is expected to succeed. For example, 4096 free bytes cannot
                // hold a 9000-byte save.
                const bool roomEnough = room.free == unlimited;
                EXPECT_EQ (saved.wasOk(), roomEnough) << where;
                // The file must hold exactly the new bytes or exactly the old ones, never a
                // partial mix.
                EXPECT_TRUE (bytesOf (file) == (roomEnough ? newBytes : oldBytes)) << where << ": the file holds "
                                                                                    << bytesOf (file).getSize() << " bytes";
                // No temporary may stay beside the file, whether the save landed or failed.
                EXPECT_EQ (temporariesIn (file.getParentDirectory()), juce::StringArray()) << where;
                if (! roomEnough)
                {
                    EXPECT_TRUE (saved.getErrorMessage().isNotEmpty()) << where;
                    // The custom drums and grooves writers must also put up a banner naming the
                    // reason.
                    if (writer.banner)
                    {
                        EXPECT_TRUE (zvl::takeSetAsideNotice().contains ("the disk is full")) << where;
                    }
                }
            }
}

// The instances are named PlayedDisk and Tmpfs in test output.
INSTANTIATE_TEST_SUITE_P (Disks, SaveOntoFullDisk, ::testing::Values (Disk::played, Disk::tmpfs),
                          [] (const auto& param) { return param.param == Disk::played ? "PlayedDisk" : "Tmpfs"; });

// Each errno maps to the wording a save's failure reason uses. ENOSPC and EDQUOT both read as a
// full disk.
TEST (SafeSave, ReasonsSayWhatTheDiskSaid)
{
    struct Case
    {
        int error;
        const char* says;
    };
    const Case cases[] { { ENOSPC, "the disk is full" }, { EDQUOT, "the disk is full" },
                         { EIO, "the disk reported an error" }, { EROFS, "the disk is read-only" },
                         { EACCES, "you don't have permission to write there" } };
    for (const auto& c : cases)
        EXPECT_EQ (zvl::saveFailureReason (c.error), c.says) << c.error;
}

namespace
{
// This lock guards `steps`, which the noted calls append to from whatever thread the save runs on.
std::mutex stepsLock;
// This is the log of save calls in the order they ran.
std::vector<std::string> steps;

// fstat tells whether a descriptor is a folder, as in the folder flush after the rename, or a
// file. A failed fstat counts as a file.
std::string kindOf (int fd)
{
    struct stat info {};
    return ::fstat (fd, &info) == 0 && S_ISDIR (info.st_mode) ? "folder" : "file";
}

/** Notes a step; a write in many pieces is one step. */
void note (const std::string& step)
{
    // This lock is taken so appends from several threads do not interleave.
    const std::lock_guard<std::mutex> guard (stepsLock);
    // Repeats of the last step are dropped. For example, write, write, fsync is logged as "write
    // file", "fsync file".
    if (steps.empty() || steps.back() != step)
        steps.push_back (step);
}

// Each noted call logs its step and then forwards to the real call, so the save still lands.
ssize_t notedWrite (int fd, const void* data, size_t size) { note ("write " + kindOf (fd)); return ::write (fd, data, size); }
int notedFsync (int fd) { note ("fsync " + kindOf (fd)); return ::fsync (fd); }
int notedClose (int fd) { note ("close " + kindOf (fd)); return ::close (fd); }
int notedRename (const char* from, const char* to) { note ("rename"); return ::rename (from, to); }

// This reports EIO without syncing anything.
int fsyncFails (int) { errno = EIO; return -1; }
// The descriptor is really closed, so none is leaked, and the call still reports EIO.
int closeFails (int fd)
{
    ::close (fd);
    errno = EIO;
    return -1;
}
// This reports EIO and leaves both names as they were.
int renameFails (const char*, const char*) { errno = EIO; return -1; }

/** The settings folder empty, as a fresh start has it. */
juce::File emptySettingsFolder()
{
    // This empties the settings folder and resets the custom stores, so every writer starts with
    // no file of its own.
    const auto folder = zvl::settingsFolder();
    folder.deleteRecursively();
    folder.createDirectory();
    zvl::resetCustomStoresForTesting();
    return folder;
}
} // namespace

// Every writer must follow the same order: write the temporary, flush it, close it, rename it over
// the target, flush the folder, and close the folder. Only after that is the temporary's remaining
// descriptor closed.
TEST (SafeSave, EveryWriterFlushesTheFileBeforeTheRenameAndTheFolderAfter)
{
    const auto disk = emptySettingsFolder();
    const auto elsewhere = freshDir ("renders-in-order");
    for (const auto& writer : writers (disk, elsewhere))
    {
        {
            const std::lock_guard<std::mutex> guard (stepsLock);
            steps.clear();
        }
        // The slots go write, fsync, close, rename, in the order this noted set fills them.
        zvl::setSaveCallsForTesting ({ notedWrite, notedFsync, notedClose, notedRename });
        const auto saved = writer.save (9000, 'n');
        zvl::setSaveCallsForTesting ({});
        ASSERT_TRUE (saved) << writer.name;

        const std::lock_guard<std::mutex> guard (stepsLock);
        // The temporary's last descriptor, closed only now, held its lock across the rename.
        EXPECT_EQ (steps, (std::vector<std::string> { "write file", "fsync file", "close file", "rename", "fsync folder",
                                                      "close folder", "close file" }))
            << writer.name;
    }
}

TEST (SafeSave, AFailedFlushCloseOrRenameKeepsTheOldFileAndSaysWhy)
{
    const auto disk = emptySettingsFolder();
    const auto elsewhere = freshDir ("renders-failing");
    struct Step
    {
        const char* name;
        zvl::SaveCalls calls;
    };
    // Each case fails one step. A nullptr slot leaves that step to the normal call, as the
    // successful saves with such slots show.
    const Step failing[] { { "fsync", { nullptr, fsyncFails } },
                           { "close", { nullptr, nullptr, closeFails } },
                           { "rename", { nullptr, nullptr, nullptr, renameFails } } };
    for (const auto& writer : writers (disk, elsewhere))
        for (const auto& step : failing)
        {
            const auto where = juce::String (writer.name) + ", " + step.name + " fails";
            const auto file = writer.file();
            ASSERT_TRUE (writer.save (9000, 'o')) << where;
            const auto oldBytes = bytesOf (file);
            zvl::takeSetAsideNotice();

            zvl::setSaveCallsForTesting (step.calls);
            const auto saved = writer.save (9000, 'n');
            zvl::setSaveCallsForTesting ({});

            // A failure at any of the three steps must fail the save, keep the old bytes and leave
            // no temporary.
            EXPECT_FALSE (saved) << where;
            EXPECT_TRUE (bytesOf (file) == oldBytes) << where;
            EXPECT_EQ (temporariesIn (file.getParentDirectory()), juce::StringArray()) << where;
            if (writer.banner)
            {
                // EIO is the errno of every failing step here, so the banner reads as a disk
                // error.
                EXPECT_TRUE (zvl::takeSetAsideNotice().contains ("the disk reported an error")) << where;
            }
        }
}

TEST (SafeSave, AFolderInTheWayOrNoFolderFailsAndLeavesNothing)
{
    // In the first case x.txt is made a folder by creating x.txt/inside. In the second case the
    // parent folder "none" does not exist.
    const auto dir = freshDir ("safe-save-blocked");
    const auto target = dir.getChildFile ("x.txt");
    ASSERT_TRUE (target.getChildFile ("inside").create());
    const char text[] = "new";
    // Three bytes of "new" are asked for, and the reason must name the folder that has the
    // target's name.
    EXPECT_EQ (zvl::saveFileContent (target, text, 3).getErrorMessage(), "a folder has that name");
    EXPECT_EQ (zvl::saveFileContent (dir.getChildFile ("none/x.txt"), text, 3).getErrorMessage(), "the folder doesn't exist");
    // Neither refused save may leave a temporary in the folder.
    EXPECT_EQ (temporariesIn (dir), juce::StringArray());
}

// A file with mode 0640 must keep 0640 after it is replaced.
TEST (SafeSave, AReplacedFileKeepsItsPermissionsAndTheSessionIsTheOwnersAlone)
{
    const auto dir = freshDir ("safe-save-modes");
    const auto shared = dir.getChildFile ("shared.txt");
    ASSERT_TRUE (shared.replaceWithText ("old"));
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0640), 0);
    ASSERT_TRUE (zvl::saveFileContent (shared, "new", 3));
    struct stat info {};
    ASSERT_EQ (::stat (shared.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0640u);

    // The session file must end with mode 0600 whatever its folder's default is.
    ASSERT_TRUE (zvl::VeskSession::save ("token", "maker@studio.example"));
    ASSERT_EQ (::stat (zvl::VeskSession::file().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
}

TEST (EarlierRun, SettingsNotSavedAtQuitAreToldAtTheNextStartWithTheReasonEvenWithNoBlockFree)
{
    // This clears any notice left over from earlier tests.
    zvl::takeSetAsideNotice();
    zvl::StandaloneSettings values;
    values.values.set ("windowX", "100");
    // The 9000 A's make the settings larger than any room a full disk gives.
    values.values.set ("filterState", juce::String::repeatedString ("A", 9000));

    struct Case
    {
        const char* name;
        Disk disk;
    };
    // The mark carries its reason in its name: a disk without one free block still takes a file
    // with no content.
    const Case cases[] { { "a played disk with no room", Disk::played }, { "a tmpfs without one free block", Disk::tmpfs } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own folder, so a mount made for one case does not touch the other.
        const auto folder = freshDir (juce::String ("earlier-run-") + (c.disk == Disk::tmpfs ? "tmpfs" : "played"));
        if (c.disk == Disk::tmpfs && ! mountSmallDisk (folder, 64 * 1024))
        {
            std::printf ("[ skipped ] %s: this machine does not let the test mount a tmpfs\n", c.name);
            continue;
        }
        const auto settings = folder.getChildFile ("VESK.settings");
        ASSERT_TRUE (settings.replaceWithText ("<PROPERTIES/>"));
        if (c.disk == Disk::tmpfs)
        {
            // Filling to zero leaves no free block. The settings file was written before the fill,
            // so it stays as it was.
            ASSERT_TRUE (fillDisk (folder.getChildFile ("filler"), 0)) << bytesFree (folder) << " bytes free";
        }
        zvl::setSaveCallsForTesting ({ writeOntoPlayedDisk });
        // On the played disk a budget of 0 refuses the first write. On tmpfs the budget stays
        // unlimited, because the real disk is already full.
        bytesLeft = c.disk == Disk::played ? 0 : unlimited;

        const auto saved = zvl::writeStandaloneSettings (settings, values);
        ASSERT_FALSE (saved);
        // This records a mark for the next start and puts up no notice now.
        zvl::reportSettingsNotSaved (settings, saved.getErrorMessage());
        bytesLeft = unlimited;
        zvl::setSaveCallsForTesting ({});

        // The failed save must leave the earlier settings text as it was.
        EXPECT_EQ (settings.loadFileAsString(), "<PROPERTIES/>");
        EXPECT_EQ (zvl::takeSetAsideNotice(), "") << "told at the next start, not now";

        // The next start reads the mark and queues its notice with the reason.
        zvl::tidyAfterEarlierRun (settings);
        const auto notice = zvl::takeSetAsideNotice();
        EXPECT_EQ (notice, "VESK couldn't save its settings when it last closed (the disk is full), so it started with the "
                           "settings saved before.");

        // The mark is gone after the first tidy, so a second start tells nothing.
        zvl::tidyAfterEarlierRun (settings);
        EXPECT_EQ (zvl::takeSetAsideNotice(), "") << "told once";
        auto expected = juce::StringArray ("VESK.settings");
        if (c.disk == Disk::tmpfs)
            expected.add ("filler");
        // Only the settings file, plus the filler on tmpfs, stays in the folder.
        EXPECT_EQ (namesIn (folder), expected) << "the mark went with its notice";
        if (c.disk == Disk::tmpfs)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }
}

TEST (EarlierRun, AReasonOfAnyLengthOrCharactersComesBackAsItWasOrCutToWhatANameHolds)
{
    // The settings path sits in a fresh folder, so its marks are the only ones there.
    const auto settings = freshDir ("earlier-run-reasons").getChildFile ("VESK.settings");
    // The long reason is 100 repeats of "no room/", which is 800 characters.
    const auto longReason = juce::String::repeatedString ("no room/", 100);
    struct Case
    {
        juce::String reason;
        juce::String toldAs;
    };
    // The reasons carry percent signs, spaces, non-ASCII letters and an empty string, and each
    // must come back as it was given.
    const Case cases[] { { "input/output error: 100% of 50 % + more", "input/output error: 100% of 50 % + more" },
                         { juce::String::fromUTF8 ("d\xc3\xa9j\xc3\xa0 plein"), juce::String::fromUTF8 ("d\xc3\xa9j\xc3\xa0 plein") },
                         { "", "" } };
    for (const auto& c : cases)
    {
        zvl::reportSettingsNotSaved (settings, c.reason);
        zvl::tidyAfterEarlierRun (settings);
        EXPECT_EQ (zvl::takeSetAsideNotice(), zvl::settingsNotSavedNotice (c.toldAs)) << c.reason;
    }

    // Two reports arrive before one start. Only the last one's reason may be told.
    zvl::reportSettingsNotSaved (settings, "an earlier reason");
    zvl::reportSettingsNotSaved (settings, longReason);
    zvl::tidyAfterEarlierRun (settings);
    const auto notice = zvl::takeSetAsideNotice();
    // Only the start of the long reason is checked, since what comes back may be cut to what a
    // name holds.
    EXPECT_TRUE (notice.startsWith ("VESK couldn't save its settings when it last closed (no room/no room/")) << notice;
    EXPECT_FALSE (notice.contains ("an earlier reason")) << "the last quit's reason alone";
    // After the tidy, no mark remains in the folder.
    EXPECT_EQ (namesIn (settings.getParentDirectory()), juce::StringArray()) << "every mark goes";
}

namespace
{
// Each NextWrite is one event after which the temporaries of killed saves must be gone.
struct NextWrite
{
    const char* name;
    /** Saves killed part way before it, one file each. */
    std::vector<juce::File> killed;
    /** A save another VESK is making at this moment. */
    juce::File busy;
    // This is the event itself: a save into the folder, or a start.
    std::function<juce::Result()> write;
};

/** Files a user may have that look like a save's temporaries by their names alone, VESK's own
    of earlier versions among them: none is on the record, and none is VESK's to remove. */
std::vector<juce::File> lookAlikesIn (const juce::File& folder)
{
    // These names look like a save's temporaries. Only the record can say a file is one, and none
    // of these is on it.
    return { folder.getChildFile (".ideas_temp987654321.vesk"), folder.getChildFile (".mix_temp202612151030.wav"),
             folder.getChildFile (".Song_temp0123456789abcdef.vesk"), folder.getChildFile (".Take_temp1a2b3c4d.mid"),
             folder.getChildFile (".preset_tempfedcba9876543210.state"), folder.getChildFile ("Song_temp0123456789abcdef.vesk") };
}
} // namespace

TEST (LeftOverSaves, TemporariesOfKilledSavesGoWhenVeskNextWritesThereOrStartsButNotOneBeingWritten)
{
    // Separate folders for projects, exports and states keep each case's leftovers apart.
    const auto projects = freshDir ("projects");
    const auto exports = freshDir ("exports");
    const auto states = freshDir ("states");
    // The documents and music folders are used by the start-up case as places earlier saves were
    // made.
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    ASSERT_TRUE (documents.createDirectory() && music.createDirectory());
    const auto render = freshDir ("render").getChildFile ("render.wav");
    ASSERT_TRUE (render.replaceWithText ("RIFF and the rest"));
    const auto settings = freshDir ("settings-at-start").getChildFile ("VESK.settings");
    const juce::MemoryBlock state ("a state", 7);
    ASSERT_TRUE (zvl::settingsFolder().createDirectory());

    // The state case kills two saves of one target, so two temporaries share a base name.
    const NextWrite cases[] {
        { "the next project save in the folder", { projects.getChildFile ("Song.vesk") }, projects.getChildFile ("Busy.vesk"),
          [&] { return zvl::writeProjectTree (juce::ValueTree ("ZarvelSpec"), projects.getChildFile ("Other.vesk")); } },
        { "the next export to the folder", { exports.getChildFile ("VESK-Bass-145bpm-Fphr.wav"), exports.getChildFile ("Bass notes.mid") },
          exports.getChildFile ("Busy.wav"), [&] { return zvl::writeFileSafely (render, exports.getChildFile ("Mix.wav")); } },
        { "the next state save in the folder", { states.getChildFile ("preset.state"), states.getChildFile ("preset.state") },
          states.getChildFile ("Busy.state"), [&] { return zvl::writeStateFile (states.getChildFile ("preset.state"), state); } },
        { "the next start, wherever they were saving",
          { documents.getChildFile ("Song.vesk"), music.getChildFile ("Mix.wav"), states.getChildFile ("preset.state"),
            zvl::settingsFolder().getChildFile ("plugins.xml") },
          music.getChildFile ("Busy.mid"),
          [&]
          {
              // A start tidies from the settings path, which sits in its own fresh folder.
              zvl::tidyAfterEarlierRun (settings);
              return juce::Result::ok();
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<juce::File> left;
        for (const auto& target : c.killed)
        {
            // Each killed save leaves its temporary, which is collected to check later.
            left.push_back (leftByAKilledSave (target));
            ASSERT_TRUE (left.back().existsAsFile()) << "the killed save of " << target.getFileName() << " left its temporary";
        }

        const auto folder = c.busy.getParentDirectory();
        const auto others = lookAlikesIn (folder);
        for (const auto& f : others)
            ASSERT_TRUE (f.replaceWithText ("the user's own"));

        // This save is opened and written but not finished, as another VESK in the middle of a
        // save would be. Its temporary must survive the tidy.
        zvl::SafeSave busy (c.busy);
        ASSERT_TRUE (busy.write ("being written", 13));

        // The event must succeed and remove every killed save's temporary while leaving the
        // look-alikes as they were.
        EXPECT_TRUE (c.write());
        for (const auto& f : left)
            EXPECT_FALSE (f.exists()) << f.getFileName();
        for (const auto& f : others)
            EXPECT_EQ (f.loadFileAsString(), "the user's own") << f.getFileName();
        // The save still in progress finishes afterwards, and its content lands in its target.
        EXPECT_TRUE (busy.finish()) << "the save another VESK was making lands";
        EXPECT_EQ (c.busy.loadFileAsString(), "being written");
        for (const auto& f : others)
            f.deleteFile();
    }
    // Once every case is done, the record of saves is empty and removed.
    EXPECT_FALSE (zvl::saveRecordFile().exists()) << "nothing left on the record";
}

TEST (EarlierRun, OnlyTemporariesOnTheRecordGoAtTheNextStartWhateverTheirNames)
{
    // The settings live at the user's own path here, outside the settings folder.
    const auto settings = juce::File ("~/.config/VESK.settings");
    ASSERT_TRUE (settings.replaceWithText ("<PROPERTIES/>"));
    const auto folder = emptySettingsFolder();

    std::vector<juce::File> left;
    // Killed saves of four files in two folders are all put on the record.
    for (const auto& target : { settings, zvl::knownPluginsFile(), zvl::customGroovesFile(), zvl::VeskSession::file() })
        left.push_back (leftByAKilledSave (target));

    // Names the clean-up of earlier versions went by, and names near them: nothing says they are ours.
    const juce::File kept[] { settings.getSiblingFile (".VESK_temp1a2b3c4d.settings"),
                              folder.getChildFile (".plugins_temp0123456789abcdef.xml"),
                              folder.getChildFile (".custom_grooves_tempdeadbeef.txt"), folder.getChildFile (".session_temp77.json"),
                              folder.getChildFile (".session.json.tmp"), settings.getSiblingFile (".other_temp1.settings"),
                              settings.getSiblingFile ("VESK.settings.damaged"), folder.getChildFile (".plugins_temp.txt") };
    for (const auto& f : kept)
        ASSERT_TRUE (f.replaceWithText ("keep"));

    // This save of the drums file is still being written when the start comes, so its temporary
    // must stay.
    zvl::SafeSave busy (zvl::customDrumsFile());
    ASSERT_TRUE (busy.write ("being written", 13));

    zvl::tidyAfterEarlierRun (settings);

    for (const auto& f : left)
    {
        // A default File would mean the helper found no temporary to return.
        EXPECT_TRUE (f != juce::File()) << "a killed save left its temporary";
        EXPECT_FALSE (f.exists()) << f.getFileName();
    }
    for (const auto& f : kept)
        EXPECT_TRUE (f.existsAsFile()) << f.getFileName();
    EXPECT_TRUE (busy.finish());
    EXPECT_EQ (zvl::customDrumsFile().loadFileAsString(), "being written");
    EXPECT_EQ (settings.loadFileAsString(), "<PROPERTIES/>");
    for (const auto& f : kept)
        f.deleteFile();
}

TEST (LeftOverSaves, ARecordedNameTheUserHasSinceFilledIsTheirsAndStays)
{
    // This folder holds the project whose temporary's name the user takes over.
    const auto folder = freshDir ("since-filled");
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& temporary, const juce::File& elsewhere)> fill;
    };
    const Case cases[] {
        { "a file of their own under the name", [] (const juce::File& t, const juce::File&) { t.replaceWithText ("mine now"); } },
        { "a link of their own under the name",
          [] (const juce::File& t, const juce::File& elsewhere) { elsewhere.createSymbolicLink (t, true); } },
    };
    // The link case points at this file, which must still read "theirs" afterwards.
    const auto elsewhere = freshDir ("since-filled-elsewhere").getChildFile ("theirs.txt");
    ASSERT_TRUE (elsewhere.replaceWithText ("theirs"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The killed save's temporary is put on the record, then deleted, so its name is free for
        // the user to fill.
        const auto temporary = leftByAKilledSave (folder.getChildFile ("Song.vesk"));
        ASSERT_TRUE (temporary.existsAsFile());
        ASSERT_TRUE (temporary.deleteFile());
        c.fill (temporary, elsewhere);

        // The start tidies from a settings path of its own.
        zvl::tidyAfterEarlierRun (freshDir ("since-filled-settings").getChildFile ("VESK.settings"));
        EXPECT_TRUE (temporary.exists() || temporary.isSymbolicLink());
        // Read through the link, the target gives "theirs". A plain file gives "mine now".
        EXPECT_EQ (temporary.loadFileAsString(), temporary.isSymbolicLink() ? "theirs" : "mine now");
        // The record entry is dropped even though the file it named stays.
        EXPECT_FALSE (zvl::saveRecordFile().exists()) << "its entry went, the file stayed";
        ::unlink (temporary.getFullPathName().toRawUTF8());
    }
    EXPECT_EQ (elsewhere.loadFileAsString(), "theirs");
}

TEST (LeftOverSaves, ARecordThatCannotBeReadWholeRemovesNothing)
{
    const auto folder = freshDir ("record-unread");
    const auto settings = freshDir ("record-unread-settings").getChildFile ("VESK.settings");
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File& record)> spoil;
    };
    const Case cases[] {
        { "larger than any record",
          [] (const juce::File& record)
          {
              // Lines of 1001 bytes are written until the record is past maxSaveRecordBytes.
              const auto line = juce::String::repeatedString ("x", 1000) + "\n";
              juce::FileOutputStream out (record);
              while (out.openedOk() && out.getPosition() <= zvl::maxSaveRecordBytes)
                  out << line;
              return out.openedOk();
          } },
        { "not text", [] (const juce::File& record) { return record.appendData ("\xff\xfe\n", 3); } },
        { "a FIFO in its place",
          [] (const juce::File& record)
          {
              // A FIFO in the record's place would block a plain read, and the record must still
              // not be acted on.
              return record.deleteFile() && ::mkfifo (record.getFullPathName().toRawUTF8(), 0600) == 0;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto temporary = leftByAKilledSave (folder.getChildFile ("Song.vesk"));
        ASSERT_TRUE (temporary.existsAsFile());
        const auto record = zvl::saveRecordFile();
        ASSERT_TRUE (record.existsAsFile());
        ASSERT_TRUE (c.spoil (record));

        // Neither a start nor a later save in the same folder may remove the temporary on the word
        // of that record.
        zvl::tidyAfterEarlierRun (settings);
        EXPECT_TRUE (zvl::writeProjectTree (juce::ValueTree ("ZarvelSpec"), folder.getChildFile ("Other.vesk")));
        EXPECT_TRUE (temporary.existsAsFile()) << "removed on the word of a record that was not read";

        ::unlink (record.getFullPathName().toRawUTF8());
        temporary.deleteFile();
    }
}

namespace
{
// This counts how many renames the save made.
std::atomic<int> renamesSeen { 0 };
// This counts how many renames found the temporary still locked by the save.
std::atomic<int> renamesWhileLocked { 0 };

/** A second VESK's clean-up at the moment of the rename: tries the temporary's lock from a
    descriptor of its own. */
int renameWatchingTheLock (const char* from, const char* to)
{
    // Counted so the test can check the save renamed exactly once.
    ++renamesSeen;
    // A fresh open gives a separate open file description, so flock on it conflicts with a lock
    // the save holds.
    const int fd = ::open (from, O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
    {
        // A non-blocking exclusive lock fails with EWOULDBLOCK only while another description
        // holds a lock.
        if (::flock (fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            ++renamesWhileLocked;
        ::close (fd);
    }
    // The real rename runs afterwards, so the save still lands.
    return ::rename (from, to);
}
} // namespace

TEST (SafeSave, TheTemporaryStaysLockedUntilItsRenameIsDone)
{
    const auto disk = emptySettingsFolder();
    const auto elsewhere = freshDir ("renders-locked");
    for (const auto& writer : writers (disk, elsewhere))
    {
        renamesSeen = 0;
        renamesWhileLocked = 0;
        // Only the rename is watched. The other steps run normally.
        zvl::setSaveCallsForTesting ({ nullptr, nullptr, nullptr, renameWatchingTheLock });
        const auto saved = writer.save (9000, 'l');
        zvl::setSaveCallsForTesting ({});
        ASSERT_TRUE (saved) << writer.name;
        EXPECT_EQ (renamesSeen.load(), 1) << writer.name;
        // The lock must still be held at the rename, or another VESK's clean-up could remove the
        // temporary first.
        EXPECT_EQ (renamesWhileLocked.load(), 1) << writer.name << ": another VESK could have taken the finished save";
    }
}

namespace
{
/** Makes a read-only folder of `folder`, holding `file`; false when this machine does not let the
    test. */
bool readOnlyFolderWith (const juce::File& folder, const juce::File& file)
{
    // A small tmpfs is mounted and "old" is written into it while it is still writable.
    if (! mountSmallDisk (folder, 64 * 1024) || ! file.replaceWithText ("old"))
        return false;
    // The tmpfs is then remounted read-only. Failing to remount also counts as the machine not
    // allowing the test.
    return ::mount (nullptr, folder.getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}
} // namespace

TEST (SafeSave, ASaveThroughALinkWritesTheFileItLeadsToAndKeepsTheLink)
{
    const auto disk = emptySettingsFolder();
    const auto elsewhere = freshDir ("renders-linked");
    const auto synced = freshDir ("synced");
    for (const auto& writer : writers (disk, elsewhere))
    {
        const auto link = writer.file();
        // A chain: the user's link to a folder's link to the file, the second one relative.
        const auto real = synced.getChildFile (juce::String ("real-") + writer.name);
        const auto middle = synced.getChildFile (juce::String ("middle-") + writer.name);
        // Writing "old" first makes the size check after the save prove the new content arrived.
        ASSERT_TRUE (real.replaceWithText ("old"));
        // Any file the writer saved before is removed, so its name can become a link.
        link.deleteFile();
        // The middle link holds only the real file's name, so it resolves within its own folder.
        ASSERT_EQ (::symlink (real.getFileName().toRawUTF8(), middle.getFullPathName().toRawUTF8()), 0);
        // The user's link sits at the writer's path and points to the middle link.
        ASSERT_TRUE (middle.createSymbolicLink (link, true));

        ASSERT_TRUE (writer.save (9000, 'n')) << writer.name;
        // Both links must still be links after the save. The save writes through them and does not
        // replace them.
        EXPECT_TRUE (link.isSymbolicLink() && middle.isSymbolicLink()) << writer.name;
        EXPECT_EQ (link.getLinkedTarget(), middle) << writer.name;
        EXPECT_GE (real.getSize(), 9000) << writer.name << ": the file the links lead to took the save";
        // Neither the link's folder nor the target's folder may keep a temporary.
        EXPECT_EQ (temporariesIn (disk), juce::StringArray()) << writer.name;
        EXPECT_EQ (temporariesIn (synced), juce::StringArray()) << writer.name;
        link.deleteFile();
        middle.deleteFile();
    }
    // Saves through links must also leave nothing on the record.
    EXPECT_FALSE (zvl::saveRecordFile().exists());
}

TEST (SafeSave, ALinkThatLeadsNowhereOrIntoAFolderThatCannotBeWrittenIsNotSavedAndSaysWhy)
{
    const auto folder = freshDir ("links-refused");
    const auto readOnly = freshDir ("links-read-only");
    struct Case
    {
        const char* name;
        juce::String leadsTo;
        juce::String says;
    };
    // This target's folder "gone" does not exist, so the link leads nowhere.
    const auto nowhere = folder.getChildFile ("gone/song.vesk");
    std::vector<Case> cases { { "a link to nothing", nowhere.getFullPathName(),
                                "it is a link to \"" + nowhere.getFullPathName() + "\", which is not there" },
                              { "a link to itself", folder.getChildFile ("loop.vesk").getFullPathName(),
                                "it is a link that leads round in a loop" } };
    // The read-only case is added only when the mount succeeds.
    if (readOnlyFolderWith (readOnly, readOnly.getChildFile ("song.vesk")))
        cases.push_back ({ "a link into a read-only folder", readOnly.getChildFile ("song.vesk").getFullPathName(),
                           "the disk is read-only" });
    else
        std::printf ("[ skipped ] a link into a read-only folder: this machine does not let the test mount one\n");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The loop case's link is named loop.vesk and points to itself. The other cases use
        // song.vesk.
        const auto link = c.leadsTo.endsWith ("loop.vesk") ? folder.getChildFile ("loop.vesk") : folder.getChildFile ("song.vesk");
        ASSERT_EQ (::symlink (c.leadsTo.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        // A project save through the link must fail with the wording of its case.
        const auto saved = zvl::writeProjectTree (juce::ValueTree ("ZarvelSpec"), link);
        EXPECT_EQ (saved.getErrorMessage(), c.says);
        // The user-facing text quotes the link's path, the reason, and that the old project is
        // kept.
        EXPECT_EQ (zvl::projectNotSavedText (link, saved.getErrorMessage(), true),
                   "VESK couldn't save \"" + link.getFullPathName() + "\": " + c.says + ". The project already there is unchanged.");
        EXPECT_TRUE (link.isSymbolicLink());
        // Only the link is left in the folder, with no temporary beside it.
        EXPECT_EQ (namesIn (folder), juce::StringArray (link.getFileName())) << "nothing made beside the link";
        link.deleteFile();
    }
    // There are three cases only when the read-only mount succeeded. Then its file still reads
    // "old" and the mount is detached.
    if (cases.size() == 3)
    {
        EXPECT_EQ (readOnly.getChildFile ("song.vesk").loadFileAsString(), "old");
        ::umount2 (readOnly.getFullPathName().toRawUTF8(), MNT_DETACH);
    }
}
