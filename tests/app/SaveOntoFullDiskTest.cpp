// Every file VESK saves, saved onto a disk with no room, a few kilobytes or plenty, in sizes below
// and above the framework's 16 KB stream buffer: a save either lands whole or says it failed and
// leaves the old file byte for byte, with no temporary file left beside it. The disk is a real
// small tmpfs where the test may mount one, and the save's write call playing a disk that fills
// part way everywhere.
#include "TestSupport.h"
#include "SmallDisk.h"

#include <app/EarlierRun.h>
#include <app/StandaloneSettings.h>
#include <cloud/VeskSession.h>
#include <engine/InstrumentHost.h>
#include <model/BoundedInput.h>
#include <model/CustomStores.h>
#include <model/SafeSave.h>
#include <model/SettingsFiles.h>
#include <ui/ProjectFile.h>
#include <ui/output/ExportFile.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <vector>
#include <csignal>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vesk::test;

namespace
{
constexpr juce::int64 unlimited = -1;
std::atomic<juce::int64> bytesLeft { unlimited };

/** A disk that takes `bytesLeft` more bytes: the write that reaches the end is cut short, and
    the next one is refused as a full disk is. */
ssize_t writeOntoPlayedDisk (int fd, const void* data, size_t size)
{
    const auto left = bytesLeft.load();
    if (left == unlimited)
        return ::write (fd, data, size);
    if (left == 0)
    {
        errno = ENOSPC;
        return -1;
    }
    const auto written = ::write (fd, data, (size_t) std::min<juce::int64> (left, (juce::int64) size));
    if (written > 0)
        bytesLeft -= written;
    return written;
}

/** One of the program's writers, saving content of about `size` bytes made of `fill`. */
struct Writer
{
    const char* name;
    std::function<juce::File()> file;
    std::function<juce::Result (int size, juce::juce_wchar fill)> save;
    /** Whether a failure is also put up as the banner (the lists the Build page changes). */
    bool banner = false;
};

juce::String textOf (int size, juce::juce_wchar fill)
{
    return juce::String::repeatedString (juce::String::charToString (fill), size);
}

/** `count` lines of `width` characters that add up to about `size` bytes. */
juce::StringArray linesOf (int size, juce::juce_wchar fill, int width)
{
    juce::StringArray lines;
    for (int i = 0; i * (width + 2) < size; ++i)
        lines.add ("/" + juce::String (i) + textOf (width, fill));
    return lines;
}

std::vector<Writer> writers (const juce::File& disk, const juce::File& elsewhere)
{
    static constexpr int lineWidth = 200;
    return {
        { "project", [disk] { return disk.getChildFile ("song.vesk"); },
          [disk] (int size, juce::juce_wchar fill)
          {
              juce::ValueTree tree ("ZarvelSpec");
              tree.setProperty ("lyrics", textOf (size, fill), nullptr);
              return zvl::writeProjectTree (tree, disk.getChildFile ("song.vesk"));
          } },
        { "VESK.settings", [disk] { return disk.getChildFile ("VESK.settings"); },
          [disk] (int size, juce::juce_wchar fill)
          {
              zvl::StandaloneSettings settings;
              settings.values.set ("filterState", textOf (size, fill));
              return zvl::writeStandaloneSettings (disk.getChildFile ("VESK.settings"), settings);
          } },
        { "plugins.xml", [] { return zvl::knownPluginsFile(); },
          [] (int size, juce::juce_wchar fill)
          {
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
                  const juce::ScopedLock sl (zvl::customGroovesLock());
                  zvl::customGrooves() = linesOf (size, fill, lineWidth);
              }
              return zvl::saveCustomGrooves();
          },
          true },
        { "session.json", [] { return zvl::VeskSession::file(); },
          [] (int size, juce::juce_wchar fill)
          {
              return zvl::VeskSession::save (textOf (size, fill), "maker@studio.example") ? juce::Result::ok()
                                                                                         : juce::Result::fail ("not saved");
          } },
        { "exported WAV", [disk] { return disk.getChildFile ("mix.wav"); },
          [disk, elsewhere] (int size, juce::juce_wchar fill)
          {
              const auto rendered = elsewhere.getChildFile ("render.wav");
              const auto bytes = textOf (size, fill).toStdString();
              if (! rendered.replaceWithData (bytes.data(), bytes.size()))
                  return juce::Result::fail ("no render");
              return zvl::writeFileSafely (rendered, disk.getChildFile ("mix.wav"));
          } },
    };
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** Temporary files of a save: hidden, with "_temp" in the name. */
juce::StringArray temporariesIn (const juce::File& folder)
{
    juce::StringArray found;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, ".*_temp*"))
        found.add (f.getFileName());
    return found;
}

