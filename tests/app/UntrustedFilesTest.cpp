#include "FreezeBound.h"
#include "TestSupport.h"
#include <CraftedXml.h>
#include "model/ModelTestSupport.h"

#include <app/StandaloneSettings.h>
#include <cloud/VeskSession.h>
#include <engine/InstrumentHost.h>
#include <model/BoundedInput.h>
#include <model/BuildSpec.h>
#include <model/CustomStores.h>
#include <model/SettingsFiles.h>
#include <ui/ProjectFile.h>

#include <gtest/gtest.h>

#include <functional>

using UntrustedFiles = vesk::test::CleanStoresTest;

namespace
{
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::MemoryBlock bytesOf (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}

void writeBytes (const juce::File& file, const std::string& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (text.data(), text.size());
}

std::string repeated (const std::string& piece, size_t times)
{
    std::string text;
    text.reserve (piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

/** About 100 KB of open brackets: the recursive parsers run out of stack on it. */
std::string deepJson() { return repeated ("[", 100000); }

std::string deepXml (const std::string& root)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">" + repeated ("<a>", 100000)
         + repeated ("</a>", 100000) + "</" + root + ">";
}

/** Longer than any settings lines file is allowed to be. */
std::string oversizedLines (const std::string& line)
{
    return repeated (line + "\r\n", (size_t) (zvl::maxSettingsLinesBytes / (juce::int64) line.size()) + 16);
}

struct SetAsideCase
{
    const char* name;
    std::function<juce::File()> file;
    std::function<std::string()> content;
    /** Reads the file the way the program does at start-up; true when it came back with defaults. */
    std::function<bool()> loadsDefaults;
};
} // namespace

TEST_F (UntrustedFiles, OversizedOrDeeplyNestedSettingsAreSetAsideAndReportedOnce)
{
    const SetAsideCase cases[] = {
        { "session.json", [] { return zvl::VeskSession::file(); }, deepJson,
          [] { return ! zvl::VeskSession::load().signedIn; } },
        { "plugins.xml", [] { return zvl::knownPluginsFile(); }, [] { return deepXml ("KNOWNPLUGINS"); },
          []
          {
              juce::KnownPluginList list;
              zvl::loadKnownPlugins (list, zvl::knownPluginsFile());
              return list.getNumTypes() == 0;
          } },
        { "scan-folders.txt", [] { return zvl::scanFoldersFile(); }, [] { return oversizedLines ("/some/folder"); },
          [] { return zvl::loadScanFolders (zvl::scanFoldersFile()).isEmpty(); } },
        { "custom_drums.txt", [] { return zvl::customDrumsFile(); }, [] { return oversizedLines ("0\tKick\t/k.wav"); },
          []
          {
              zvl::resetCustomStoresForTesting();
              for (auto& part : zvl::customDrumStore())
                  if (! part.empty())
                      return false;
              return true;
          } },
        { "custom_grooves.txt", [] { return zvl::customGroovesFile(); }, [] { return oversizedLines ("Genre"); },
          []
          {
              zvl::resetCustomStoresForTesting();
              return zvl::customGrooves().isEmpty();
          } },
    };

    zvl::takeSetAsideNotice();
    for (const auto& c : cases)
    {
        const auto file = c.file();
        const auto content = c.content();
        writeBytes (file, content);

        EXPECT_TRUE (c.loadsDefaults()) << c.name;

        EXPECT_FALSE (file.exists()) << c.name << " is moved out of the way";
        const auto setAside = file.getSiblingFile (file.getFileName() + ".damaged");
        ASSERT_TRUE (setAside.existsAsFile()) << c.name << " is kept under a new name";
        EXPECT_EQ (bytesOf (setAside), bytesOf (content)) << c.name;

        const auto notice = zvl::takeSetAsideNotice();
        EXPECT_TRUE (notice.contains (c.name)) << notice;
        EXPECT_TRUE (notice.contains (setAside.getFileName())) << notice;
        EXPECT_EQ (zvl::takeSetAsideNotice(), "") << "told once";

        EXPECT_TRUE (c.loadsDefaults()) << c.name << " without its file";
        EXPECT_EQ (zvl::takeSetAsideNotice(), "") << "a missing file is not damaged";
    }
}

TEST_F (UntrustedFiles, ASecondDamagedCopyDoesNotReplaceTheFirst)
{
    zvl::takeSetAsideNotice();
    const auto file = zvl::VeskSession::file();
    writeBytes (file, deepJson());
    zvl::VeskSession::load();
    writeBytes (file, "{" + repeated ("\"a\":[", 5000));
    zvl::VeskSession::load();

    EXPECT_EQ (bytesOf (file.getSiblingFile ("session.json.damaged")), bytesOf (deepJson()));
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "session.json.damaged*").size(), 2);
    EXPECT_TRUE (zvl::takeSetAsideNotice().startsWith ("Damaged settings files were set aside: session.json"));
}

