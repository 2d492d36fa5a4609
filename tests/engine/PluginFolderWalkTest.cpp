// Folder scans end: link loops, the walk's cap, refused folders, and quitting during a scan.
#include "HostingFixtures.h"
#include "TestSupport.h"

#include <app/PluginProcessor.h>
#include <engine/PluginFolderWalk.h>

#include <gtest/gtest.h>

using namespace vesk::test;

namespace
{
/** root/a/b with links back to root and to a, and the test instrument linked into b. */
juce::File loopedFolder()
{
    const auto root = freshDir ("looped");
    const auto b = root.getChildFile ("a/b");
    EXPECT_TRUE (b.createDirectory());
    EXPECT_TRUE (root.createSymbolicLink (b.getChildFile ("up"), true));
    EXPECT_TRUE (root.getChildFile ("a").createSymbolicLink (b.getChildFile ("again"), true));
    EXPECT_TRUE (impulseBundle().createSymbolicLink (b.getChildFile (impulseBundle().getFileName()), true));
    return root;
}

// Wraps a processor and captures every message it would show. titles and texts grow together, so
// index i of each belongs to the same message.
struct Host
{
    Host()
    {
        processor.prepareToPlay (48000.0, 512);
        // Messages are recorded instead of shown, so a test can read what the user would have been
        // told.
        processor.hosting.showMessage = [this] (const juce::String& title, const juce::String& text)
        {
            titles.add (title);
            texts.add (text);
        };
    }

    ZarvelAudioProcessor processor;
    juce::StringArray titles, texts;
};
} // namespace

TEST (PluginFolderWalk, ALinkLoopIsWalkedOnceAndFindsThePluginOnce)
{
    const auto root = loopedFolder();
    // The stop callback never asks to stop, so only the loop handling can end this walk. Through
    // the links the bundle could be reached as root/a/b/up/a/b/… without end, yet exactly one path
    // is reported, ending in /a/b/.
    const auto found = zvl::findVst3Plugins (juce::FileSearchPath (root.getFullPathName()), [] { return false; });
    ASSERT_EQ (found.size(), 1);
    EXPECT_TRUE (found[0].endsWith ("/a/b/" + impulseBundle().getFileName())) << found[0];
}

TEST (PluginFolderWalk, TheCapAndTheStopRequestEndTheWalk)
{
    const auto root = freshDir ("deep");
    auto folder = root;
    // Builds root/d0/…/d11, twelve folders deep, and links the instrument at the bottom.
    for (int i = 0; i < 12; ++i)
        folder = folder.getChildFile ("d" + juce::String (i));
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (impulseBundle().createSymbolicLink (folder.getChildFile ("Deep.vst3"), true));

    const juce::FileSearchPath path (root.getFullPathName());
    EXPECT_EQ (zvl::findVst3Plugins (path, [] { return false; }).size(), 1);
    // With 5 as the third argument, the walk ends before reaching the bundle twelve folders down;
    // without it, the bundle is found.
    EXPECT_TRUE (zvl::findVst3Plugins (path, [] { return false; }, 5).isEmpty());
    // A stop callback that says true at once ends the walk with nothing, even though the bundle is
    // there.
    EXPECT_TRUE (zvl::findVst3Plugins (path, [] { return true; }).isEmpty());
}

