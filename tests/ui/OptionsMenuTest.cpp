// The standalone window's Options menu through its handlers: a state file is loaded only when it
// is a regular file within the limit holding a state, anything else is refused with its reason
// and leaves the processor as it was; a save onto a small disk keeps the old file byte for byte
// or replaces it whole, and says why when it fails. The disk is a real small tmpfs.
#include "SmallDisk.h"
#include "Snapshots.h"
#include "TestSupport.h"
#include <CraftedStates.h>

#include <app/PluginProcessor.h>
#include <app/StateStream.h>
#include <ui/OptionsMenu.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk::test;

namespace
{
/** Only ends a hang: a read or a dialog takes a small part of it on a busy machine. */
constexpr int hangCapMs = 30000;
/** Property names in a crafted state: the framework's reader took seconds over them. */
constexpr int manyNameCount = 100000;

juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** A file of `size` bytes that takes no room on the disk. */
bool makeSparse (const juce::File& file, juce::int64 size)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool made = fd >= 0 && ::ftruncate (fd, (off_t) size) == 0;
    if (fd >= 0)
        ::close (fd);
    return made;
}

/** The processor's state with a blueprint that tells it apart. */
juce::MemoryBlock stateWithTempo (int bpm, int lyricLength = 0)
{
    ZarvelAudioProcessor source;
    source.spec.bpm = bpm;
    source.spec.lyrics = juce::String::repeatedString ("la ", lyricLength / 3);
    return stateOf (source);
}

struct Told
{
    juce::String title, text;
};

struct Asked
{
    juce::String title, question;
    std::function<void (bool)> answered;
};

/** A processor and its Options menu, whose boxes are kept instead of shown. */
struct MenuOnAProcessor
{
    ZarvelAudioProcessor processor;
    juce::PropertySet settings;
    std::vector<Told> told;
    std::vector<Asked> asked;
    int audioSettingsShown = 0, resets = 0;
    std::unique_ptr<zvl::OptionsMenu> menu;

    MenuOnAProcessor()
    {
        zvl::OptionsMenu::Host host;
        host.processor = [this] { return &processor; };
        host.showAudioSettings = [this] { ++audioSettingsShown; };
        host.resetToDefaultState = [this] { ++resets; };
        host.settings = &settings;
        host.tell = [this] (const juce::String& title, const juce::String& text) { told.push_back ({ title, text }); };
        host.ask = [this] (const juce::String& title, const juce::String& question, std::function<void (bool)> answered)
        { asked.push_back ({ title, question, std::move (answered) }); };
        menu = std::make_unique<zvl::OptionsMenu> (std::move (host));
    }

    /** Loads `file` as the load dialog's handler does and waits until its read has come back. */
    bool load (const juce::File& file)
    {
        const auto before = stateOf (processor);
        menu->loadStateFrom (file);
        // The handler only starts the read: nothing is read or changed before the message loop
        // runs again.
        EXPECT_EQ (menu->readsUnderWay(), 1);
        EXPECT_TRUE (stateOf (processor) == before);
        EXPECT_TRUE (told.empty());
        return pumpUntil ([this] { return menu->readsUnderWay() == 0; }, waitCapMs (hangCapMs));
    }
};
} // namespace

TEST (OptionsMenu, OffersTheFrameworksEntriesAndEachDoesItsPart)
{
    MenuOnAProcessor m;
    const auto items = zvl::OptionsMenu::items();
    juce::StringArray entries;
    for (juce::PopupMenu::MenuItemIterator it (items); it.next();)
        entries.add (it.getItem().isSeparator ? "-" : juce::String (it.getItem().itemID) + " " + it.getItem().text);
    EXPECT_EQ (entries.joinIntoString ("|"), "1 Audio/MIDI Settings...|-|2 Save current state...|3 Load a saved state...|-|4 Reset to default state");

    m.menu->run (zvl::OptionsMenu::audioSettingsItem);
    m.menu->run (0);
    EXPECT_EQ (m.audioSettingsShown, 1);
    EXPECT_EQ (m.resets, 0);

    // A reset chosen while a state file is still being read is what the user asked for last: the
    // file read before it does not then replace the default state.
    const auto file = freshDir ("options-reset").getChildFile ("tempo97.state");
    const auto state = stateWithTempo (97);
    ASSERT_TRUE (file.replaceWithData (state.getData(), state.getSize()));
    const auto before = stateOf (m.processor);
    m.menu->loadStateFrom (file);
    m.menu->run (zvl::OptionsMenu::resetStateItem);
    EXPECT_EQ (m.resets, 1);
    ASSERT_TRUE (pumpUntil ([&m] { return m.menu->readsUnderWay() == 0; }, waitCapMs (hangCapMs)));
    EXPECT_EQ (m.processor.spec.bpm, 145);
    EXPECT_TRUE (stateOf (m.processor) == before);
    EXPECT_TRUE (m.told.empty());
}