TEST_F (UntrustedFiles, SettingsWithinTheirLimitsAreReadAsBefore)
{
    zvl::takeSetAsideNotice();
    writeBytes (zvl::VeskSession::file(), "{\"token\": \"tok\", \"email\": \"a@b.c\", \"x\": [[[1]]]}");
    EXPECT_TRUE (zvl::VeskSession::load().signedIn);
    EXPECT_EQ (zvl::takeSetAsideNotice(), "");
    EXPECT_TRUE (zvl::VeskSession::file().existsAsFile());
}

TEST_F (UntrustedFiles, LinesThatAreNotUtf8AreDroppedAndTheRestRewrittenByteForByte)
{
    const std::string u = "\xc3\xbc"; // ü
    writeBytes (zvl::customGroovesFile(), "Alpha\r\nBad \xff\xfe name\r\nOverlong \xc0\xaf\r\nLast Genre " + u);
    zvl::resetCustomStoresForTesting();
    EXPECT_EQ (zvl::customGrooves(), juce::StringArray (juce::String ("Alpha"), juce::String::fromUTF8 (("Last Genre " + u).c_str())));
    zvl::saveCustomGrooves();
    EXPECT_EQ (bytesOf (zvl::customGroovesFile()), bytesOf ("Alpha\r\nLast Genre " + u));

    writeBytes (zvl::customDrumsFile(), "0\tKick \xed\xa0\x80\t/k.wav\n1\tSnare " + u + "\t/s" + u + ".wav");
    zvl::resetCustomStoresForTesting();
    zvl::saveCustomDrums();
    EXPECT_EQ (bytesOf (zvl::customDrumsFile()), bytesOf ("1\tSnare " + u + "\t/s" + u + ".wav"));

    const auto folders = zvl::scanFoldersFile();
    writeBytes (folders, "/ok/" + u + "\n/bad/\xe2\x82\n/last");
    EXPECT_EQ (zvl::loadScanFolders (folders), juce::StringArray (juce::String::fromUTF8 (("/ok/" + u).c_str()), juce::String ("/last")));
}

TEST_F (UntrustedFiles, ScanFoldersKeepOnlyAbsolutePathsAndTheSixteenNewest)
{
    std::string text = "relative/synths\r\n./here\r\n";
    for (int i = 1; i <= 20; ++i)
        text += "/f" + std::to_string (i) + "\r\n";
    writeBytes (zvl::scanFoldersFile(), text + "plugins");

    const auto folders = zvl::loadScanFolders (zvl::scanFoldersFile());
    ASSERT_EQ (folders.size(), zvl::maxScanFolders);
    EXPECT_EQ (folders[0], "/f5");
    EXPECT_EQ (folders[15], "/f20");

    auto list = folders;
    EXPECT_FALSE (zvl::rememberScanFolder (list, "relative/new"));
    EXPECT_EQ (list, folders);
}

TEST_F (UntrustedFiles, ProjectFilesTooLargeOrNestedTooDeepAreRefused)
{
    const auto folder = vesk::test::freshDir ("projects");
    const auto good = folder.getChildFile ("good.vesk");
    ASSERT_TRUE (zvl::writeProjectTree (juce::ValueTree ("ZarvelSpec"), good));
    EXPECT_TRUE (zvl::readProjectTree (good).isValid());

    // About 70 KB: nesting deep enough to stall the parser, short of exhausting the stack.
    const auto nested = folder.getChildFile ("nested.vesk");
    writeBytes (nested, "<ZarvelSpec>" + repeated ("<a>", 10000) + repeated ("</a>", 10000) + "</ZarvelSpec>");
    EXPECT_FALSE (zvl::readProjectTree (nested).isValid());

    const auto huge = folder.getChildFile ("huge.vesk");
    writeBytes (huge, "<ZarvelSpec bpm=\"120\">" + repeated ("<!-- padding -->", 400000) + "</ZarvelSpec>");
    EXPECT_FALSE (zvl::readProjectTree (huge).isValid());

    const auto notText = folder.getChildFile ("bytes.vesk");
    writeBytes (notText, "<ZarvelSpec lyrics=\"\xff\"/>");
    EXPECT_FALSE (zvl::readProjectTree (notText).isValid());

    EXPECT_TRUE (nested.existsAsFile() && huge.existsAsFile()) << "a project the user chose stays where it is";
}