TEST (PluginFolderWalk, TheRootSystemFoldersAndLineBreaksAreRefused)
{
    const auto linkToRoot = freshDir ("links").getChildFile ("everything");
    ASSERT_TRUE (juce::File ("/").createSymbolicLink (linkToRoot, true));
    const auto broken = freshDir ("names").getChildFile ("two\nlines");
    ASSERT_TRUE (broken.createDirectory());
    // Read back trimmed, one to a line: a tab would not come back as it was.
    const auto tabbed = freshDir ("tabbed").getChildFile ("plug\tins\t");
    ASSERT_TRUE (tabbed.createDirectory());

    // Every refusal must carry a reason. The link to / is refused just like / itself, so a link is
    // judged by where it leads.
    for (const auto& refused : { juce::File ("/"), juce::File ("/usr"), juce::File ("/etc"), juce::File ("/usr/lib"),
                                 linkToRoot, broken, tabbed })
        EXPECT_TRUE (zvl::scanFolderRefusal (refused).isNotEmpty()) << refused.getFullPathName();
    // /usr/lib is refused while /usr/lib/lv2 below it is allowed, so a refused folder does not
    // refuse everything beneath it.
    for (const auto& allowed : { freshDir ("plugins"), juce::File ("/usr/lib/lv2"), juce::File ("/usr/local/lib/vst3") })
        EXPECT_TRUE (zvl::scanFolderRefusal (allowed).isEmpty()) << allowed.getFullPathName();

    EXPECT_TRUE (zvl::scanFolderRefusal (broken).contains ("line break"));
    EXPECT_TRUE (zvl::scanFolderRefusal (tabbed).contains ("a tab"));
    EXPECT_TRUE (zvl::scanFolderRefusal (juce::File ("/")).contains ("the whole disk"));
    // findVst3Plugins itself returns nothing for /, not only the refusal check.
    EXPECT_TRUE (zvl::findVst3Plugins (juce::FileSearchPath ("/"), [] { return false; }).isEmpty());
}

TEST (PluginFolderWalk, AScanOfALoopedFolderEndsAndReportsWhatItFound)
{
    Host host;
    const auto root = loopedFolder();
    host.processor.scanForInstruments (root);
    // The scan reports through showMessage when it ends. Waiting for the first text, for up to
    // 60000 ms, is what shows the walk over both loops finished.
    ASSERT_TRUE (pumpUntil ([&] { return ! host.texts.isEmpty(); }, 60000));
    EXPECT_EQ (host.titles[0], "Plug-in scan complete");
    EXPECT_EQ (host.texts[0], juce::String::fromUTF8 ("1 instrument found — open INST → Load instrument."));
    // scanRunning is already cleared by the time the report arrives.
    EXPECT_FALSE (host.processor.scanRunning.load());
}

TEST (PluginFolderWalk, ARefusedFolderIsNotScannedAndTheUserIsTold)
{
    Host host;
    const auto broken = freshDir ("names").getChildFile ("two\nlines");
    ASSERT_TRUE (broken.createDirectory());
    // Each refused folder gets exactly one message, within the call itself, and no scan starts.
    for (const auto& refused : { juce::File ("/"), juce::File ("/usr"), broken })
    {
        const int before = host.texts.size();
        host.processor.scanForInstruments (refused);
        EXPECT_FALSE (host.processor.scanRunning.load());
        ASSERT_EQ (host.texts.size(), before + 1) << "told at once";
        EXPECT_EQ (host.titles[before], "Folder not scanned");
    }
    // No refused folder is added to the remembered scan folders.
    for (const auto& refused : { juce::String ("/"), juce::String ("/usr"), broken.getFullPathName() })
        EXPECT_FALSE (host.processor.scanFolders.contains (refused));
}

TEST (PluginFolderWalk, QuittingDuringAScanOfAHugeTreeEnds)
{
    // The link leads the walk over the whole disk; the processor's end stops it and waits for it.
    const auto folder = freshDir ("huge");
    ASSERT_TRUE (juce::File ("/").createSymbolicLink (folder.getChildFile ("everything"), true));
    auto host = std::make_unique<Host>();
    host->processor.scanForInstruments (folder);
    // The scan must still be running here, so that the destruction below lands in the middle of
    // the walk.
    EXPECT_TRUE (host->processor.scanRunning.load());
    // Destroying the host runs the processor's destructor while the walk is still under way.
    host.reset();
    // Reaching this line is the whole check: the test passes only if the destruction above
    // returned.
    SUCCEED();
}