enum class Disk
{
    played,
    tmpfs
};

struct Room
{
    const char* name;
    juce::int64 free; ///< unlimited: as much as the disk has
};

class SaveOntoFullDisk : public ::testing::TestWithParam<Disk>
{
protected:
    void SetUp() override
    {
        disk = zvl::settingsFolder();
        if (GetParam() == Disk::tmpfs && ! mountSmallDisk (disk, diskBytes))
            GTEST_SKIP() << "this machine does not let the test mount a tmpfs; the played disk covers it";
        // Only what the saves leave is judged.
        if (GetParam() == Disk::played)
            disk.deleteRecursively();
        ASSERT_TRUE (disk.createDirectory());
        zvl::setSaveCallsForTesting ({ writeOntoPlayedDisk });
        zvl::resetCustomStoresForTesting();
        zvl::takeSetAsideNotice();
    }

    void TearDown() override
    {
        zvl::setSaveCallsForTesting ({});
        bytesLeft = unlimited;
        if (GetParam() == Disk::tmpfs)
            ::umount2 (disk.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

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

    void giveRoomBack()
    {
        bytesLeft = unlimited;
        filler().deleteFile();
    }

    juce::File filler() const { return disk.getChildFile ("filler"); }

    static constexpr juce::int64 diskBytes = 512 * 1024;
    juce::File disk;
};
} // namespace

TEST_P (SaveOntoFullDisk, ASaveLandsWholeOrFailsAndKeepsTheOldFile)
{
    // Below and above the 16 KB a framework stream holds before it writes.
    const int sizes[] { 9000, 40000 };
    const Room rooms[] { { "no room", 0 }, { "4 KB free", 4096 }, { "plenty of room", unlimited } };
    const auto elsewhere = freshDir ("renders");

    for (const auto& writer : writers (disk, elsewhere))
        for (const auto size : sizes)
            for (const auto& room : rooms)
            {
                const auto where = juce::String (writer.name) + ", " + juce::String (size) + " bytes, " + room.name;
                const auto file = writer.file();

                ASSERT_TRUE (writer.save (size, 'n')) << where;
                const auto newBytes = bytesOf (file);
                ASSERT_TRUE (writer.save (size, 'o')) << where;
                const auto oldBytes = bytesOf (file);
                ASSERT_GE (oldBytes.getSize(), (size_t) size) << where;
                ASSERT_NE (oldBytes, newBytes) << where;
                zvl::takeSetAsideNotice();

                leave (room.free);
                const auto saved = writer.save (size, 'n');
                giveRoomBack();

                const bool roomEnough = room.free == unlimited;
                EXPECT_EQ (saved.wasOk(), roomEnough) << where;
                EXPECT_TRUE (bytesOf (file) == (roomEnough ? newBytes : oldBytes)) << where << ": the file holds "
                                                                                    << bytesOf (file).getSize() << " bytes";
                EXPECT_EQ (temporariesIn (file.getParentDirectory()), juce::StringArray()) << where;
                if (! roomEnough)
                {
                    EXPECT_TRUE (saved.getErrorMessage().isNotEmpty()) << where;
                    if (writer.banner)
                    {
                        EXPECT_TRUE (zvl::takeSetAsideNotice().contains ("the disk is full")) << where;
                    }
                }
            }
}

INSTANTIATE_TEST_SUITE_P (Disks, SaveOntoFullDisk, ::testing::Values (Disk::played, Disk::tmpfs),
                          [] (const auto& param) { return param.param == Disk::played ? "PlayedDisk" : "Tmpfs"; });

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
std::mutex stepsLock;
std::vector<std::string> steps;

std::string kindOf (int fd)
{
    struct stat info {};
    return ::fstat (fd, &info) == 0 && S_ISDIR (info.st_mode) ? "folder" : "file";
}

/** Notes a step; a write in many pieces is one step. */
void note (const std::string& step)
{
    const std::lock_guard<std::mutex> guard (stepsLock);
    if (steps.empty() || steps.back() != step)
        steps.push_back (step);
}

ssize_t notedWrite (int fd, const void* data, size_t size) { note ("write " + kindOf (fd)); return ::write (fd, data, size); }
int notedFsync (int fd) { note ("fsync " + kindOf (fd)); return ::fsync (fd); }
int notedClose (int fd) { note ("close " + kindOf (fd)); return ::close (fd); }
int notedRename (const char* from, const char* to) { note ("rename"); return ::rename (from, to); }

int fsyncFails (int) { errno = EIO; return -1; }
int closeFails (int fd)
{
    ::close (fd);
    errno = EIO;
    return -1;
}
int renameFails (const char*, const char*) { errno = EIO; return -1; }

/** The settings folder empty, as a fresh start has it. */
juce::File emptySettingsFolder()
{
    const auto folder = zvl::settingsFolder();
    folder.deleteRecursively();
    folder.createDirectory();
    zvl::resetCustomStoresForTesting();
    return folder;
}
} // namespace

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
        zvl::setSaveCallsForTesting ({ notedWrite, notedFsync, notedClose, notedRename });
        const auto saved = writer.save (9000, 'n');
        zvl::setSaveCallsForTesting ({});
        ASSERT_TRUE (saved) << writer.name;

        const std::lock_guard<std::mutex> guard (stepsLock);
        EXPECT_EQ (steps, (std::vector<std::string> { "write file", "fsync file", "close file", "rename", "fsync folder", "close folder" }))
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

            EXPECT_FALSE (saved) << where;
            EXPECT_TRUE (bytesOf (file) == oldBytes) << where;
            EXPECT_EQ (temporariesIn (file.getParentDirectory()), juce::StringArray()) << where;
            if (writer.banner)
                EXPECT_TRUE (zvl::takeSetAsideNotice().contains ("the disk reported an error")) << where;
        }
}