namespace
{
/** One element with as many distinct attributes as fit in about `bytes`: the framework keeps
    every name in a sorted pool, so each new one costs time in proportion to those before it. */
std::string flatAttributes (const std::string& root, size_t bytes)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root;
    for (int i = 0; text.size() < bytes; ++i)
        text += " a" + std::to_string (i) + "=\"\"";
    return text + "/>";
}

/** Many small elements, each with a few attribute names no other element uses. */
std::string manyNames (const std::string& root, int elements)
{
    std::string text = "<" + root + ">";
    for (int i = 0; i < elements; ++i)
        text += "<P x" + std::to_string (i) + "=\"1\" y" + std::to_string (i) + "=\"2\"/>";
    return text + "</" + root + ">";
}

/** The message thread reads these files (the plug-in list as the program starts, a project as the
    user opens it), so the one bound on what reading one may cost is the freeze bound, held to
    the processor time the reading thread spent, which other programs on a busy machine do not
    stretch: a refusal takes well under 10 ms (see the benchmarks), and this only catches a reader
    that hangs, spins or stalls on one, as the framework's parser did. */
double cpuMsToRun (const std::function<void()>& work)
{
    const auto start = vesk::test::threadCpuMs();
    work();
    return vesk::test::threadCpuMs() - start;
}
} // namespace

TEST (UntrustedXml, EachLimitIsCountedAndValuesCommentsAndTheDeclarationAreSkipped)
{
    const zvl::XmlShape shape { 3, 2, 4, 5 };
    const std::pair<std::string, bool> cases[] = {
        { "<a x=\"1\" y='2'><b/><b/></a>", true },
        { "<a><b><c/></b></a>", true },
        { "<a><b><c><d/></c></b></a>", false },                  // depth 4, even closing itself
        { "<a x=\"1\" y=\"2\" z=\"3\"/>", false },               // three attributes
        { "<a x=\"&lt;b x=1 y=2 z=3&gt;\"/>", true },            // a tag inside a value is text
        { "<a><!-- <b x=\"1\" y=\"2\" z=\"3\"> --><![CDATA[<c><d><e>]]></a>", true },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a/>", true },
        { "<a><b/><b/><b/><b/></a>", false },                    // five elements
        { "<a><b x=\"1\"/><c y=\"1\"/><d z=\"1\"/></a>", false }, // a, b, c, d, x, y, z: seven names
        { "<a><b x=\"1\"/><b x=\"2\"/><b x=\"3\"/></a>", true },  // a, b, x
    };
    for (const auto& [text, fits] : cases)
    {
        zvl::XmlRefusal why {};
        const auto xml = zvl::readUntrustedXml (text.data(), text.size(), shape, &why);
        EXPECT_EQ (xml != nullptr, fits) << text;
        EXPECT_EQ (why, fits ? zvl::XmlRefusal::none : zvl::XmlRefusal::tooComplex) << text;
    }
}

TEST (UntrustedXml, ADoctypeEntitiesAndProcessingInstructionsAreRefusedAsNotAllowed)
{
    // None of our files holds any of these; a DOCTYPE is refused even with nothing inside it,
    // before its entities could be declared or used.
    const std::string cases[] = {
        "<!DOCTYPE a><a/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE a>\n<a x=\"1\"/>",
        "<!DOCTYPE a SYSTEM \"file:///etc/hostname\"><a/>",
        "<!DOCTYPE a PUBLIC \"-//A//B//EN\" \"http://127.0.0.1/a.dtd\"><a/>",
        "<!DOCTYPE a [<!ELEMENT a EMPTY>]><a/>",
        "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
        "<?xml-stylesheet href=\"a\"?><a/>",
        "<a><?pi data?></a>",
        "<a/><?after?>",
    };
    for (const auto& text : cases)
    {
        zvl::XmlRefusal why {};
        EXPECT_EQ (zvl::readUntrustedXml (text.data(), text.size(), { 4, 4, 4, 4 }, &why), nullptr) << text;
        EXPECT_EQ (why, zvl::XmlRefusal::notAllowed) << text;
    }
}

