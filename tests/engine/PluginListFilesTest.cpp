/*
 * Checks the two files that hold the known plug-in list and the remembered scan folders. The list
 * is saved as XML with CR LF line ends and a fixed element and attribute order, which an outside
 * Python parser confirms. It is read back only under the right root tag, read exactly as the
 * framework's own reading would, and cut to zvl::maxKnownPlugins entries with a notice. The folder
 * file is read one path to a line, with blanks and case-insensitive repeats dropped, and written
 * as UTF-8 with no byte-order mark or final line end. Remembering keeps the sixteen newest
 * folders.
 */
#include "HostingFixtures.h"
#include "FreezeBound.h"
#include "TestSupport.h"

#include <KnownPluginListText.h>
#include <engine/InstrumentHost.h>
#include <model/BoundedInput.h>

#include <gtest/gtest.h>

using namespace vesk::test;

namespace
{
// Fills every field the written PLUGIN element carries. The name holds &, < and >, and the
// manufacturer holds quotes, so escaping has to work both ways. uniqueId and deprecatedUid differ,
// so each can be told apart after a round trip.
juce::PluginDescription sampleDescription()
{
    juce::PluginDescription d;
    d.name = "Saw & <Pad>";
    d.descriptiveName = "Saw Pad Deluxe";
    d.pluginFormatName = "VST3";
    d.category = "Instrument|Synth";
    d.manufacturerName = "Hallomire \"Test\"";
    d.version = "1.2.3";
    d.fileOrIdentifier = "/home/someone/.vst3/Saw Pad.vst3";
    d.uniqueId = 0x1a2b3c;
    d.deprecatedUid = 0xabcdef;
    d.isInstrument = true;
    d.lastFileModTime = juce::Time (1700000000123);
    d.lastInfoUpdateTime = juce::Time (1700000999000);
    d.numInputChannels = 0;
    d.numOutputChannels = 2;
    d.hasSharedContainer = false;
    d.hasARAExtension = false;
    return d;
}

// Runs an inline Python script with the file's path as sys.argv[1]. It expects exit status 0 and
// returns the script's trimmed output, so expected texts need no trailing newline.
juce::String python (const juce::String& script, const juce::File& file)
{
    juce::String out;
    EXPECT_EQ (runCommand ({ "/usr/bin/python3", "-c", script, file.getFullPathName() }, &out), 0);
    return out.trim();
}
} // namespace