TEST (OptionsMenu, AResetOrALoadThatWouldDropUnsavedWorkAsksFirst)
{
    using Menu = zvl::OptionsMenu;
    const juce::String unsavedBuild = "your current build, which is not saved";
    const struct
    {
        Menu::Item item;
        bool blueprint, song;
        juce::String question; ///< empty: goes on without asking
    } questions[] {
        { Menu::resetStateItem, false, false, {} },
        { Menu::resetStateItem, true, false, "Reset to the default state? This clears " + unsavedBuild + "." },
        { Menu::resetStateItem, false, true, "Reset to the default state? This clears the generated audio." },
        { Menu::resetStateItem, true, true, "Reset to the default state? This clears " + unsavedBuild + ", and the generated audio." },
        { Menu::loadStateItem, false, false, {} },
        { Menu::loadStateItem, true, false, "Load a saved state? It replaces " + unsavedBuild + "." },
        { Menu::loadStateItem, true, true, "Load a saved state? It replaces " + unsavedBuild + "." },
        { Menu::loadStateItem, false, true, {} }, // the song stays through a load
        { Menu::saveStateItem, true, true, {} },
        { Menu::audioSettingsItem, true, true, {} },
    };
    for (const auto& q : questions)
        EXPECT_EQ (Menu::dropQuestion (q.item, { q.blueprint, q.song }), q.question) << q.item << q.blueprint << q.song;

    MenuOnAProcessor m;
    // A fresh processor holds nothing unsaved: the reset goes on at once.
    EXPECT_FALSE (m.menu->unsavedWork().blueprint);
    EXPECT_FALSE (m.menu->unsavedWork().song);
    m.menu->run (Menu::resetStateItem);
    EXPECT_EQ (m.resets, 1);
    EXPECT_TRUE (m.asked.empty());

    // A changed blueprint: asked first; Cancel leaves everything, OK resets.
    m.processor.spec.bpm = 97;
    EXPECT_TRUE (m.menu->unsavedWork().blueprint);
    m.menu->run (Menu::resetStateItem);
    ASSERT_EQ (m.asked.size(), 1u);
    EXPECT_EQ (m.asked[0].title, "Reset to Default State");
    EXPECT_EQ (m.asked[0].question, "Reset to the default state? This clears " + unsavedBuild + ".");
    EXPECT_EQ (m.resets, 1) << "nothing before the answer";
    m.asked[0].answered (false);
    EXPECT_EQ (m.resets, 1);
    m.menu->run (Menu::resetStateItem);
    ASSERT_EQ (m.asked.size(), 2u);
    m.asked[1].answered (true);
    EXPECT_EQ (m.resets, 2);

    // A load: Cancel opens no dialog; OK opens it.
    m.menu->run (Menu::loadStateItem);
    ASSERT_EQ (m.asked.size(), 3u);
    EXPECT_EQ (m.asked[2].title, "Load a Saved State");
    EXPECT_EQ (shownFileDialog(), nullptr);
    m.asked[2].answered (false);
    EXPECT_EQ (shownFileDialog(), nullptr);
    m.menu->run (Menu::loadStateItem);
    ASSERT_EQ (m.asked.size(), 4u);
    m.asked[3].answered (true);
    ASSERT_TRUE (pumpUntil ([] { return shownFileDialog() != nullptr; }, waitCapMs (hangCapMs)));
    EXPECT_EQ (shownFileDialog()->getName(), "Load a saved state");

    // Saved to a state file, the blueprint is kept: nothing to ask.
    const auto file = freshDir ("options-ask").getChildFile ("mine.state");
    m.menu->saveStateTo (file);
    ASSERT_TRUE (m.told.empty());
    EXPECT_FALSE (m.menu->unsavedWork().blueprint);
    m.menu->run (Menu::resetStateItem);
    EXPECT_EQ (m.resets, 3);
    EXPECT_EQ (m.asked.size(), 4u);

    // So is one loaded from a state file, over a blueprint changed since.
    m.processor.spec.bpm = 80;
    EXPECT_TRUE (m.menu->unsavedWork().blueprint);
    ASSERT_TRUE (m.load (file));
    EXPECT_EQ (m.processor.spec.bpm, 97);
    EXPECT_FALSE (m.menu->unsavedWork().blueprint);

    // A song no file holds: a reset asks, a load, which leaves it, does not.
    m.processor.hasTrack = true;
    m.menu->run (Menu::resetStateItem);
    ASSERT_EQ (m.asked.size(), 5u);
    EXPECT_EQ (m.asked[4].question, "Reset to the default state? This clears the generated audio.");
    EXPECT_EQ (m.resets, 3);
    m.menu->run (Menu::loadStateItem);
    EXPECT_EQ (m.asked.size(), 5u);

    // An answer that comes after the window's menu has gone does nothing.
    m.menu.reset();
    m.asked[4].answered (true);
    EXPECT_EQ (m.resets, 3);
}