TEST (UntrustedXml, BytesThatAreNotUtf8AreRefusedWhereverTheyStand)
{
    // A lone continuation byte, an overlong slash, a surrogate, a code point past U+10FFFF, a
    // sequence cut short, and a NUL.
    const std::string bad[] = { "\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", std::string (1, '\0') };
    const std::pair<std::string, std::string> places[] = {
        { "<a x=\"", "\"/>" },
        { "<a>", "</a>" },
        { "<a><!-- ", " --></a>" },
        { "<a><![CDATA[", "]]></a>" },
        { "<a/><!-- ", " -->" },
    };
    const std::string good = "\xc3\xa9";
    for (const auto& [before, after] : places)
    {
        const auto fine = before + good + after;
        EXPECT_NE (zvl::readUntrustedXml (fine.data(), fine.size(), { 4, 4, 4, 4 }), nullptr) << fine;
        for (const auto& bytes : bad)
        {
            const auto text = before + bytes + after;
            zvl::XmlRefusal why {};
            EXPECT_EQ (zvl::readUntrustedXml (text.data(), text.size(), { 4, 4, 4, 4 }, &why), nullptr) << before;
            EXPECT_EQ (why, zvl::XmlRefusal::malformed) << before;
        }
    }
}

TEST (UntrustedXml, TheTreeHoldsWhatTheTextSays)
{
    const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<!-- saved -->\r\n"
                             "<R a=\"caf\xc3\xa9 &amp; &quot;x&quot; &#10;&#x1F3B5;&#13;\" b=''>\r\n"
                             "  <C/>\r\n  <D>t&lt;ext<![CDATA[ <raw> ]]></D>\r\n</R>\r\n";
    const auto xml = zvl::readUntrustedXml (text.data(), text.size(), { 8, 8, 8, 8 });
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "R");
    EXPECT_EQ (xml->getStringAttribute ("a"), juce::String::fromUTF8 ("caf\xc3\xa9 & \"x\" \n\xf0\x9f\x8e\xb5\r"))
        << "UTF-8 whatever the declaration says";
    EXPECT_TRUE (xml->hasAttribute ("b"));
    ASSERT_EQ (xml->getNumChildElements(), 2) << "white space between elements is no child";
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "C");
    EXPECT_EQ (xml->getChildElement (1)->getAllSubText(), "t<ext <raw> ");
}

TEST_F (UntrustedFiles, CraftedXmlIsRefusedQuicklyOnTheSettingsPathAndSetAside)
{
    for (const auto& c : vesk::craftedXml())
    {
        zvl::takeSetAsideNotice();
        const auto file = zvl::knownPluginsFile();
        const auto content = c.text ("KNOWNPLUGINS");
        writeBytes (file, content);

        juce::KnownPluginList list;
        list.addType ([] { juce::PluginDescription d; d.name = "Kept"; d.fileOrIdentifier = "urn:kept"; return d; }());
        EXPECT_LT (cpuMsToRun ([&] { zvl::loadKnownPlugins (list, file); }), vesk::test::freezeMs) << c.name;
        EXPECT_EQ (list.getNumTypes(), 1) << c.name << ": a refused file changes nothing";

        EXPECT_FALSE (file.exists()) << c.name;
        const auto setAside = file.getSiblingFile ("plugins.xml.damaged");
        EXPECT_EQ (bytesOf (setAside), bytesOf (content)) << c.name;
        EXPECT_TRUE (zvl::takeSetAsideNotice().startsWith ("A damaged settings file was set aside: plugins.xml")) << c.name;
        setAside.deleteFile();
    }
}

TEST_F (UntrustedFiles, CraftedXmlIsRefusedQuicklyOnTheProjectPathWithAMessage)
{
    const auto folder = vesk::test::freshDir ("crafted-projects");
    for (const auto& c : vesk::craftedXml())
    {
        const auto file = folder.getChildFile ("crafted.vesk");
        writeBytes (file, c.text ("ZarvelSpec"));

        juce::String refusal;
        juce::ValueTree tree;
        EXPECT_LT (cpuMsToRun ([&] { tree = zvl::readProjectTree (file, &refusal); }), vesk::test::freezeMs) << c.name;
        EXPECT_FALSE (tree.isValid()) << c.name;
        EXPECT_EQ (refusal, "\"crafted.vesk\" was not opened: it is damaged or is not a VESK project.") << c.name;
        EXPECT_TRUE (file.existsAsFile()) << "a project the user chose stays where it is";
    }
}