TEST (PluginListFiles, KnownListIsWrittenInTheFrameworkFormatAndReadBack)
{
    juce::KnownPluginList list;
    list.addType (sampleDescription());
    // A blacklisted file is written as a BLACKLISTED element after the PLUGIN elements.
    list.addToBlacklist ("/broken/Thing.vst3");

    // The folders deep/er do not exist yet, so saving must create the missing parent folders
    // itself.
    const auto file = freshDir ("known").getChildFile ("deep/er/plugins.xml");
    ASSERT_TRUE (zvl::saveKnownPlugins (list, file));

    const auto bytes = file.loadFileAsString();
    EXPECT_TRUE (bytes.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    // Once every CR LF pair is removed, no bare LF may remain anywhere in the file.
    EXPECT_FALSE (bytes.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";

    // Read by an independent parser: element order and attribute order as written.
    const auto layout = python ("import sys, xml.etree.ElementTree as E\n"
                                "r = E.parse(sys.argv[1]).getroot()\n"
                                "print(r.tag)\n"
                                "for e in r: print(e.tag, ' '.join(e.attrib.keys()))\n"
                                "print(r[0].get('uniqueId'), r[0].get('fileTime'), r[0].get('isInstrument'), r[1].get('id'))",
                                file);
    // Worked values: uniqueId 0x1a2b3c is written as lowercase hex 1a2b3c, and lastFileModTime
    // 1700000000123 ms is written as hex 18bcfe5687b. isInstrument true becomes 1. deprecatedUid
    // travels in the last attribute, uid. descriptiveName is present because it differs from name.
    EXPECT_EQ (layout,
               "KNOWNPLUGINS\n"
               "PLUGIN name descriptiveName format category manufacturer version file uniqueId isInstrument fileTime"
               " infoUpdateTime numInputs numOutputs isShell hasARAExtension uid\n"
               "BLACKLISTED id\n"
               "1a2b3c 18bcfe5687b 1 /broken/Thing.vst3");

    // Reading back must restore the identifier string, the escaped texts, the file time to the
    // millisecond, deprecatedUid from uid, and the blacklisted path.
    juce::KnownPluginList back;
    zvl::loadKnownPlugins (back, file);
    ASSERT_EQ (back.getNumTypes(), 1);
    const auto d = back.getTypes()[0];
    const auto original = sampleDescription();
    EXPECT_EQ (d.createIdentifierString(), original.createIdentifierString());
    EXPECT_EQ (d.descriptiveName, original.descriptiveName);
    EXPECT_EQ (d.manufacturerName, original.manufacturerName);
    EXPECT_EQ (d.lastFileModTime, original.lastFileModTime);
    EXPECT_EQ (d.deprecatedUid, original.deprecatedUid);
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (back.getBlacklistedFiles(), juce::StringArray ("/broken/Thing.vst3"));
}

TEST (PluginListFiles, DescriptiveNameIsWrittenOnlyWhenItDiffers)
{
    auto d = sampleDescription();
    // With descriptiveName equal to name, the attribute is left out altogether.
    d.descriptiveName = d.name;
    juce::KnownPluginList list;
    list.addType (d);
    const auto file = freshDir ("samename").getChildFile ("plugins.xml");
    ASSERT_TRUE (zvl::saveKnownPlugins (list, file));
    EXPECT_FALSE (file.loadFileAsString().contains ("descriptiveName"));
}

TEST (PluginListFiles, RootTagDecidesWhetherTheFileIsRead)
{
    struct Case { const char* text; int expectedTypes; };
    // The root tag is matched regardless of letter case, so knownPlugins is read. Any other root
    // tag, text cut off in the middle of an element, and an empty file all load nothing.
    const Case cases[] = {
        { "<knownPlugins><PLUGIN name=\"A\" format=\"LV2\" file=\"urn:a\" uniqueId=\"1\"/></knownPlugins>", 1 },
        { "<OTHER><PLUGIN name=\"A\" format=\"LV2\" file=\"urn:a\" uniqueId=\"1\"/></OTHER>", 0 },
        { "<KNOWNPLUGINS><PLUGIN name=\"A\" format=\"LV2\" file=\"urn:a\"", 0 },
        { "", 0 },
    };
    const auto dir = freshDir ("roots");
    for (const auto& c : cases)
    {
        const auto file = dir.getChildFile ("plugins.xml");
        file.replaceWithText (c.text);
        juce::KnownPluginList list;
        zvl::loadKnownPlugins (list, file);
        EXPECT_EQ (list.getNumTypes(), c.expectedTypes) << c.text;
    }

    juce::KnownPluginList list;
    // A file that does not exist leaves the list empty.
    zvl::loadKnownPlugins (list, dir.getChildFile ("missing.xml"));
    EXPECT_EQ (list.getNumTypes(), 0);
}

TEST (PluginListFiles, ReadingGivesWhatTheFrameworksOwnReadingGives)
{
    // Duplicates (a later one replaces the earlier in its place), blacklisted files, an element of
    // another kind and letter case in the root's tag, as the framework's reading treats them.
    juce::String text = "<knownplugins>";
    // Files repeat every 250 entries and uniqueIds every 7, so later entries can collide with
    // earlier ones. Each fiftieth entry (0, 50, …, 250) also adds a blacklisted path and an
    // unknown OTHER element.
    for (int i = 0; i < 300; ++i)
        text << "<PLUGIN name=\"P" << i << "\" format=\"LV2\" file=\"urn:p" << (i % 250) << "\" uniqueId=\"" << (i % 7)
             << "\" uid=\"0\"/>" << (i % 50 == 0 ? "<BLACKLISTED id=\"/bad/" + juce::String (i) + "\"/><OTHER/>" : "");
    text << "</knownplugins>";
    const auto file = freshDir ("same-reading").getChildFile ("plugins.xml");
    ASSERT_TRUE (file.replaceWithText (text));

    juce::KnownPluginList framework;
    // The reference is the framework's own recreateFromXml, run on the same text.
    framework.recreateFromXml (*juce::parseXML (text));
    juce::KnownPluginList ours;
    zvl::loadKnownPlugins (ours, file);

    // More than 250 types must survive, so the two readings cannot agree merely because both
    // dropped nearly everything.
    ASSERT_GT (framework.getNumTypes(), 250);
    // The two lists are compared by writing each back to XML text, which covers order, duplicates
    // and the blacklist together.
    EXPECT_EQ (ours.createXml()->toString(), framework.createXml()->toString());
}

TEST (PluginListFiles, ALongListLoadsInTimeProportionalToItsLengthAndPastTheMostIsCut)
{
    const auto dir = freshDir ("long-lists");
    // The list is read on the message thread as the program starts: the freeze bound, held to the
    // reading thread's processor time, lies far above the fraction of a second this takes (see
    // the benchmarks); reading entry by entry took close to a minute for twenty thousand.
    // Lists of any length up to ten times the most are cut, whatever their bytes (45,000 entries
    // run past 16 MB) and elements.
    for (const int entries : { zvl::maxKnownPlugins, 2 * zvl::maxKnownPlugins, 45000, 10 * zvl::maxKnownPlugins })
    {
        // Taking the notice first clears any notice left from an earlier row, so the one taken
        // below belongs to this load alone.
        zvl::takeSetAsideNotice();
        const auto file = dir.getChildFile ("plugins.xml");
        const auto text = vesk::knownPluginListText (entries);
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

        juce::KnownPluginList list;
        const auto start = threadCpuMs();
        zvl::loadKnownPlugins (list, file);
        // Past twice the most the list is read whole only to be cut, which costs a second or so
        // for ten times the most: too near the freeze bound for a busy machine to judge, so those
        // rows judge the cut alone.
        if (entries <= 2 * zvl::maxKnownPlugins)
        {
            EXPECT_LT (threadCpuMs() - start, vesk::test::freezeMs) << entries;
        }

        // Every row, at or above the most, must end with exactly zvl::maxKnownPlugins types.
        ASSERT_EQ (list.getNumTypes(), zvl::maxKnownPlugins) << entries;
        const auto types = list.getTypes();
        EXPECT_EQ (types.getFirst().name, "Synth " + juce::String (zvl::maxKnownPlugins - 1)) << "the first entries are kept";
        EXPECT_EQ (types.getLast().name, "Synth 0");
        // Cutting happens only in memory: the file on disk stays in place.
        EXPECT_TRUE (file.existsAsFile()) << "a long list is not damaged";

        const auto notice = zvl::takeSetAsideNotice();
        // A list holding exactly the most loads whole and leaves no notice. A longer one names the
        // file and the number kept.
        if (entries > zvl::maxKnownPlugins)
            EXPECT_EQ (notice, "The plug-in list plugins.xml holds more than 10000 plug-ins; VESK loaded the first 10000.");
        else
            EXPECT_EQ (notice, "");
    }
}

TEST (PluginListFiles, FilesLiveInTheUsersConfigFolder)
{
    // Both files sit side by side in the same application folder under .config of privateRoot().
    const auto config = privateRoot().getChildFile (".config");
    EXPECT_EQ (zvl::knownPluginsFile(), config.getChildFile ("Hallomire/VESK/plugins.xml"));
    EXPECT_EQ (zvl::scanFoldersFile(), config.getChildFile ("Hallomire/VESK/scan-folders.txt"));
}

TEST (ScanFoldersFile, ReadingDropsBlanksAndCaseInsensitiveRepeats)
{
    struct Case { const char* text; juce::StringArray expected; };
    // Case 1: blank and whitespace-only lines go, and /A/synths goes as a case-insensitive repeat,
    // keeping the first spelling. Case 2: LF, CR and CR LF all end a line. Case 3: surrounding
    // spaces are trimmed. Case 4: empty text gives an empty list.
    const Case cases[] = {
        { "/a/Synths\r\n\r\n   \r\n/A/synths", { "/a/Synths" } },
        { "/one\n/two\r/three\r\n/four", { "/one", "/two", "/three", "/four" } },
        { " /padded \n", { "/padded" } },
        { "", {} },
    };
    const auto file = freshDir ("folders").getChildFile ("scan-folders.txt");
    for (const auto& c : cases)
    {
        file.replaceWithText (c.text);
        EXPECT_EQ (zvl::loadScanFolders (file), c.expected) << c.text;
    }
    // A missing file reads as no folders.
    EXPECT_TRUE (zvl::loadScanFolders (file.getSiblingFile ("none.txt")).isEmpty());
}

TEST (ScanFoldersFile, WritesCrLfWithoutTrailingLineEnd)
{
    const auto file = freshDir ("write").getChildFile ("new/scan-folders.txt");
    // Byte count: "/a" is 2, CR LF is 2, "/b/" is 3 and ü is 2 in UTF-8, for 9 in all. That leaves
    // no room for a BOM or a trailing line end.
    ASSERT_TRUE (zvl::saveScanFolders ({ "/a", juce::String::fromUTF8 ("/b/ü") }, file));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize()), juce::String::fromUTF8 ("/a\r\n/b/ü"));
    EXPECT_EQ (bytes.getSize(), 9u) << "UTF-8, no byte-order mark";
}