TEST (OptionsMenu, TheDialogsStartAtTheLastStateFileAndGoWithTheMenu)
{
    MenuOnAProcessor m;
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto kept = freshDir ("options-last").getChildFile ("mine.state");
    // The setting comes from the settings file: only a whole path is taken for one.
    for (const auto& [value, start] : { std::pair { juce::String(), documents }, std::pair { juce::String ("relative/x.state"), documents },
                                        std::pair { kept.getFullPathName(), kept } })
    {
        m.settings.setValue ("lastStateFile", value);
        EXPECT_EQ (m.menu->lastStateFile(), start) << value;
    }

    m.menu->run (zvl::OptionsMenu::loadStateItem);
    ASSERT_TRUE (pumpUntil ([] { return shownFileDialog() != nullptr; }, waitCapMs (hangCapMs)));
    EXPECT_EQ (shownFileDialog()->getName(), "Load a saved state");
    m.menu.reset();
    EXPECT_TRUE (pumpUntil ([] { return shownFileDialog() == nullptr; }, waitCapMs (hangCapMs))) << "the dialog went with the window's menu";
}

TEST (OptionsMenu, AStateFileIsLoadedOnlyWhenItIsOneAndEverythingElseIsRefusedWithItsReason)
{
    const auto folder = freshDir ("options-load");
    const auto good = stateWithTempo (97);
    const auto file = [&folder] (const char* name) { return folder.getChildFile (name); };
    const auto write = [&file] (const char* name, const void* data, size_t size)
    {
        EXPECT_TRUE (file (name).replaceWithData (data, size)) << name;
        return file (name);
    };

    ASSERT_EQ (::mkfifo (file ("fifo.state").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::symlink ("/dev/zero", file ("zero.state").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (makeSparse (file ("huge.state"), 2LL * 1024 * 1024 * 1024));
    ASSERT_TRUE (makeSparse (file ("past-limit.state"), zvl::maxSavedStateBytes + 1));
    ASSERT_TRUE (makeSparse (file ("zeros-at-limit.state"), zvl::maxSavedStateBytes));
    ASSERT_TRUE (file ("folder.state").createDirectory());
    ASSERT_TRUE (file ("empty.state").create());
    auto withTail = good;
    withTail.append ("x", 1);
    const char garbage[] = "ZarvelState but not the framework's stream at all";
    // Well formed, but with more names than the framework's reader takes in a moment: as
    // properties, and as the types of trees.
    juce::MemoryBlock manyProperties, manyTrees;
    {
        juce::MemoryOutputStream out (manyProperties, false);
        out.writeString ("ZarvelState");
        out.writeCompressedInt (manyNameCount);
        for (int i = 0; i < manyNameCount; ++i)
        {
            out.writeString ("p" + juce::String (i));
            out.writeCompressedInt (0); // a void value
        }
        out.writeCompressedInt (0);
    }
    {
        juce::MemoryOutputStream out (manyTrees, false);
        out.writeString ("ZarvelState");
        out.writeCompressedInt (0);
        out.writeCompressedInt (manyNameCount);
        for (int i = 0; i < manyNameCount; ++i)
        {
            out.writeString ("t" + juce::String (i));
            out.writeCompressedInt (0);
            out.writeCompressedInt (0);
        }
    }

    constexpr auto notAFile = "was not loaded: it is a pipe, a device or a socket, not a file.";
    constexpr auto tooLarge = "was not loaded: it is larger than any VESK state (up to 10 MB).";
    constexpr auto damaged = "was not loaded: it is damaged or is not a VESK state.";
    constexpr auto pastBounds = "was not loaded: it holds far more than any VESK state does.";
    const auto hugeList = vesk::crafted::hugeEmptyList(), foreign = vesk::crafted::foreignTree(),
               noBlueprint = vesk::crafted::stateWith ({}, zvl::savedStateType, false);
    struct Case
    {
        const char* name;
        juce::File file;
        zvl::StateFileRead outcome;
        const char* says; ///< empty: loaded
    };
    const Case cases[] {
        { "a state file", write ("good.state", good.getData(), good.getSize()), zvl::StateFileRead::read, "" },
        { "a FIFO no one writes to", file ("fifo.state"), zvl::StateFileRead::notRegular, notAFile },
        { "a link to /dev/zero", file ("zero.state"), zvl::StateFileRead::notRegular, notAFile },
        { "a 2 GB sparse file", file ("huge.state"), zvl::StateFileRead::tooLarge, tooLarge },
        { "a byte past the limit", file ("past-limit.state"), zvl::StateFileRead::tooLarge, tooLarge },
        { "zeros up to the limit", file ("zeros-at-limit.state"), zvl::StateFileRead::damaged, damaged },
        { "a cut state", write ("cut.state", good.getData(), good.getSize() / 2), zvl::StateFileRead::damaged, damaged },
        { "a state with bytes after it", write ("tail.state", withTail.getData(), withTail.getSize()), zvl::StateFileRead::damaged, damaged },
        { "garbled bytes", write ("garbled.state", garbage, sizeof (garbage)), zvl::StateFileRead::damaged, damaged },
        { "a state of 100,000 properties", write ("properties.state", manyProperties.getData(), manyProperties.getSize()), zvl::StateFileRead::pastBounds, pastBounds },
        { "a state of 100,000 trees", write ("trees.state", manyTrees.getData(), manyTrees.getSize()), zvl::StateFileRead::pastBounds, pastBounds },
        { "a list of 9,500,000 empty values in 9.5 MB", write ("list.state", hugeList.getData(), hugeList.getSize()),
          zvl::StateFileRead::pastBounds, "was not loaded: it holds far more than any VESK state does." },
        { "another program's tree", write ("foreign.state", foreign.getData(), foreign.getSize()), zvl::StateFileRead::foreign,
          "was not loaded: it holds another program's data, not a VESK state." },
        { "a state without its blueprint", write ("no-blueprint.state", noBlueprint.getData(), noBlueprint.getSize()),
          zvl::StateFileRead::noBlueprint, "was not loaded: it is not a VESK state: it holds no song blueprint." },
        { "an empty file", file ("empty.state"), zvl::StateFileRead::damaged, damaged },
        { "a folder", file ("folder.state"), zvl::StateFileRead::folder, "was not loaded: it is a folder, not a file." },
        { "a file gone since it was chosen", file ("gone.state"), zvl::StateFileRead::missing, "was not loaded: it is not there any more." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto content = zvl::readStateFile (c.file);
        EXPECT_EQ (content.outcome, c.outcome);
        EXPECT_EQ (content.bytes.getSize(), c.outcome == zvl::StateFileRead::read ? good.getSize() : 0u) << "nothing is held of a refused file";

        MenuOnAProcessor m;
        const auto before = stateOf (m.processor);
        const auto replacements = m.processor.specReplacements.load();
        ASSERT_TRUE (m.load (c.file));

        if (juce::String (c.says).isEmpty())
        {
            EXPECT_TRUE (m.told.empty());
            EXPECT_EQ (m.processor.spec.bpm, 97);
            EXPECT_TRUE (stateOf (m.processor) == good);
            EXPECT_EQ (m.processor.specReplacements.load(), replacements + 1) << "the editor is told to show the new blueprint";
            continue;
        }
        EXPECT_EQ (m.told.size(), 1u);
        if (m.told.size() != 1u)
            continue;
        EXPECT_EQ (m.told[0].title, "State Not Loaded");
        EXPECT_EQ (m.told[0].text, "\"" + c.file.getFileName() + "\" " + c.says);
        EXPECT_TRUE (stateOf (m.processor) == before) << "the processor's state is as it was";
        EXPECT_EQ (m.processor.specReplacements.load(), replacements);
    }

    // Nothing was left reading the FIFO: a writer finds no reader.
    const int writer = ::open (file ("fifo.state").getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_EQ (writer, -1);
    EXPECT_EQ (errno, ENXIO);
    if (writer >= 0)
        ::close (writer);
}

TEST (OptionsMenu, ASaveOntoASmallDiskKeepsTheOldFileOrReplacesItWholeAndSaysWhyItFailed)
{
    const auto disk = freshDir ("options-save").getChildFile ("disk");
    if (! mountSmallDisk (disk, 256 * 1024))
        GTEST_SKIP() << "this machine does not let the test mount a tmpfs";
    struct Unmount
    {
        juce::File disk;
        ~Unmount() { ::umount2 (disk.getFullPathName().toRawUTF8(), MNT_DETACH); }
    } unmount { disk };

    const auto target = disk.getChildFile ("song.state");
    const auto filler = disk.getChildFile ("filler");
    const auto old = stateWithTempo (90);
    // A state that outgrows the 4 KB: the blueprint with a long lyric.
    const auto longer = stateWithTempo (120, 6000);
    constexpr juce::int64 unlimited = -1;
    struct Case
    {
        const char* name;
        juce::int64 free;
        bool fileThere;
    };
    const Case cases[] { { "no room, over a file", 0, true },       { "4 KB free, over a file", 4096, true },
                         { "no room, no file there", 0, false },    { "4 KB free, no file there", 4096, false },
                         { "plenty of room, over a file", unlimited, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        target.deleteFile();
        filler.deleteFile();
        if (c.fileThere)
        {
            ASSERT_TRUE (zvl::writeStateFile (target, old));
        }
        if (c.free != unlimited)
        {
            ASSERT_TRUE (fillDisk (filler, c.free));
        }

        MenuOnAProcessor m;
        m.processor.setStateInformation (longer.getData(), (int) longer.getSize());
        const auto wanted = stateOf (m.processor);
        ASSERT_GT (wanted.getSize(), 6000u);
        m.menu->saveStateTo (target);

        juce::StringArray left;
        if (c.free != unlimited)
            left.add ("filler");
        if (c.fileThere || c.free == unlimited)
            left.add ("song.state");
        EXPECT_EQ (namesIn (disk), left) << "no temporary is left beside it";
        if (c.free == unlimited)
        {
            EXPECT_TRUE (m.told.empty());
            EXPECT_TRUE (bytesOf (target) == wanted);
            continue;
        }
        if (c.fileThere)
        {
            EXPECT_TRUE (bytesOf (target) == old) << "the file holds " << target.getSize() << " bytes";
        }
        EXPECT_EQ (m.told.size(), 1u);
        if (m.told.size() != 1u)
            continue;
        EXPECT_EQ (m.told[0].title, "State Not Saved");
        const auto text = "VESK couldn't save \"" + target.getFullPathName() + "\": the disk is full."
                        + (c.fileThere ? " The state file already there is unchanged." : "");
        EXPECT_EQ (m.told[0].text, text);
    }
}

TEST (OptionsMenu, AStateLargerThanALoadTakesIsNotSaved)
{
    const auto target = freshDir ("options-too-large").getChildFile ("song.state");
    const auto old = stateWithTempo (90);
    ASSERT_TRUE (zvl::writeStateFile (target, old));

    juce::MemoryBlock large ((size_t) zvl::maxSavedStateBytes + 1, true);
    const auto saved = zvl::writeStateFile (target, large);
    EXPECT_EQ (saved.getErrorMessage(), "the state is larger than VESK loads back");
    EXPECT_TRUE (bytesOf (target) == old);

    juce::MemoryBlock atTheLimit ((size_t) zvl::maxSavedStateBytes, true);
    EXPECT_TRUE (zvl::writeStateFile (target, atTheLimit));
    EXPECT_EQ (target.getSize(), zvl::maxSavedStateBytes);
}