TEST_F (UntrustedFiles, TheHostsOwnSettingsAreCheckedBeforeTheFrameworkReadsThem)
{
    zvl::takeSetAsideNotice();
    const auto file = zvl::standaloneSettingsFile();
    EXPECT_EQ (file, juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config/VESK.settings"));

    // Written by the framework's own settings class, as the standalone host writes it.
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "VESK";
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        juce::PropertiesFile settings (file, options);
        const auto device = juce::parseXML ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"default\"/>");
        settings.setValue ("audioSetup", device.get());
        settings.setValue ("filterState", juce::MemoryBlock ("state", 5).toBase64Encoding());
        ASSERT_TRUE (settings.save());
    }
    const auto written = bytesOf (file);
    zvl::checkStandaloneSettingsFile();
    EXPECT_EQ (bytesOf (file), written) << "left as it is";
    EXPECT_EQ (zvl::takeSetAsideNotice(), "");

    const auto crafted = vesk::craftedXml()[0].text ("PROPERTIES");
    writeBytes (file, crafted);
    zvl::checkStandaloneSettingsFile();
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (bytesOf (file.getSiblingFile ("VESK.settings.damaged")), bytesOf (crafted));
    EXPECT_TRUE (zvl::takeSetAsideNotice().startsWith ("A damaged settings file was set aside: VESK.settings"));
    file.getSiblingFile ("VESK.settings.damaged").deleteFile();
}

TEST_F (UntrustedFiles, LyricsOfCharacterReferencesReadInTimeProportionalToTheirLength)
{
    // A megabyte of lyrics alternating text and references took the framework's parser seconds.
    std::string lyrics;
    while (lyrics.size() < 1000000)
        lyrics += "la&#10;&#x1F3B5;";
    const auto file = vesk::test::freshDir ("references").getChildFile ("references.vesk");
    writeBytes (file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZarvelSpec bpm=\"100\" lyrics=\"" + lyrics + "\"/>");

    juce::ValueTree tree;
    EXPECT_LT (cpuMsToRun ([&] { tree = zvl::readProjectTree (file); }), vesk::test::freezeMs);
    ASSERT_TRUE (tree.isValid());
    const auto read = tree["lyrics"].toString();
    EXPECT_EQ (read.length(), (int) (lyrics.size() / 16 * 4));
    EXPECT_TRUE (read.startsWith (juce::String::fromUTF8 ("la\n\xf0\x9f\x8e\xb5la")));
}

TEST_F (UntrustedFiles, AProjectOfLongLyricsInEveryUnicodeClassReadsBackExactly)
{
    // One character of each general category that text can hold, then enough to make 10,000.
    const char* const classes[] = {
        "A", "a", "\xc7\x85", "\xca\xb0", "\xe4\xb8\xad",                     // Lu Ll Lt Lm Lo
        "\xcc\x81", "\xe0\xa4\x83", "\xe2\x83\x9d",                           // Mn Mc Me
        "7", "\xe2\x85\xa0", "\xc2\xbd",                                      // Nd Nl No
        "_", "-", "(", ")", "\xc2\xab", "\xc2\xbb", "!",                      // Pc Pd Ps Pe Pi Pf Po
        "+", "$", "^", "\xc2\xa9",                                            // Sm Sc Sk So
        " ", "\xe2\x80\xa8", "\xe2\x80\xa9",                                  // Zs Zl Zp
        "\t", "\n", "\r", "\xe2\x80\x8b", "\xef\xbb\xbf", "\xee\x80\x80",     // Cc Cf Co
        "\xf0\x9f\x8e\xb5", "\xf4\x8f\xbf\xbd", "&", "<", ">", "\"", "'",    // astral, markup
    };
    std::string utf8;
    while (juce::String::fromUTF8 (utf8.c_str()).length() < 10000)
        for (const auto* c : classes)
            utf8 += c;

    zvl::BuildSpec spec;
    spec.lyrics = juce::String::fromUTF8 (utf8.c_str()).substring (0, 10000);
    const auto folder = vesk::test::freshDir ("unicode-project");
    const auto file = folder.getChildFile ("unicode.vesk");
    ASSERT_TRUE (zvl::writeProjectTree (spec.toValueTree(), file));

    juce::String refusal;
    const auto tree = zvl::readProjectTree (file, &refusal);
    ASSERT_TRUE (tree.isValid()) << refusal;
    EXPECT_EQ (tree["lyrics"].toString(), spec.lyrics);
    zvl::BuildSpec back;
    back.fromValueTree (tree);
    EXPECT_TRUE (back.toValueTree().isEquivalentTo (spec.toValueTree())) << "every field as written";

    // An independent reader agrees on the lyrics, character for character.
    const auto expected = folder.getChildFile ("expected.txt");
    expected.replaceWithData (spec.lyrics.toRawUTF8(), spec.lyrics.getNumBytesAsUTF8());
    juce::String out;
    EXPECT_EQ (vesk::test::runCommand ({ "/usr/bin/python3", "-c",
                                         "import sys, xml.etree.ElementTree as E\n"
                                         "a = E.parse(sys.argv[1]).getroot().get('lyrics')\n"
                                         "b = open(sys.argv[2], encoding='utf-8', newline='').read()\n"
                                         "print(len(a), a == b)",
                                         file.getFullPathName(), expected.getFullPathName() },
                                       &out),
               0);
    EXPECT_EQ (out.trim(), "10000 True");
}