TEST (ScanFoldersFile, RememberingKeepsTheSixteenNewest)
{
    juce::StringArray folders;
    // Each of the 17 paths is new, so every call reports a change.
    for (int i = 1; i <= 17; ++i)
        EXPECT_TRUE (zvl::rememberScanFolder (folders, "/f" + juce::String (i)));

    // /f1, the oldest, is dropped, and the newest sits last at index 15.
    ASSERT_EQ (folders.size(), zvl::maxScanFolders);
    EXPECT_EQ (folders[0], "/f2");
    EXPECT_EQ (folders[15], "/f17");

    // An exact repeat is refused, but /F9 differs by case from /f9, so it is accepted and appended
    // as the newest.
    EXPECT_FALSE (zvl::rememberScanFolder (folders, "/f9")) << "already remembered";
    EXPECT_TRUE (zvl::rememberScanFolder (folders, "/F9")) << "the comparison respects case";
    EXPECT_EQ (folders[15], "/F9");

    // Lines are counted straight from the text rather than through loadScanFolders, which would
    // drop /F9 as a case-insensitive repeat of /f9.
    const auto file = freshDir ("cap").getChildFile ("scan-folders.txt");
    zvl::saveScanFolders (folders, file);
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    EXPECT_EQ (lines.size(), 16);
}