TEST (SafeSave, AFolderInTheWayOrNoFolderFailsAndLeavesNothing)
{
    const auto dir = freshDir ("safe-save-blocked");
    const auto target = dir.getChildFile ("x.txt");
    ASSERT_TRUE (target.getChildFile ("inside").create());
    const char text[] = "new";
    EXPECT_EQ (zvl::saveFileContent (target, text, 3).getErrorMessage(), "a folder has that name");
    EXPECT_EQ (zvl::saveFileContent (dir.getChildFile ("none/x.txt"), text, 3).getErrorMessage(), "the folder doesn't exist");
    EXPECT_EQ (temporariesIn (dir), juce::StringArray());
}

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

    ASSERT_TRUE (zvl::VeskSession::save ("token", "maker@studio.example"));
    ASSERT_EQ (::stat (zvl::VeskSession::file().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
}

TEST (EarlierRun, TemporariesOfKilledSavesGoAtTheNextStartAndOnlyThey)
{
    const auto settings = juce::File ("~/.config/VESK.settings");
    ASSERT_TRUE (settings.replaceWithText ("<PROPERTIES/>"));
    const auto folder = zvl::settingsFolder();
    ASSERT_TRUE (folder.createDirectory());

    // What killed saves left: the framework's temporaries of earlier versions and ours.
    const juce::File left[] { settings.getSiblingFile (".VESK_temp1a2b3c4d.settings"),
                              folder.getChildFile (".plugins_temp0123456789abcdef.xml"),
                              folder.getChildFile (".custom_grooves_tempdeadbeef.txt"),
                              folder.getChildFile (".session_temp77.json"),
                              folder.getChildFile (".session.json.tmp"),
                              folder.getChildFile (".session.json2.tmp") };
    for (const auto& f : left)
        ASSERT_TRUE (f.replaceWithText ("half a file"));

    // What is not ours, or not left over, stays.
    const juce::File kept[] { settings.getSiblingFile (".other_temp1.settings"), settings.getSiblingFile ("VESK.settings.damaged"),
                              folder.getChildFile ("plugins.xml"), folder.getChildFile (".plugins_temp.txt"),
                              settings.getSiblingFile (".VESK_temp.settings") };
    for (const auto& f : kept)
        ASSERT_TRUE (f.replaceWithText ("keep"));

    // A save under way in another instance holds its temporary locked.
    const auto busy = folder.getChildFile (".custom_drums_temp99.txt");
    ASSERT_TRUE (busy.replaceWithText ("being written"));
    const int held = ::open (busy.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (held, 0);
    ASSERT_EQ (::flock (held, LOCK_EX | LOCK_NB), 0);

    zvl::tidyAfterEarlierRun (settings);
    ::close (held);

    for (const auto& f : left)
        EXPECT_FALSE (f.exists()) << f.getFileName();
    for (const auto& f : kept)
        EXPECT_TRUE (f.existsAsFile()) << f.getFileName();
    EXPECT_TRUE (busy.existsAsFile());
    EXPECT_EQ (settings.loadFileAsString(), "<PROPERTIES/>");
}

TEST (EarlierRun, SettingsNotSavedAtQuitAreToldAtTheNextStartWithTheReasonEvenWithNoBlockFree)
{
    zvl::takeSetAsideNotice();
    zvl::StandaloneSettings values;
    values.values.set ("windowX", "100");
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
        const auto folder = freshDir (juce::String ("earlier-run-") + (c.disk == Disk::tmpfs ? "tmpfs" : "played"));
        if (c.disk == Disk::tmpfs && ! mountSmallDisk (folder, 64 * 1024))
        {
            std::printf ("[ skipped ] %s: this machine does not let the test mount a tmpfs\n", c.name);
            continue;
        }
        const auto settings = folder.getChildFile ("VESK.settings");
        ASSERT_TRUE (settings.replaceWithText ("<PROPERTIES/>"));
        if (c.disk == Disk::tmpfs)
            ASSERT_TRUE (fillDisk (folder.getChildFile ("filler"), 0)) << bytesFree (folder) << " bytes free";
        zvl::setSaveCallsForTesting ({ writeOntoPlayedDisk });
        bytesLeft = c.disk == Disk::played ? 0 : unlimited;

        const auto saved = zvl::writeStandaloneSettings (settings, values);
        ASSERT_FALSE (saved);
        zvl::reportSettingsNotSaved (settings, saved.getErrorMessage());
        bytesLeft = unlimited;
        zvl::setSaveCallsForTesting ({});

        EXPECT_EQ (settings.loadFileAsString(), "<PROPERTIES/>");
        EXPECT_EQ (zvl::takeSetAsideNotice(), "") << "told at the next start, not now";

        zvl::tidyAfterEarlierRun (settings);
        const auto notice = zvl::takeSetAsideNotice();
        EXPECT_EQ (notice, "VESK couldn't save its settings when it last closed (the disk is full), so it started with the "
                           "settings saved before.");

        zvl::tidyAfterEarlierRun (settings);
        EXPECT_EQ (zvl::takeSetAsideNotice(), "") << "told once";
        auto expected = juce::StringArray ("VESK.settings");
        if (c.disk == Disk::tmpfs)
            expected.add ("filler");
        EXPECT_EQ (namesIn (folder), expected) << "the mark went with its notice";
        if (c.disk == Disk::tmpfs)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }
}

TEST (EarlierRun, AReasonOfAnyLengthOrCharactersComesBackAsItWasOrCutToWhatANameHolds)
{
    const auto settings = freshDir ("earlier-run-reasons").getChildFile ("VESK.settings");
    const auto longReason = juce::String::repeatedString ("no room/", 100);
    struct Case
    {
        juce::String reason;
        juce::String toldAs;
    };
    const Case cases[] { { "input/output error: 100% of 50 % + more", "input/output error: 100% of 50 % + more" },
                         { juce::String::fromUTF8 ("d\xc3\xa9j\xc3\xa0 plein"), juce::String::fromUTF8 ("d\xc3\xa9j\xc3\xa0 plein") },
                         { "", "" } };
    for (const auto& c : cases)
    {
        zvl::reportSettingsNotSaved (settings, c.reason);
        zvl::tidyAfterEarlierRun (settings);
        EXPECT_EQ (zvl::takeSetAsideNotice(), zvl::settingsNotSavedNotice (c.toldAs)) << c.reason;
    }

    zvl::reportSettingsNotSaved (settings, "an earlier reason");
    zvl::reportSettingsNotSaved (settings, longReason);
    zvl::tidyAfterEarlierRun (settings);
    const auto notice = zvl::takeSetAsideNotice();
    EXPECT_TRUE (notice.startsWith ("VESK couldn't save its settings when it last closed (no room/no room/")) << notice;
    EXPECT_FALSE (notice.contains ("an earlier reason")) << "the last quit's reason alone";
    EXPECT_EQ (namesIn (settings.getParentDirectory()), juce::StringArray()) << "every mark goes";
}

namespace
{
/** The hidden temporary a save of `target` leaves when its process is killed part way. */
juce::File leftByAKilledSave (const juce::File& target)
{
    const auto before = namesIn (target.getParentDirectory());
    const auto child = ::fork();
    if (child == 0)
    {
        zvl::SafeSave save (target);
        save.write ("half a file", 11);
        ::raise (SIGKILL);
        ::_exit (1);
    }
    int status = 0;
    if (child < 0 || ::waitpid (child, &status, 0) != child || ! WIFSIGNALED (status))
        return {};
    for (const auto& name : namesIn (target.getParentDirectory()))
        if (! before.contains (name))
            return target.getSiblingFile (name);
    return {};
}

struct NextWrite
{
    const char* name;
    /** Saves killed part way before it, one file each. */
    std::vector<juce::File> killed;
    /** A save another VESK is making at this moment. */
    juce::File busy;
    std::function<juce::Result()> write;
};
} // namespace

TEST (LeftOverSaves, TemporariesOfKilledSavesGoWhenVeskNextWritesThereOrStartsButNotOneBeingWritten)
{
    const auto projects = freshDir ("projects");
    const auto exports = freshDir ("exports");
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    ASSERT_TRUE (documents.createDirectory() && music.createDirectory());
    ASSERT_EQ (zvl::projectStartFolder(), documents);
    ASSERT_EQ (zvl::exportStartFolder(), music);
    const auto render = freshDir ("render").getChildFile ("render.wav");
    ASSERT_TRUE (render.replaceWithText ("RIFF and the rest"));
    const auto settings = freshDir ("settings-at-start").getChildFile ("VESK.settings");

    const NextWrite cases[] {
        { "the next project save in the folder", { projects.getChildFile ("Song.vesk") }, projects.getChildFile ("Busy.vesk"),
          [&] { return zvl::writeProjectTree (juce::ValueTree ("ZarvelSpec"), projects.getChildFile ("Other.vesk")); } },
        { "the next export to the folder", { exports.getChildFile ("VESK-Bass-145bpm-Fphr.wav"), exports.getChildFile ("Bass notes.mid") },
          exports.getChildFile ("Busy.wav"), [&] { return zvl::writeFileSafely (render, exports.getChildFile ("Mix.wav")); } },
        { "the next start, in the folders the dialogs open", { documents.getChildFile ("Song.vesk"), music.getChildFile ("Mix.wav") },
          music.getChildFile ("Busy.mid"),
          [&]
          {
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
            left.push_back (leftByAKilledSave (target));
            ASSERT_TRUE (left.back().existsAsFile()) << "the killed save of " << target.getFileName() << " left its temporary";
        }

        // Not ours to remove: the framework's temporaries (another program's save under way), a
        // kind of file VESK does not save there, a name that is not hidden.
        const auto folder = c.busy.getParentDirectory();
        const juce::File others[] { folder.getChildFile (".Song_temp1a2b3c4d.vesk"), folder.getChildFile (".Mix_temp1a2b3c4d.wav"),
                                    folder.getChildFile (".notes_temp0123456789abcdef.txt"),
                                    folder.getChildFile ("Song_temp0123456789abcdef.vesk") };
        for (const auto& f : others)
            ASSERT_TRUE (f.replaceWithText ("someone else's"));

        zvl::SafeSave busy (c.busy);
        ASSERT_TRUE (busy.write ("being written", 13));

        EXPECT_TRUE (c.write());
        for (const auto& f : left)
            EXPECT_FALSE (f.exists()) << f.getFileName();
        for (const auto& f : others)
            EXPECT_TRUE (f.existsAsFile()) << f.getFileName();
        EXPECT_TRUE (busy.finish()) << "the save another VESK was making lands";
        EXPECT_EQ (c.busy.loadFileAsString(), "being written");
    }
}