TEST_F (UntrustedFiles, CharactersXmlCannotHoldAreLeftOutOfASavedProject)
{
    zvl::BuildSpec spec;
    spec.lyrics = juce::String ("one") + juce::String::charToString (1) + "two" + juce::String::charToString (0xffff) + "\tthree";
    const auto file = vesk::test::freshDir ("controls").getChildFile ("controls.vesk");
    ASSERT_TRUE (zvl::writeProjectTree (spec.toValueTree(), file));
    const auto tree = zvl::readProjectTree (file);
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree["lyrics"].toString(), "onetwo\tthree");
}

TEST_F (UntrustedFiles, KnownPluginListsOfAShapeNoRealListHasAreSetAsideQuickly)
{
    const std::pair<const char*, std::string> cases[] = {
        { "one element with 3.5 MB of attributes", flatAttributes ("KNOWNPLUGINS", 3500000) },
        { "fifty thousand elements", manyNames ("KNOWNPLUGINS", 50000) },
    };

    for (const auto& [name, content] : cases)
    {
        zvl::takeSetAsideNotice();
        const auto file = zvl::knownPluginsFile();
        writeBytes (file, content);

        juce::KnownPluginList list;
        EXPECT_LT (cpuMsToRun ([&] { zvl::loadKnownPlugins (list, file); }), vesk::test::freezeMs) << name;
        EXPECT_EQ (list.getNumTypes(), 0) << name;
        EXPECT_FALSE (file.exists()) << name;
        EXPECT_TRUE (file.getSiblingFile ("plugins.xml.damaged").existsAsFile()) << name;
        EXPECT_TRUE (zvl::takeSetAsideNotice().startsWith ("A damaged settings file was set aside: plugins.xml")) << name;
        file.getSiblingFile ("plugins.xml.damaged").deleteFile();
    }
}

TEST_F (UntrustedFiles, ProjectFilesOfAShapeNoProjectHasAreRefusedQuicklyWithAMessage)
{
    const auto folder = vesk::test::freshDir ("shaped-projects");
    const std::pair<const char*, std::string> cases[] = {
        { "flat.vesk", flatAttributes ("ZarvelSpec", 1000000) },
        { "names.vesk", manyNames ("ZarvelSpec", 10000) },
        { "big.vesk", flatAttributes ("ZarvelSpec", 4000000) },
    };

    for (const auto& [name, content] : cases)
    {
        const auto file = folder.getChildFile (name);
        writeBytes (file, content);
        juce::String refusal;
        juce::ValueTree tree;
        EXPECT_LT (cpuMsToRun ([&] { tree = zvl::readProjectTree (file, &refusal); }), vesk::test::freezeMs) << name;
        EXPECT_FALSE (tree.isValid()) << name;
        EXPECT_EQ (refusal, "\"" + juce::String (name) + "\" was not opened: it is larger or more complex than any VESK project.");
        EXPECT_TRUE (file.existsAsFile()) << "a project the user chose stays where it is";
    }

    const auto good = folder.getChildFile ("good.vesk");
    zvl::BuildSpec spec;
    spec.lyrics = juce::String (std::string (20000, 'l'));
    ASSERT_TRUE (zvl::writeProjectTree (spec.toValueTree(), good));
    juce::String refusal;
    EXPECT_TRUE (zvl::readProjectTree (good, &refusal).isValid());
    EXPECT_EQ (refusal, "");
}

TEST_F (UntrustedFiles, ScanFolderLinesAreStoredTrimmed)
{
    writeBytes (zvl::scanFoldersFile(), "  /synths/one\r\n\t/synths/two \r\n/synths/one");
    EXPECT_EQ (zvl::loadScanFolders (zvl::scanFoldersFile()), juce::StringArray ("/synths/one", "/synths/two"));
}
