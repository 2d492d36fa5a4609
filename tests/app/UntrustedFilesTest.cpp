/*
 * Tests how the program reads files it did not write itself: the settings files read at start, the
 * host's settings, project files, and the untrusted XML reader beneath them. A settings file that
 * is too large, too deep, not UTF-8, not a regular file, or a folder is renamed with ".damaged"
 * added and named once in the notice that takeSetAsideNotice hands out and clears. A file that
 * cannot be read or moved is left alone and not saved over. A project the user opens is never
 * moved; it is refused with a message. Several tests bound the CPU time a refusal costs, and two
 * run their checks as an unprivileged user in a forked child.
 */
#include "FreezeBound.h"
#include "TestSupport.h"
#include <CraftedXml.h>
#include "model/ModelTestSupport.h"

#include <app/PluginProcessor.h>
#include <app/StandaloneSettings.h>
#include <cloud/VeskSession.h>
#include <engine/InstrumentHost.h>
#include <model/BoundedInput.h>
#include <model/BuildSpec.h>
#include <model/CustomStores.h>
#include <model/SettingsFiles.h>
#include <ui/ProjectFile.h>
#include <ui/build/CustomGenres.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using UntrustedFiles = vesk::test::CleanStoresTest;

namespace
{
// loadFileAsData's result is ignored. A file that cannot be read gives an empty block, which
// differs from any content these tests wrote.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::MemoryBlock bytesOf (const std::string& text)
{
    // Built from data() and size(), so a NUL inside the text is kept and compared like any other
    // byte.
    return juce::MemoryBlock (text.data(), text.size());
}

void writeBytes (const juce::File& file, const std::string& text)
{
    // The settings folder may not exist yet, so it is created before the write.
    file.getParentDirectory().createDirectory();
    file.replaceWithData (text.data(), text.size());
}

std::string repeated (const std::string& piece, size_t times)
{
    std::string text;
    // Reserved once, so the loop appends up to hundreds of thousands of pieces without growing the
    // buffer again.
    text.reserve (piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

/** About 100 KB of open brackets: the recursive parsers run out of stack on it. */
std::string deepJson() { return repeated ("[", 100000); }

std::string deepXml (const std::string& root)
{
    // 100000 opening tags of three bytes and as many closing tags of four make about 700 KB,
    // nested 100000 deep under the given root.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">" + repeated ("<a>", 100000)
         + repeated ("</a>", 100000) + "</" + root + ">";
}

/** Longer than any settings lines file is allowed to be. */
std::string oversizedLines (const std::string& line)
{
    // The repeat count is the limit divided by the line's length, plus 16. The line text alone
    // therefore passes the limit by 16 lines before the line ends are counted: with a 1000-byte
    // limit, "Genre" gives 216 lines of 7 bytes, or 1512 bytes.
    return repeated (line + "\r\n", (size_t) (zvl::maxSettingsLinesBytes / (juce::int64) line.size()) + 16);
}

struct SetAsideCase
{
    // The file's name, which the notice must also contain.
    const char* name;
    // Called afresh for each case, so the path is taken wherever the stores keep their files
    // during the test.
    std::function<juce::File()> file;
    // The bytes written, later compared byte for byte with the set-aside copy.
    std::function<std::string()> content;
    /** Reads the file the way the program does at start-up; true when it came back with defaults. */
    std::function<bool()> loadsDefaults;
};

/** Every settings file the program reads at start-up, with content over its limits. */
std::vector<SetAsideCase> startUpFiles()
{
    // Each case pairs a start-up file with content past one of its limits (depth for the JSON and
    // XML files, size for the line files) and with the call that reads it. Every case expects
    // defaults both on damaged content and again once the file is gone.
    return {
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
              // After the reset, the store is read from its file again, as the UTF-8 test below
              // relies on. The loop then requires every drum part to be empty.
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
        { "VESK.settings", [] { return zvl::standaloneSettingsFile(); }, [] { return deepXml ("PROPERTIES"); },
          []
          {
              const auto settings = zvl::readStandaloneSettings (zvl::standaloneSettingsFile());
              // Defaults mean no plain values and no XML values.
              return settings.values.size() == 0 && settings.xmlValues.empty();
          } },
    };
}
} // namespace

TEST_F (UntrustedFiles, OversizedOrDeeplyNestedSettingsAreSetAsideAndReportedOnce)
{
    const auto cases = startUpFiles();

    // Drains any leftover notice, so each take below sees only the current case's.
    zvl::takeSetAsideNotice();
    for (const auto& c : cases)
    {
        const auto file = c.file();
        const auto content = c.content();
        writeBytes (file, content);

        // Reading with the damaged file in place is what sets it aside.
        EXPECT_TRUE (c.loadsDefaults()) << c.name;

        EXPECT_FALSE (file.exists()) << c.name << " is moved out of the way";
        // The set-aside copy sits beside the file, named with ".damaged" added to the file's own
        // name.
        const auto setAside = file.getSiblingFile (file.getFileName() + ".damaged");
        ASSERT_TRUE (setAside.existsAsFile()) << c.name << " is kept under a new name";
        EXPECT_EQ (bytesOf (setAside), bytesOf (content)) << c.name;

        // The notice names both the file and its new name. Taking it clears it, so the second take
        // comes back empty.
        const auto notice = zvl::takeSetAsideNotice();
        EXPECT_TRUE (notice.contains (c.name)) << notice;
        EXPECT_TRUE (notice.contains (setAside.getFileName())) << notice;
        EXPECT_EQ (zvl::takeSetAsideNotice(), "") << "told once";

        // A second read, with no file now, gives defaults again and adds nothing to the notice.
        EXPECT_TRUE (c.loadsDefaults()) << c.name << " without its file";
        EXPECT_EQ (zvl::takeSetAsideNotice(), "") << "a missing file is not damaged";
        // Deleted, so no earlier copy remains under the same name.
        setAside.deleteFile();
    }
}

TEST_F (UntrustedFiles, AFifoOrADeviceInPlaceOfASettingsFileIsSetAsideWithoutBeingRead)
{
    // Opening a FIFO for reading waits for a writer, and /dev/zero never ends: a reader that
    // opened either would hold the start for ever (or until memory ran out), and this test with it.
    for (const auto& c : startUpFiles())
    {
        // Each start-up file is tried twice: as a FIFO and as a symbolic link to /dev/zero.
        for (const bool fifo : { true, false })
        {
            SCOPED_TRACE (juce::String (c.name) + (fifo ? " as a FIFO" : " as a link to /dev/zero"));
            zvl::takeSetAsideNotice();
            const auto file = c.file();
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            const auto path = file.getFullPathName().toStdString();
            // mkfifo and symlink both return 0 on success. Either one puts a non-regular file
            // exactly where the settings file would be.
            ASSERT_EQ (fifo ? ::mkfifo (path.c_str(), 0600) : ::symlink ("/dev/zero", path.c_str()), 0);

            // The loader must judge the file by its type before opening or reading it; otherwise
            // this call would not return.
            EXPECT_TRUE (c.loadsDefaults());
            EXPECT_FALSE (file.exists()) << "moved out of the way";
            const auto setAside = file.getSiblingFile (file.getFileName() + ".damaged");
            EXPECT_TRUE (setAside.existsAsFile());
            EXPECT_TRUE (zvl::takeSetAsideNotice().contains (setAside.getFileName()));
            setAside.deleteFile();
        }
    }
}

TEST (RegularFiles, TheOneReaderTellsWhatItFoundAndReadsOnlyRegularFilesWithinTheLimit)
{
    const auto folder = vesk::test::freshDir ("regular-files");
    const auto file = folder.getChildFile ("bytes");
    writeBytes (file, "twelve bytes");
    const auto fifo = folder.getChildFile ("fifo");
    // Nothing ever opens the FIFO for writing, so a reader that opened it would wait with no end.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        const char* name;
        juce::File file;
        juce::int64 maxBytes;
        zvl::RegularFileRead outcome;
        size_t size;
    };
    // "twelve bytes" is twelve bytes long, so a limit of 12 is exactly at the limit and 11 is one
    // over. A folder counts as missing, while a FIFO and a device are notRegular.
    const Case cases[] = {
        { "within the limit", file, 12, zvl::RegularFileRead::read, 12 },
        { "one byte over", file, 11, zvl::RegularFileRead::tooLarge, 0 },
        { "missing", folder.getChildFile ("none"), 12, zvl::RegularFileRead::missing, 0 },
        { "a folder", folder, 12, zvl::RegularFileRead::missing, 0 },
        { "a FIFO", fifo, 12, zvl::RegularFileRead::notRegular, 0 },
        { "a device", juce::File ("/dev/zero"), 12, zvl::RegularFileRead::notRegular, 0 },
    };
    for (const auto& c : cases)
    {
        // The block starts with nine bytes in it. The size check then shows that every outcome
        // except read empties it rather than leaving it as it was.
        juce::MemoryBlock bytes ("left over", 9);
        EXPECT_EQ (zvl::readRegularFile (c.file, c.maxBytes, bytes), c.outcome) << c.name;
        EXPECT_EQ (bytes.getSize(), c.size) << c.name;
    }
}

TEST_F (UntrustedFiles, ASecondDamagedCopyDoesNotReplaceTheFirst)
{
    zvl::takeSetAsideNotice();
    const auto file = zvl::VeskSession::file();
    writeBytes (file, deepJson());
    // The first load sets the 100000-deep file aside as session.json.damaged.
    zvl::VeskSession::load();
    // Arrays nested 5000 deep inside an object. The second load sets this one aside too, under
    // another name starting with session.json.damaged.
    writeBytes (file, "{" + repeated ("\"a\":[", 5000));
    zvl::VeskSession::load();

    // The first copy still holds the first content; the second did not replace it.
    EXPECT_EQ (bytesOf (file.getSiblingFile ("session.json.damaged")), bytesOf (deepJson()));
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "session.json.damaged*").size(), 2);
    // Both set-asides happened before any take, so a single notice lists them together in its
    // plural form.
    EXPECT_TRUE (zvl::takeSetAsideNotice().startsWith ("Damaged settings files were set aside: session.json"));
}

TEST_F (UntrustedFiles, SettingsWithinTheirLimitsAreReadAsBefore)
{
    zvl::takeSetAsideNotice();
    // Three levels of arrays under a key the session does not use stay within the depth limit. The
    // token and email make it a signed-in session.
    writeBytes (zvl::VeskSession::file(), "{\"token\": \"tok\", \"email\": \"a@b.c\", \"x\": [[[1]]]}");
    EXPECT_TRUE (zvl::VeskSession::load().signedIn);
    EXPECT_EQ (zvl::takeSetAsideNotice(), "");
    EXPECT_TRUE (zvl::VeskSession::file().existsAsFile());
}

TEST_F (UntrustedFiles, LinesThatAreNotUtf8AreDroppedAndTheRestRewrittenByteForByte)
{
    const std::string u = "\xc3\xbc"; // ü
    // Four lines, of which the second and third carry bytes that are not UTF-8.
    writeBytes (zvl::customGroovesFile(), "Alpha\r\nBad \xff\xfe name\r\nOverlong \xc0\xaf\r\nLast Genre " + u);
    zvl::resetCustomStoresForTesting();
    // The store keeps only the two valid lines, in their order.
    EXPECT_EQ (zvl::customGrooves(), juce::StringArray (juce::String ("Alpha"), juce::String::fromUTF8 (("Last Genre " + u).c_str())));
    // Saving rewrites the file from the store: the kept lines joined by "\r\n", with no line end
    // after the last.
    zvl::saveCustomGrooves();
    EXPECT_EQ (bytesOf (zvl::customGroovesFile()), bytesOf ("Alpha\r\nLast Genre " + u));

    // Of the two drum lines only the second is valid UTF-8. After the reset reads the file, the
    // save writes that line alone.
    writeBytes (zvl::customDrumsFile(), "0\tKick \xed\xa0\x80\t/k.wav\n1\tSnare " + u + "\t/s" + u + ".wav");
    zvl::resetCustomStoresForTesting();
    zvl::saveCustomDrums();
    EXPECT_EQ (bytesOf (zvl::customDrumsFile()), bytesOf ("1\tSnare " + u + "\t/s" + u + ".wav"));

    const auto folders = zvl::scanFoldersFile();
    writeBytes (folders, "/ok/" + u + "\n/bad/\xe2\x82\n/last");
    // The middle path is a sequence cut short, so it is dropped and the other two are kept in
    // order.
    EXPECT_EQ (zvl::loadScanFolders (folders), juce::StringArray (juce::String::fromUTF8 (("/ok/" + u).c_str()), juce::String ("/last")));
}

TEST_F (UntrustedFiles, ScanFoldersKeepOnlyAbsolutePathsAndTheSixteenNewest)
{
    // Two relative paths at the top, twenty absolute ones, and a last relative one with no line
    // end.
    std::string text = "relative/synths\r\n./here\r\n";
    for (int i = 1; i <= 20; ++i)
        text += "/f" + std::to_string (i) + "\r\n";
    writeBytes (zvl::scanFoldersFile(), text + "plugins");

    const auto folders = zvl::loadScanFolders (zvl::scanFoldersFile());
    // Of the twenty absolute paths, only the last maxScanFolders in the file stay, in file order.
    // The index checks pin them to /f5 through /f20.
    ASSERT_EQ (folders.size(), zvl::maxScanFolders);
    EXPECT_EQ (folders[0], "/f5");
    EXPECT_EQ (folders[15], "/f20");

    auto list = folders;
    // A relative path is refused, and the list is left as it was.
    EXPECT_FALSE (zvl::rememberScanFolder (list, "relative/new"));
    EXPECT_EQ (list, folders);
}

TEST_F (UntrustedFiles, ProjectFilesTooLargeOrNestedTooDeepAreRefused)
{
    const auto folder = vesk::test::freshDir ("projects");
    const auto good = folder.getChildFile ("good.vesk");
    // An empty tree under the project's root name, written and read back, shows the reader accepts
    // what the writer makes.
    ASSERT_TRUE (zvl::writeProjectTree (juce::ValueTree ("ZarvelSpec"), good));
    EXPECT_TRUE (zvl::readProjectTree (good).isValid());

    // About 70 KB: nesting deep enough to stall the parser, short of exhausting the stack.
    const auto nested = folder.getChildFile ("nested.vesk");
    // 10000 nested elements, about 70 KB in all.
    writeBytes (nested, "<ZarvelSpec>" + repeated ("<a>", 10000) + repeated ("</a>", 10000) + "</ZarvelSpec>");
    EXPECT_FALSE (zvl::readProjectTree (nested).isValid());

    const auto huge = folder.getChildFile ("huge.vesk");
    // Each comment is 16 bytes, so 400000 of them make about 6.4 MB around a root that is
    // otherwise tiny and valid.
    writeBytes (huge, "<ZarvelSpec bpm=\"120\">" + repeated ("<!-- padding -->", 400000) + "</ZarvelSpec>");
    EXPECT_FALSE (zvl::readProjectTree (huge).isValid());

    const auto notText = folder.getChildFile ("bytes.vesk");
    // One byte that is not UTF-8, inside an attribute.
    writeBytes (notText, "<ZarvelSpec lyrics=\"\xff\"/>");
    EXPECT_FALSE (zvl::readProjectTree (notText).isValid());

    // The refusals above leave project files where they are, unlike settings files.
    EXPECT_TRUE (nested.existsAsFile() && huge.existsAsFile()) << "a project the user chose stays where it is";
}

namespace
{
/** One element with as many distinct attributes as fit in about `bytes`: the framework keeps
    every name in a sorted pool, so each new one costs time in proportion to those before it. */
std::string flatAttributes (const std::string& root, size_t bytes)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root;
    // Attributes a0, a1 and so on, with empty values, are added until the text reaches `bytes`.
    // Every name is new, and the text may pass the size by one attribute.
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
    // Both readings come from the calling thread's CPU clock. The work must run on this thread,
    // and time spent by other threads or programs is not counted.
    const auto start = vesk::test::threadCpuMs();
    work();
    return vesk::test::threadCpuMs() - start;
}
} // namespace

TEST (UntrustedXml, EachLimitIsCountedAndValuesCommentsAndTheDeclarationAreSkipped)
{
    // The cases sit either side of these limits: depth 3 passes and 4 fails, two attributes on an
    // element pass and three fail, three elements pass and five fail, and four distinct names pass
    // and seven fail. Names inside comments, CDATA and attribute values do not count.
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
        // A refusal for size or shape is reported as tooComplex; a document that fits leaves none.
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
        // Four of each is far more than these tiny documents need, so only what they contain can
        // be the reason for refusal.
        EXPECT_EQ (zvl::readUntrustedXml (text.data(), text.size(), { 4, 4, 4, 4 }, &why), nullptr) << text;
        EXPECT_EQ (why, zvl::XmlRefusal::notAllowed) << text;
    }
}

TEST (UntrustedXml, BytesThatAreNotUtf8AreRefusedWhereverTheyStand)
{
    // A lone continuation byte, an overlong slash, a surrogate, a code point past U+10FFFF, a
    // sequence cut short, and a NUL.
    const std::string bad[] = { "\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", std::string (1, '\0') };
    // Each pair wraps the bytes: in an attribute value, in text, in a comment, in CDATA, and in a
    // comment after the root element.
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
        // Each place first holds a valid two-byte character and must be accepted, so a refusal
        // below comes from the bytes and not from the place.
        EXPECT_NE (zvl::readUntrustedXml (fine.data(), fine.size(), { 4, 4, 4, 4 }), nullptr) << fine;
        for (const auto& bytes : bad)
        {
            const auto text = before + bytes + after;
            zvl::XmlRefusal why {};
            EXPECT_EQ (zvl::readUntrustedXml (text.data(), text.size(), { 4, 4, 4, 4 }, &why), nullptr) << before;
            // Bad encoding is reported as malformed, not as tooComplex or notAllowed.
            EXPECT_EQ (why, zvl::XmlRefusal::malformed) << before;
        }
    }
}

TEST (UntrustedXml, Utf16IsRefusedWithOrWithoutAByteOrderMark)
{
    // Nothing we write is UTF-16; the reader takes UTF-8 alone, with its byte-order mark or without.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a b=\"c\"/>";
    const auto utf16 = [&xml] (bool bigEndian, bool mark)
    {
        // Encodes the document as two-byte units after an optional mark: each ASCII character with
        // a zero byte before it for big-endian or after it for little-endian.
        std::string text = mark ? (bigEndian ? "\xfe\xff" : "\xff\xfe") : "";
        for (const char c : xml)
            text += bigEndian ? std::string { '\0', c } : std::string { c, '\0' };
        return text;
    };
    const std::pair<const char*, std::string> cases[] = {
        { "UTF-16 little-endian with its mark", utf16 (false, true) },
        { "UTF-16 big-endian with its mark", utf16 (true, true) },
        { "UTF-16 little-endian without a mark", utf16 (false, false) },
        { "UTF-16 big-endian without a mark", utf16 (true, false) },
        { "a UTF-16 mark before UTF-8", "\xff\xfe<a b=\"c\"/>" },
    };
    for (const auto& [name, text] : cases)
    {
        zvl::XmlRefusal why {};
        EXPECT_EQ (zvl::readUntrustedXml (text.data(), text.size(), { 4, 4, 4, 4 }, &why), nullptr) << name;
        EXPECT_EQ (why, zvl::XmlRefusal::malformed) << name;
    }

    // The UTF-8 byte-order mark is the one mark accepted, and the attribute after it is read.
    const std::string utf8WithMark = "\xef\xbb\xbf<a b=\"c\"/>";
    const auto read = zvl::readUntrustedXml (utf8WithMark.data(), utf8WithMark.size(), { 4, 4, 4, 4 });
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->getStringAttribute ("b"), "c");
}

TEST (UntrustedXml, TheTreeHoldsWhatTheTextSays)
{
    // The declaration names another encoding, but the bytes are read as UTF-8. The attribute mixes
    // entity references with decimal and hexadecimal character references, and the second child
    // holds CDATA.
    const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<!-- saved -->\r\n"
                             "<R a=\"caf\xc3\xa9 &amp; &quot;x&quot; &#10;&#x1F3B5;&#13;\" b=''>\r\n"
                             "  <C/>\r\n  <D>t&lt;ext<![CDATA[ <raw> ]]></D>\r\n</R>\r\n";
    const auto xml = zvl::readUntrustedXml (text.data(), text.size(), { 8, 8, 8, 8 });
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "R");
    EXPECT_EQ (xml->getStringAttribute ("a"), juce::String::fromUTF8 ("caf\xc3\xa9 & \"x\" \n\xf0\x9f\x8e\xb5\r"))
        << "UTF-8 whatever the declaration says";
    EXPECT_TRUE (xml->hasAttribute ("b"));
    // The line ends and spaces between elements produce no text children.
    ASSERT_EQ (xml->getNumChildElements(), 2) << "white space between elements is no child";
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "C");
    // The decoded reference and the CDATA, including its spaces, join into one string.
    EXPECT_EQ (xml->getChildElement (1)->getAllSubText(), "t<ext <raw> ");
}

TEST_F (UntrustedFiles, CraftedXmlIsRefusedQuicklyOnTheSettingsPathAndSetAside)
{
    // craftedXml supplies documents built to slow or stall a parser. Each one is written under the
    // plug-in list's root element.
    for (const auto& c : vesk::craftedXml())
    {
        zvl::takeSetAsideNotice();
        const auto file = zvl::knownPluginsFile();
        const auto content = c.text ("KNOWNPLUGINS");
        writeBytes (file, content);

        juce::KnownPluginList list;
        // The list already holds one entry; a refused load must leave it holding exactly that one.
        list.addType ([] { juce::PluginDescription d; d.name = "Kept"; d.fileOrIdentifier = "urn:kept"; return d; }());
        EXPECT_LT (cpuMsToRun ([&] { zvl::loadKnownPlugins (list, file); }), vesk::test::freezeMs) << c.name;
        EXPECT_EQ (list.getNumTypes(), 1) << c.name << ": a refused file changes nothing";

        EXPECT_FALSE (file.exists()) << c.name;
        const auto setAside = file.getSiblingFile ("plugins.xml.damaged");
        EXPECT_EQ (bytesOf (setAside), bytesOf (content)) << c.name;
        // A single file set aside gives the notice's singular form.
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
        // The same documents, written under the project's root element.
        writeBytes (file, c.text ("ZarvelSpec"));

        juce::String refusal;
        juce::ValueTree tree;
        EXPECT_LT (cpuMsToRun ([&] { tree = zvl::readProjectTree (file, &refusal); }), vesk::test::freezeMs) << c.name;
        EXPECT_FALSE (tree.isValid()) << c.name;
        // The message quotes the file's name and gives "damaged or not a project" as the reason.
        EXPECT_EQ (refusal, "\"crafted.vesk\" was not opened: it is damaged or is not a VESK project.") << c.name;
        EXPECT_TRUE (file.existsAsFile()) << "a project the user chose stays where it is";
    }
}

TEST_F (UntrustedFiles, TheHostsSettingsAreReadAndWrittenByOurOwnReaderInTheFrameworksForm)
{
    zvl::takeSetAsideNotice();
    const auto file = zvl::standaloneSettingsFile();
    EXPECT_EQ (file, juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config/VESK.settings"));

    // Options matching the framework's standalone host, so this PropertiesFile writes and reads
    // the very file the program uses.
    juce::PropertiesFile::Options options;
    options.applicationName = "VESK";
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    const auto state = juce::MemoryBlock ("state", 5).toBase64Encoding();

    // Written by the framework's own settings class, as the framework's standalone host wrote it.
    {
        // Scoped, so the PropertiesFile is destroyed before the program's reader opens the file.
        juce::PropertiesFile settings (file, options);
        const auto device = juce::parseXML ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"default\"><MIDIINPUT name=\"Keys\"/></DEVICESETUP>");
        // An XML value is stored as a child element; other values are stored as text.
        settings.setValue ("audioSetup", device.get());
        settings.setValue ("filterState", state);
        settings.setValue ("windowX", 120);
        settings.setValue ("shouldMuteInput", true);
        ASSERT_TRUE (settings.save());
    }
    const auto written = bytesOf (file);
    auto read = zvl::readStandaloneSettings (file);
    // Reading does not rewrite the file.
    EXPECT_EQ (bytesOf (file), written) << "left as it is";
    EXPECT_EQ (zvl::takeSetAsideNotice(), "");
    EXPECT_EQ (read.values["filterState"], state);
    // Values come back as the framework stores them, as text: an int as its digits and true as
    // "1".
    EXPECT_EQ (read.values["windowX"], "120");
    EXPECT_EQ (read.values["shouldMuteInput"], "1");
    // The XML value is kept parsed in xmlValues, child element included.
    ASSERT_EQ (read.xmlValues.count ("audioSetup"), 1u);
    EXPECT_EQ (read.xmlValues["audioSetup"]->getStringAttribute ("deviceType"), "ALSA");
    EXPECT_EQ (read.xmlValues["audioSetup"]->getNumChildElements(), 1);

    // Written by ours: the framework's settings class, and ours, read the same again.
    read.values.set ("windowY", "80");
    // The program's writer must produce a file that the framework's class reads back with every
    // value, the XML one included, and that the program's own reader reads back the same.
    ASSERT_TRUE (zvl::writeStandaloneSettings (file, read));
    {
        juce::PropertiesFile settings (file, options);
        EXPECT_EQ (settings.getValue ("filterState"), state);
        EXPECT_EQ (settings.getIntValue ("windowY"), 80);
        const auto device = settings.getXmlValue ("audioSetup");
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getStringAttribute ("audioOutputDeviceName"), "default");
    }
    const auto again = zvl::readStandaloneSettings (file);
    EXPECT_EQ (again.values, read.values);
    ASSERT_EQ (again.xmlValues.count ("audioSetup"), 1u);
    EXPECT_TRUE (again.xmlValues.at ("audioSetup")->isEquivalentTo (read.xmlValues["audioSetup"].get(), false));
    EXPECT_EQ (zvl::takeSetAsideNotice(), "");

    // The first crafted document, under the settings root, sets the whole file aside.
    const auto crafted = vesk::craftedXml()[0].text ("PROPERTIES");
    writeBytes (file, crafted);
    EXPECT_EQ (zvl::readStandaloneSettings (file).values.size(), 0);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (bytesOf (file.getSiblingFile ("VESK.settings.damaged")), bytesOf (crafted));
    EXPECT_TRUE (zvl::takeSetAsideNotice().startsWith ("A damaged settings file was set aside: VESK.settings"));
    file.getSiblingFile ("VESK.settings.damaged").deleteFile();
}

TEST_F (UntrustedFiles, AnAudioSetUpHeldAsTextIsReadByOurReaderAndARefusedOneSetsTheFileAside)
{
    const auto file = zvl::standaloneSettingsFile();
    // A value that is not XML is written as an attribute, as the framework writes one.
    const auto withAudioSetup = [] (const std::string& text)
    {
        // Builds a PROPERTIES root with one VALUE whose val attribute holds `text` as a string, so
        // the audio set-up arrives as escaped text rather than as a child element.
        juce::XmlElement root ("PROPERTIES");
        auto* value = root.createNewChildElement ("VALUE");
        value->setAttribute ("name", "audioSetup");
        value->setAttribute ("val", juce::String::fromUTF8 (text.data(), (int) text.size()));
        return root.toString().toStdString();
    };

    zvl::takeSetAsideNotice();
    // A short, valid set-up given as text is parsed into xmlValues.
    writeBytes (file, withAudioSetup ("<DEVICESETUP deviceType=\"JACK\"/>"));
    const auto good = zvl::readStandaloneSettings (file);
    ASSERT_EQ (good.xmlValues.count ("audioSetup"), 1u);
    EXPECT_EQ (good.xmlValues.at ("audioSetup")->getStringAttribute ("deviceType"), "JACK");
    EXPECT_EQ (zvl::takeSetAsideNotice(), "");

    for (const auto& c : vesk::craftedXml())
    {
        // Each crafted document, used as the set-up's text, sets the whole settings file aside and
        // leaves no XML value.
        const auto content = withAudioSetup (c.text ("DEVICESETUP"));
        writeBytes (file, content);
        const auto read = zvl::readStandaloneSettings (file);
        EXPECT_TRUE (read.xmlValues.empty()) << c.name;
        EXPECT_FALSE (file.exists()) << c.name;
        const auto setAside = file.getSiblingFile ("VESK.settings.damaged");
        EXPECT_EQ (bytesOf (setAside), bytesOf (content)) << c.name;
        EXPECT_TRUE (zvl::takeSetAsideNotice().startsWith ("A damaged settings file was set aside: VESK.settings")) << c.name;
        setAside.deleteFile();
    }
}

TEST_F (UntrustedFiles, LyricsOfCharacterReferencesReadInTimeProportionalToTheirLength)
{
    // A megabyte of lyrics alternating text and references took the framework's parser seconds.
    std::string lyrics;
    // Each piece is 16 bytes: "la" and two references. 62500 pieces reach exactly 1000000 bytes,
    // with 125000 references in all.
    while (lyrics.size() < 1000000)
        lyrics += "la&#10;&#x1F3B5;";
    const auto file = vesk::test::freshDir ("references").getChildFile ("references.vesk");
    writeBytes (file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZarvelSpec bpm=\"100\" lyrics=\"" + lyrics + "\"/>");

    juce::ValueTree tree;
    EXPECT_LT (cpuMsToRun ([&] { tree = zvl::readProjectTree (file); }), vesk::test::freezeMs);
    ASSERT_TRUE (tree.isValid());
    const auto read = tree["lyrics"].toString();
    // Each 16-byte piece reads as four characters: l, a, a line feed and the character from the
    // hexadecimal reference. 1000000 / 16 × 4 = 250000.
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
    // Whole rounds of the list are appended until the decoded length reaches 10000; the substring
    // then cuts the text to exactly 10000 characters.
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
    // The lyrics must compare equal as a string, and the whole spec as a tree after a round trip
    // through BuildSpec.
    EXPECT_EQ (tree["lyrics"].toString(), spec.lyrics);
    zvl::BuildSpec back;
    back.fromValueTree (tree);
    EXPECT_TRUE (back.toValueTree().isEquivalentTo (spec.toValueTree())) << "every field as written";

    // An independent reader agrees on the lyrics, character for character.
    const auto expected = folder.getChildFile ("expected.txt");
    // The expected text is written as raw UTF-8 for the script to compare against.
    expected.replaceWithData (spec.lyrics.toRawUTF8(), spec.lyrics.getNumBytesAsUTF8());
    juce::String out;
    // ElementTree parses the project and takes the lyrics attribute. The expected file is opened
    // with newline='' so carriage returns stay as they are. The script prints the length and
    // whether the two texts agree.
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
    // The expected value shows character 1 and 0xFFFF being left out while the tab is kept.
    spec.lyrics = juce::String ("one") + juce::String::charToString (1) + "two" + juce::String::charToString (0xffff) + "\tthree";
    const auto file = vesk::test::freshDir ("controls").getChildFile ("controls.vesk");
    ASSERT_TRUE (zvl::writeProjectTree (spec.toValueTree(), file));
    const auto tree = zvl::readProjectTree (file);
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree["lyrics"].toString(), "onetwo\tthree");
}

TEST_F (UntrustedFiles, WhatVeskSavesItOpensWhateverBytesItsTextsWereMadeOf)
{
    // Text from outside (the X11 clipboard, a plug-in's name, a reply) becomes a string through
    // String::fromUTF8, which keeps whatever bytes it is given. Each ill-formed part is written as
    // one U+FFFD; what is well formed stays, and XML leaves out what it cannot hold.
    const std::string fffd = "\xef\xbf\xbd";
    struct Case
    {
        // Shown in each failure message.
        const char* name;
        // The raw bytes given to fromUTF8.
        std::string bytes;
        // What the text files (custom genres and the session) keep.
        std::string expected;
        /** Where XML (the project, the saved state, the plug-in list) keeps less than text files. */
        std::string expectedInXml = expected;
    };
    const Case cases[] = {
        { "well formed of every length", "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x8e\xb5\xf4\x8f\xbf\xbdz", "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x8e\xb5\xf4\x8f\xbf\xbdz" },
        { "lone continuation byte", "a\x80z", "a" + fffd + "z" },
        { "continuation bytes after a whole character", "\xc3\xa9\xbf\xbfz", "\xc3\xa9" + fffd + fffd + "z" },
        { "overlong slash", "a\xc0\xafz", "a" + fffd + fffd + "z" },
        { "overlong three-byte NUL", "a\xe0\x80\x80z", "a" + fffd + fffd + fffd + "z" },
        { "overlong four-byte", "a\xf0\x80\x80\xafz", "a" + fffd + fffd + fffd + fffd + "z" },
        { "encoded surrogate", "a\xed\xa0\x80z", "a" + fffd + fffd + fffd + "z" },
        { "encoded surrogate pair", "a\xed\xa0\xbd\xed\xb8\x80z", "a" + fffd + fffd + fffd + fffd + fffd + fffd + "z" },
        { "past U+10FFFF", "a\xf4\x90\x80\x80z", "a" + fffd + fffd + fffd + fffd + "z" },
        { "five-byte form", "a\xf8\x88\x80\x80\x80z", "a" + fffd + fffd + fffd + fffd + fffd + "z" },
        { "three-byte sequence cut short", "a\xe2\x82z", "a" + fffd + "z" },
        { "four-byte sequence cut short", "a\xf0\x9f\x8ez", "a" + fffd + "z" },
        { "sequence cut short at the end", "a\xe2\x82", "a" + fffd },
        { "0xFF and 0xFE", "a\xff\xfez", "a" + fffd + fffd + "z" },
        { "NUL in the middle", std::string ("a\0z", 3), "a" },
        { "control characters", "a\x01\t\x1fz", "a\x01\t\x1fz", "a\tz" },
        { "U+FFFE and U+FFFF", "a\xef\xbf\xbe\xef\xbf\xbfz", "a\xef\xbf\xbe\xef\xbf\xbfz", "az" },
    };

    const auto folder = vesk::test::freshDir ("written-texts");
    for (const auto& c : cases)
    {
        // fromUTF8 keeps the bytes as given, so each store below receives the ill-formed input
        // itself.
        const auto text = juce::String::fromUTF8 (c.bytes.data(), (int) c.bytes.size());
        // Compared byte for byte: the framework compares the characters it decodes, and its
        // decoder ends a text at a stray continuation byte.
        const auto bytes = [] (const juce::String& s) { return std::string (s.toRawUTF8()); };

        // The same text goes through five stores in turn: a project file, the processor's saved
        // state, the plug-in list, custom genres and the session. The first three are XML and are
        // checked against expectedInXml.
        zvl::BuildSpec spec;
        spec.lyrics = text;
        const auto project = folder.getChildFile ("texts.vesk");
        ASSERT_TRUE (zvl::writeProjectTree (spec.toValueTree(), project)) << c.name;
        juce::String refusal;
        EXPECT_EQ (bytes (zvl::readProjectTree (project, &refusal)["lyrics"].toString()), c.expectedInXml) << c.name << ": project " << refusal;

        ZarvelAudioProcessor saving, restoring;
        saving.spec.lyrics = text;
        juce::MemoryBlock state;
        saving.getStateInformation (state);
        // Restored into a second processor, so nothing from the first can show through.
        restoring.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (bytes (restoring.spec.lyrics), c.expectedInXml) << c.name << ": saved state";

        juce::KnownPluginList plugins;
        juce::PluginDescription plugin;
        plugin.name = text;
        plugin.pluginFormatName = "LV2";
        plugin.fileOrIdentifier = "urn:texts";
        plugins.addType (plugin);
        ASSERT_TRUE (zvl::saveKnownPlugins (plugins, zvl::knownPluginsFile())) << c.name;
        juce::KnownPluginList known;
        // Loaded from the same file the save wrote, which is also the file read at start.
        zvl::loadKnownPlugins (known, zvl::knownPluginsFile());
        ASSERT_EQ (known.getNumTypes(), 1) << c.name << ": plug-in list";
        EXPECT_EQ (bytes (known.getTypes()[0].name), c.expectedInXml) << c.name << ": plug-in list";

        zvl::customGrooves().clear();
        zvl::customGrooves().add (text); // as it is: a StringArray made from it would decode it first
        zvl::saveCustomGrooves();
        // The reset makes customGrooves read the saved file again.
        zvl::resetCustomStoresForTesting();
        ASSERT_EQ (zvl::customGrooves().size(), 1) << c.name << ": custom genres";
        EXPECT_EQ (bytes (zvl::customGrooves()[0]), c.expected) << c.name << ": custom genres";

        ASSERT_TRUE (zvl::VeskSession::save ("token", text)) << c.name;
        EXPECT_EQ (bytes (zvl::VeskSession::load().email), c.expected) << c.name << ": session";

        // No store set a file aside: each one read back what it wrote.
        EXPECT_EQ (zvl::takeSetAsideNotice(), "") << c.name << ": nothing was set aside";
    }
}

TEST_F (UntrustedFiles, KnownPluginListsOfAShapeNoRealListHasAreSetAsideQuickly)
{
    // Neither list is deep. One puts millions of bytes of attributes on a single element; the
    // other spreads 100000 distinct names over small elements.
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
        // The CPU bound requires the refusal to come before the cost of adding names grows large.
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
    // All three are refused for shape or size rather than as damaged, as their message shows; the
    // 1 MB and 4 MB files differ only in how many attributes they carry.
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
    // 20000-letter lyrics make a real project that is large yet within the limits, and it reads
    // with an empty refusal.
    spec.lyrics = juce::String (std::string (20000, 'l'));
    ASSERT_TRUE (zvl::writeProjectTree (spec.toValueTree(), good));
    juce::String refusal;
    EXPECT_TRUE (zvl::readProjectTree (good, &refusal).isValid());
    EXPECT_EQ (refusal, "");
}

TEST_F (UntrustedFiles, ScanFolderLinesAreStoredTrimmed)
{
    // Leading and trailing spaces and tabs are trimmed, and the second /synths/one is dropped as a
    // repeat, so the first occurrence keeps its place.
    writeBytes (zvl::scanFoldersFile(), "  /synths/one\r\n\t/synths/two \r\n/synths/one");
    EXPECT_EQ (zvl::loadScanFolders (zvl::scanFoldersFile()), juce::StringArray ("/synths/one", "/synths/two"));
}

namespace
{
constexpr uid_t nobody = 65534;

/** Runs `body` in a child process as a user other than root (root reads any file whatever its
    permissions) and gives its exit code: 0 when every check in it held, else the number of the
    first that failed. The folders it works in must let that user in. */
int asUnprivilegedUser (const std::function<int()>& body)
{
    // The change of user happens only in the child, so the parent keeps its own. The child ends
    // with _exit, so exit handlers and the buffers it shares with the parent are not run or
    // flushed twice.
    const auto child = ::fork();
    if (child == 0)
    {
        // Only root changes user. The group is set before the user, because once the user is
        // nobody the group can no longer be changed. A failure here exits with 100, which no check
        // uses.
        if (::geteuid() == 0 && (::setgid (nobody) != 0 || ::setuid (nobody) != 0))
            ::_exit (100);
        ::_exit (body());
    }
    int status = 0;
    // A failed fork or wait gives -1, as does a child that did not exit normally.
    if (child < 0 || ::waitpid (child, &status, 0) != child)
        return -1;
    // Only the low eight bits of an exit code come through, so body's codes must stay between 0
    // and 255.
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

/** A fresh folder that any user may enter and write in, inside the test's private folders. */
juce::File folderForEveryone (const juce::String& name)
{
    const auto folder = vesk::test::freshDir (name);
    // Walks from the folder up to the root and stops at "/", whose path length is 1.
    for (auto f = folder; f.getFullPathName().length() > 1; f = f.getParentDirectory())
    {
        struct stat info {};
        // Only folders this user owns can be changed. Each gets search permission added for group
        // and others, keeping its other mode bits, so the other user can pass through.
        if (::stat (f.getFullPathName().toRawUTF8(), &info) == 0 && info.st_uid == ::geteuid())
            ::chmod (f.getFullPathName().toRawUTF8(), (info.st_mode & 07777) | 0011);
    }
    ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
    return folder;
}
} // namespace

TEST_F (UntrustedFiles, AFolderInPlaceOfASettingsFileIsSetAsideSoTheNextSaveIsNotLost)
{
    for (const auto& c : startUpFiles())
    {
        SCOPED_TRACE (c.name);
        zvl::takeSetAsideNotice();
        const auto file = c.file();
        // The folder has something inside, so it can only be moved as a whole, not removed as an
        // empty folder.
        ASSERT_TRUE (file.getChildFile ("inside").createDirectory()) << "a folder with something in it";

        EXPECT_TRUE (c.loadsDefaults());
        EXPECT_FALSE (file.exists()) << "moved out of the way";
        const auto setAside = file.getSiblingFile (file.getFileName() + ".damaged");
        // The contents travel with the folder to its set-aside name.
        EXPECT_TRUE (setAside.getChildFile ("inside").isDirectory()) << "moved whole";
        EXPECT_TRUE (zvl::takeSetAsideNotice().contains (setAside.getFileName()));
        // The set-aside copy is a folder here, so it is deleted recursively.
        setAside.deleteRecursively();
    }

    // The host's settings are written again in the file's place at the next quit.
    const auto file = zvl::standaloneSettingsFile();
    // With a folder at the host settings path, the read sets it aside, and the write after it
    // creates a regular file in its place.
    ASSERT_TRUE (file.createDirectory());
    zvl::StandaloneSettings settings = zvl::readStandaloneSettings (file);
    settings.values.set ("windowX", "40");
    ASSERT_TRUE (zvl::writeStandaloneSettings (file, settings));
    EXPECT_EQ (zvl::readStandaloneSettings (file).values["windowX"], "40");
    zvl::takeSetAsideNotice();
}

TEST (RegularFiles, AFileTheUserMayNotReadIsToldApartFromAMissingOne)
{
    const auto folder = folderForEveryone ("not-permitted");
    const auto file = folder.getChildFile ("secret");
    // Every step runs in the child. Each failing step returns its own code, which is the only
    // report of where the child stopped.
    const auto code = asUnprivilegedUser ([&]
    {
        // The unprivileged user creates the file and then sets its mode to 0, so even the owner
        // may not read it.
        if (! file.replaceWithText ("private") || ::chmod (file.getFullPathName().toRawUTF8(), 0) != 0)
            return 1;
        juce::MemoryBlock bytes;
        // Unreadable is distinct from missing, and the block is left empty.
        if (zvl::readRegularFile (file, 100, bytes) != zvl::RegularFileRead::unreadable || ! bytes.isEmpty())
            return 2;
        if (zvl::readRegularFile (folder.getChildFile ("none"), 100, bytes) != zvl::RegularFileRead::missing)
            return 3;
        juce::String refusal;
        // The project reader turns the same outcome into a message saying the user may not read
        // the file.
        if (zvl::readProjectTree (file, &refusal).isValid() || ! refusal.contains ("not allowed to read"))
            return 4;
        return 0;
    });
    EXPECT_EQ (code, 0);
}

TEST (RegularFiles, ASettingsFileTheUserMayNotReadIsSetAsideOrWhereItCannotBeMovedLeftAloneForGood)
{
    const auto folder = folderForEveryone ("unreadable-settings");
    const auto code = asUnprivilegedUser ([&]
    {
        // Two settings files, each in its own folder, both made unreadable.
        const auto movable = folder.getChildFile ("movable").getChildFile ("VESK.settings");
        const auto stuck = folder.getChildFile ("stuck").getChildFile ("VESK.settings");
        for (const auto& f : { movable, stuck })
            if (! f.getParentDirectory().createDirectory() || ! f.replaceWithText ("<PROPERTIES/>")
                || ::chmod (f.getFullPathName().toRawUTF8(), 0) != 0)
                return 1;
        // A folder no one may write in: nothing in it can be renamed or replaced.
        if (::chmod (stuck.getParentDirectory().getFullPathName().toRawUTF8(), 0555) != 0)
            return 2;
        zvl::takeSetAsideNotice();

        zvl::StandaloneSettings settings;
        settings.values.set ("windowX", "40");

        // Set aside, and the quit writes a fresh file in its place.
        if (! zvl::readStandaloneSettings (movable).values.getAllKeys().isEmpty())
            return 3;
        if (movable.exists() || ! movable.getSiblingFile ("VESK.settings.damaged").existsAsFile())
            return 4;
        if (! zvl::takeSetAsideNotice().contains ("VESK.settings.damaged"))
            return 5;
        // The quit's write succeeds at the movable path.
        if (! zvl::writeStandaloneSettings (movable, settings))
            return 6;

        // Left where it is, said so, and never written over.
        zvl::readStandaloneSettings (stuck);
        if (! stuck.exists() || ! zvl::isLeftAlone (stuck) || zvl::isLeftAlone (movable))
            return 7;
        if (! zvl::takeSetAsideNotice().contains ("leaves the file as it is"))
            return 8;
        // A write to a file left alone is refused, which keeps the earlier content.
        if (zvl::writeStandaloneSettings (stuck, settings))
            return 9;
        ::chmod (stuck.getParentDirectory().getFullPathName().toRawUTF8(), 0755);
        ::chmod (stuck.getFullPathName().toRawUTF8(), 0600);
        // With the modes restored, the kept content can be read and compared.
        juce::MemoryBlock kept;
        if (! stuck.loadFileAsData (kept) || kept.toString() != "<PROPERTIES/>")
            return 10;
        return 0;
    });
    EXPECT_EQ (code, 0);
}

TEST_F (UntrustedFiles, Utf16ListFilesAreSetAsideWithTheNoticeNotReadAsEmptyAndWrittenOver)
{
    // Encodes a two-line list as UTF-16, with or without its byte-order mark, pairing each ASCII
    // character with a zero byte on the chosen side.
    const auto utf16 = [] (bool bom, bool bigEndian)
    {
        std::string bytes = bom ? (bigEndian ? std::string ("\xfe\xff", 2) : std::string ("\xff\xfe", 2)) : std::string();
        for (char c : std::string ("Lo-Fi House\r\nDrill"))
            bytes += bigEndian ? std::string (1, '\0') + c : std::string (1, c) + '\0';
        return bytes;
    };
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        { "UTF-16 LE with its mark", utf16 (true, false) },
        { "UTF-16 BE with its mark", utf16 (true, true) },
        { "UTF-16 LE without a mark", utf16 (false, false) },
    };
    for (const auto& c : cases)
    {
        for (const auto& list : { zvl::customGroovesFile(), zvl::customDrumsFile(), zvl::scanFoldersFile() })
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + list.getFileName());
            zvl::takeSetAsideNotice();
            writeBytes (list, c.bytes);
            // Nothing is returned, and the file is set aside rather than read as an empty list
            // that the next save would write over.
            EXPECT_TRUE (zvl::readSettingsLines (list, zvl::maxSettingsLinesBytes).isEmpty());
            EXPECT_FALSE (list.exists());
            const auto setAside = list.getSiblingFile (list.getFileName() + ".damaged");
            EXPECT_EQ (bytesOf (setAside), bytesOf (c.bytes)) << "kept byte for byte";
            EXPECT_TRUE (zvl::takeSetAsideNotice().contains (setAside.getFileName()));
            setAside.deleteFile();
        }
    }

    // UTF-8 lists read as before.
    zvl::takeSetAsideNotice();
    writeBytes (zvl::customGroovesFile(), "Lo-Fi House\r\nDrill");
    // A UTF-8 list splits at "\r\n" into its two lines.
    EXPECT_EQ (zvl::readSettingsLines (zvl::customGroovesFile(), zvl::maxSettingsLinesBytes), juce::StringArray ({ "Lo-Fi House", "Drill" }));
    EXPECT_EQ (zvl::takeSetAsideNotice(), "");
}

namespace
{
/** The host's settings file holding one audio set-up whose attribute `name` is `value`. */
std::string settingsWithSetupAttribute (const juce::String& name, const juce::String& value)
{
    // Builds the host settings with an XML audio set-up holding deviceType and one more attribute,
    // plus a plain windowX value beside it. That lets a test check that only the set-up is
    // dropped.
    juce::XmlElement root ("PROPERTIES");
    auto* setup = root.createNewChildElement ("VALUE");
    setup->setAttribute ("name", "audioSetup");
    auto* device = setup->createNewChildElement ("DEVICESETUP");
    device->setAttribute ("deviceType", "ALSA");
    device->setAttribute (name, value);
    auto* window = root.createNewChildElement ("VALUE");
    window->setAttribute ("name", "windowX");
    window->setAttribute ("val", "40");
    return root.toString().toStdString();
}
} // namespace

TEST_F (UntrustedFiles, AnAudioSetUpPastWhatAnyDeviceHasIsDroppedWithTheNoticeAndTheRestKept)
{
    // A run of `digits` ones, standing in for a channel mask.
    const auto mask = [] (int digits) { return juce::String::repeatedString ("1", digits); };
    const auto name = [] (int characters) { return juce::String::repeatedString ("n", characters); };
    struct Case
    {
        const char* attribute;
        juce::String value;
        bool kept;
    };
    // 512 digits or characters pass and 513 fail, for both kinds of attribute. Far longer values,
    // and a rate given as a long string, fail too.
    const Case cases[] = {
        { "audioDeviceInChans", mask (2), true },
        { "audioDeviceOutChans", mask (512), true },
        { "audioDeviceOutChans", mask (513), false },
        { "audioDeviceInChans", mask (1000000), false },
        { "audioOutputDeviceName", name (512), true },
        { "audioOutputDeviceName", name (513), false },
        { "audioInputDeviceName", name (100000), false },
        { "audioDeviceRate", name (100000), false },
    };
    const auto file = zvl::standaloneSettingsFile();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.attribute) + " of " + juce::String (c.value.length()));
        zvl::takeSetAsideNotice();
        writeBytes (file, settingsWithSetupAttribute (c.attribute, c.value));
        const auto settings = zvl::readStandaloneSettings (file);
        // Dropping the set-up keeps every other value, and the file stays in place.
        EXPECT_EQ (settings.values["windowX"], "40") << "everything else is kept";
        EXPECT_TRUE (file.existsAsFile()) << "the file is not set aside";
        EXPECT_EQ (settings.xmlValues.count ("audioSetup"), c.kept ? 1u : 0u);
        const auto notice = zvl::takeSetAsideNotice();
        // The notice mentions the audio set-up exactly when the set-up was dropped.
        EXPECT_EQ (notice.contains ("audio set-up"), ! c.kept) << notice;
    }
}

TEST_F (UntrustedFiles, WhatTheHostsSettingsWriterWritesItsReaderReadsAndAFilePastTheLimitIsNotWritten)
{
    const auto file = zvl::standaloneSettingsFile();
    zvl::StandaloneSettings settings;
    settings.values.set ("windowX", "40");
    ASSERT_TRUE (zvl::writeStandaloneSettings (file, settings));
    const auto before = bytesOf (file);

    // Past the reader's limit: the next start would set the whole file aside.
    zvl::StandaloneSettings tooLarge;
    tooLarge.values = settings.values;
    // 17 MiB in one value, more than the reader takes. The writer refuses it, and the file keeps
    // what it had.
    tooLarge.values.set ("filterState", juce::String::repeatedString ("A", 17 * 1024 * 1024));
    EXPECT_FALSE (zvl::writeStandaloneSettings (file, tooLarge));
    EXPECT_EQ (bytesOf (file), before) << "the file before it stays";

    // Names that differ only in letter case, one held as XML: each reads back as it was written.
    zvl::takeSetAsideNotice();
    // "a" is held as XML and "A" as text. The round trip must keep them apart, each in its own
    // form.
    writeBytes (file, "<PROPERTIES><VALUE name=\"a\"><X y=\"1\"/></VALUE><VALUE name=\"A\" val=\"t\"/></PROPERTIES>");
    const auto read = zvl::readStandaloneSettings (file);
    ASSERT_TRUE (zvl::writeStandaloneSettings (file, read));
    const auto again = zvl::readStandaloneSettings (file);
    EXPECT_EQ (again.values, read.values);
    EXPECT_EQ (again.xmlValues.size(), read.xmlValues.size());
    EXPECT_EQ (again.values["A"], "t");
}

TEST_F (UntrustedFiles, AHostsSettingsFileAtItsLimitIsReadAndWrittenAgainWithinTheFreezeBound)
{
    // Six instruments kept with states at the cap, the saved state as the host keeps it, and
    // enough besides to bring the file to the reader's limit: what a start and a quit do with it
    // on the message thread.
    juce::ValueTree state ("ZarvelState");
    state.appendChild (zvl::BuildSpec().toValueTree(), nullptr);
    // A state of the largest size kept for one instrument, filled with a varied byte pattern.
    juce::MemoryBlock pluginState ((size_t) zvl::maxSavedInstrumentStateBytes, false);
    for (size_t i = 0; i < pluginState.getSize(); ++i)
        pluginState[i] = (char) (i * 13);
    // One instrument per stem, each carrying the whole state as base64.
    for (int stem = 0; stem < zvl::numStems; ++stem)
    {
        juce::ValueTree instrument ("Instrument");
        instrument.setProperty ("stem", stem, nullptr);
        instrument.setProperty ("desc", "VST3-Gone-" + juce::String (stem), nullptr);
        instrument.setProperty ("layer", false, nullptr);
        instrument.setProperty ("state", pluginState.toBase64Encoding(), nullptr);
        state.appendChild (instrument, nullptr);
    }
    juce::MemoryBlock stateBytes;
    {
        juce::MemoryOutputStream out (stateBytes, false);
        state.writeToStream (out);
    }
    zvl::StandaloneSettings settings;
    settings.values.set ("filterState", stateBytes.toBase64Encoding());
    // room is what remains of 16 MiB once the filterState text and 1024 more bytes are taken.
    // lastStateFile is made that long to bring the file near the reader's limit.
    const auto room = 16 * 1024 * 1024 - 1024 - settings.values["filterState"].length();
    ASSERT_GT (room, 0);
    settings.values.set ("lastStateFile", juce::String::repeatedString ("x", room));
    const auto file = zvl::standaloneSettingsFile();
    ASSERT_TRUE (zvl::writeStandaloneSettings (file, settings));
    std::printf ("settings file at the limit: %lld bytes\n", (long long) file.getSize());

    ZarvelAudioProcessor processor;
    zvl::StandaloneSettings read;
    // A start: the settings are read, and the saved state is decoded and restored into a
    // processor. An ASSERT inside the lambda returns only from the lambda.
    const auto startMs = cpuMsToRun ([&]
    {
        read = zvl::readStandaloneSettings (file);
        juce::MemoryBlock restored;
        ASSERT_TRUE (restored.fromBase64Encoding (read.values["filterState"]));
        processor.setStateInformation (restored.getData(), (int) restored.getSize());
    });
    // A quit: the state is saved, encoded and written back together with the other values.
    const auto quitMs = cpuMsToRun ([&]
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        read.values.set ("filterState", saved.toBase64Encoding());
        EXPECT_TRUE (zvl::writeStandaloneSettings (file, read));
    });
    std::printf ("CPU on the reading thread: start %.0f ms, quit %.0f ms\n", startMs, quitMs);
    EXPECT_EQ (read.values["lastStateFile"].length(), room);
    // Start and quit together must stay under the freeze bound.
    EXPECT_LT (startMs + quitMs, vesk::test::freezeMs);
    // The file written at quit holds the whole state.
    EXPECT_EQ (zvl::readStandaloneSettings (file).values["filterState"], read.values["filterState"]) << "written whole";
}

TEST_F (UntrustedFiles, AProjectThatIsAPipeOrADeviceIsRefusedAtOnceWithAMessage)
{
    const auto folder = vesk::test::freshDir ("not-a-project");
    // A FIFO and a link to /dev/zero, each named as a project.
    const auto fifo = folder.getChildFile ("x.vesk"), zero = folder.getChildFile ("zero.vesk");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::symlink ("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);
    for (const auto& f : { fifo, zero })
    {
        juce::String refusal;
        EXPECT_FALSE (zvl::readProjectTree (f, &refusal).isValid());
        EXPECT_EQ (refusal, "\"" + f.getFileName() + "\" was not opened: it is a pipe, a device or a socket, not a file.");
    }
    juce::String refusal;
    EXPECT_FALSE (zvl::readProjectTree (folder, &refusal).isValid());
    // A folder produces no message.
    EXPECT_EQ (refusal, "") << "a folder, as before, says nothing";
}

namespace
{
// Shared by readWithErrors and the tests; each test sets it before the reads it means to fail.
std::atomic<int> readErrorsLeft { 0 };

/** A disk that answers the next `readErrorsLeft` reads with EIO, then reads as any. */
ssize_t readWithErrors (int fd, void* data, size_t size)
{
    // The compare-exchange takes one error at a time. If the count changed first, `left` is
    // reloaded and the loop tries again, so each error is used by exactly one read. At zero, reads
    // go to the real read call.
    for (int left = readErrorsLeft.load(); left > 0;)
        if (readErrorsLeft.compare_exchange_weak (left, left - 1))
        {
            errno = EIO;
            // A failed read: -1, with errno set to EIO.
            return -1;
        }
    return ::read (fd, data, size);
}

/** One of the six files VESK reads at start, through the functions the program uses. */
struct StoreAtStart
{
    // Shown by SCOPED_TRACE.
    const char* name;
    // Called afresh, so the path is taken wherever the stores keep their files.
    std::function<juce::File()> file;
    /** Saves the user's earlier entries, as an earlier run did. */
    std::function<void()> saveEarlier;
    /** Reads the file as a start does; true when it came back with the defaults. */
    std::function<bool()> startGivesDefaults;
    /** Adds one entry, or saves at quit, as the user's next change does. */
    std::function<void()> addOne;
    /** Whether the file holds the earlier entries, read as the next start reads it. */
    std::function<bool()> holdsEarlier;
};

// Each instrument gets an identifier made from its name, so two differently named instruments are
// separate entries in a list.
juce::PluginDescription instrumentNamed (const juce::String& name)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "LV2";
    d.fileOrIdentifier = "urn:" + name;
    d.isInstrument = true;
    return d;
}

std::vector<StoreAtStart> storesAtStart()
{
    // Captured by value in the lambdas below.
    const auto settingsFile = zvl::standaloneSettingsFile();
    return {
        { "VESK.settings", [=] { return settingsFile; },
          [=]
          {
              zvl::StandaloneSettings earlier;
              earlier.values.set ("windowX", "40");
              earlier.values.set ("lastStateFile", "/music/earlier.state");
              ASSERT_TRUE (zvl::writeStandaloneSettings (settingsFile, earlier));
          },
          [=] { return zvl::readStandaloneSettings (settingsFile).values.size() == 0; },
          [=]
          {
              // The quit saves the window's place after a start with the defaults.
              zvl::StandaloneSettings quit;
              quit.values.set ("windowX", "99");
              // After a start that read nothing from the file, the quit's write is refused.
              EXPECT_FALSE (zvl::writeStandaloneSettings (settingsFile, quit)) << "the quit says it did not save";
          },
          [=] { return zvl::readStandaloneSettings (settingsFile).values["lastStateFile"] == "/music/earlier.state"; } },
        { "custom_drums.txt", [] { return zvl::customDrumsFile(); },
          []
          {
              const auto folder = vesk::test::freshDir ("earlier-kicks");
              ASSERT_TRUE (folder.getChildFile ("Kick Earlier.wav").replaceWithText ("x"));
              // The one file in the folder is added as a custom drum.
              ASSERT_EQ (zvl::addCustomDrumFolder (folder), 1);
          },
          []
          {
              for (auto& part : zvl::customDrumStore())
                  if (! part.empty())
                      return false;
              return true;
          },
          []
          {
              const auto added = vesk::test::freshDir ("new-kicks").getChildFile ("Kick New.wav");
              ASSERT_TRUE (added.replaceWithText ("x"));
              EXPECT_EQ (zvl::addCustomDrumFiles ({ added.getFullPathName() }), 1) << "kept for this run";
              EXPECT_TRUE (zvl::takeSetAsideNotice().contains ("could not be read when VESK started")) << "the banner says why";
          },
          []
          {
              zvl::resetCustomStoresForTesting();
              // The earlier drum, named without its extension, must be the only kick.
              const auto& kicks = zvl::customDrumStore()[zvl::kick];
              return kicks.size() == 1 && kicks[0].name == "Kick Earlier";
          } },
        { "custom_grooves.txt", [] { return zvl::customGroovesFile(); },
          []
          {
              zvl::BuildSpec spec;
              ASSERT_EQ (zvl::genres::addCustomGenre ("Earlier Genre", spec), zvl::genres::NameCheck::accepted);
          },
          [] { return zvl::customGrooves().isEmpty(); },
          []
          {
              zvl::BuildSpec spec;
              EXPECT_EQ (zvl::genres::addCustomGenre ("New Genre", spec), zvl::genres::NameCheck::accepted) << "kept for this run";
              EXPECT_TRUE (zvl::takeSetAsideNotice().contains ("could not be read when VESK started")) << "the banner says why";
          },
          []
          {
              zvl::resetCustomStoresForTesting();
              return zvl::customGrooves() == juce::StringArray ("Earlier Genre");
          } },
        { "plugins.xml", [] { return zvl::knownPluginsFile(); },
          []
          {
              juce::KnownPluginList earlier;
              earlier.addType (instrumentNamed ("Earlier Synth"));
              ASSERT_TRUE (zvl::saveKnownPlugins (earlier, zvl::knownPluginsFile()));
          },
          []
          {
              juce::KnownPluginList list;
              zvl::loadKnownPlugins (list, zvl::knownPluginsFile());
              return list.getNumTypes() == 0;
          },
          []
          {
              // A scan's result merged into what the start read, and saved.
              juce::KnownPluginList list;
              list.addType (instrumentNamed ("New Synth"));
              // The save is refused, so the earlier list stays on disk.
              EXPECT_FALSE (zvl::saveKnownPlugins (list, zvl::knownPluginsFile()));
          },
          []
          {
              juce::KnownPluginList list;
              zvl::loadKnownPlugins (list, zvl::knownPluginsFile());
              return list.getNumTypes() == 1 && list.getTypes()[0].name == "Earlier Synth";
          } },
        { "scan-folders.txt", [] { return zvl::scanFoldersFile(); },
          [] { ASSERT_TRUE (zvl::saveScanFolders ({ "/plugins/earlier" }, zvl::scanFoldersFile())); },
          [] { return zvl::loadScanFolders (zvl::scanFoldersFile()).isEmpty(); },
          []
          {
              juce::StringArray folders;
              ASSERT_TRUE (zvl::rememberScanFolder (folders, "/plugins/new"));
              // The save is refused, so the earlier folder stays on disk.
              EXPECT_FALSE (zvl::saveScanFolders (folders, zvl::scanFoldersFile()));
          },
          [] { return zvl::loadScanFolders (zvl::scanFoldersFile()) == juce::StringArray ("/plugins/earlier"); } },
        { "session.json", [] { return zvl::VeskSession::file(); },
          [] { ASSERT_TRUE (zvl::VeskSession::save ("earlier-token", "earlier@studio.example")); },
          [] { return ! zvl::VeskSession::load().signedIn; },
          []
          {
              // A sign-in while the file still cannot be read: it is not replaced.
              readErrorsLeft = 1;
              // With another error set, the save's own read of the file fails, and the session
              // file is not replaced.
              EXPECT_FALSE (zvl::VeskSession::save ("new-token", "new@studio.example"));
          },
          [] { return zvl::VeskSession::load().token == "earlier-token"; } },
    };
}
} // namespace

TEST_F (UntrustedFiles, AReadErrorAtStartLeavesTheFileAloneSoTheNextSaveKeepsTheEarlierEntries)
{
    // Every read the program makes goes through readWithErrors until the call at the end restores
    // the real one.
    zvl::setReadCallForTesting (readWithErrors);
    for (const auto& store : storesAtStart())
    {
        SCOPED_TRACE (store.name);
        reset();
        zvl::takeSetAsideNotice();
        store.saveEarlier();
        // The next start then reads the custom stores from their files.
        zvl::resetCustomStoresForTesting();
        const auto file = store.file();
        const auto earlierBytes = bytesOf (file);
        ASSERT_GT (earlierBytes.getSize(), 0u);

        // Exactly one read fails: the one the start makes.
        readErrorsLeft = 1;
        EXPECT_TRUE (store.startGivesDefaults());
        // Zero left shows the start did read the file.
        EXPECT_EQ (readErrorsLeft.load(), 0) << "the start read the file";
        // A file whose read failed is marked as left alone and is not set aside.
        EXPECT_TRUE (zvl::isLeftAlone (file));
        const auto notice = zvl::takeSetAsideNotice();
        // The notice names the file and says both why it was not read and that it will not be
        // saved over.
        EXPECT_TRUE (notice.contains (file.getFileName()) && notice.contains ("the disk reported an error")
                     && notice.contains ("won't save over it"))
            << notice;

        store.addOne();
        // Cleared in case addOne left an error unused, so the checks below read normally.
        readErrorsLeft = 0;
        EXPECT_EQ (bytesOf (file), earlierBytes) << "the file is as the earlier run left it";
        EXPECT_TRUE (store.holdsEarlier());
        // A refused save leaves no temporary file behind.
        EXPECT_FALSE (vesk::test::namesIn (file.getParentDirectory()).joinIntoString (" ").contains ("_temp"))
            << "no temporary is left";
        // The mark is cleared, so it does not carry into the next store or test.
        zvl::forgetLeftAlone (file);
    }
    zvl::setReadCallForTesting (nullptr);
}

TEST_F (UntrustedFiles, ASignInAfterAReadErrorAtStartReplacesTheSessionOnlyOnceItReadsWhole)
{
    zvl::setReadCallForTesting (readWithErrors);
    ASSERT_TRUE (zvl::VeskSession::save ("earlier-token", "earlier@studio.example"));
    readErrorsLeft = 1;
    // The start's read fails, so no one is signed in.
    EXPECT_FALSE (zvl::VeskSession::load().signedIn);
    ASSERT_TRUE (zvl::isLeftAlone (zvl::VeskSession::file()));

    // The disk answers again: the session it holds is read, and a new sign-in replaces it as any
    // sign-in does, rather than being refused for the rest of the run.
    EXPECT_TRUE (zvl::VeskSession::save ("new-token", "new@studio.example"));
    EXPECT_EQ (zvl::VeskSession::load().token, "new-token");
    EXPECT_FALSE (zvl::isLeftAlone (zvl::VeskSession::file()));
    zvl::setReadCallForTesting (nullptr);
    zvl::takeSetAsideNotice();
}

TEST_F (UntrustedFiles, ASettingsFileWhoseForeignValueWouldOutgrowTheLimitIsStillSavedWithTheWindowsOwn)
{
    // A ">" is held as it is inside an attribute and written as "&gt;": 12 MB read, 48 MB written,
    // past the 16 MB the next start reads.
    struct Case
    {
        const char* name;
        std::string foreignValue;
        bool foreignKept;
    };
    const Case cases[] = { { "a foreign value that fits", "from another tool", true },
                           { "a foreign value written four times its size", repeated (">", 12 * 1024 * 1024), false } };
    const auto file = zvl::standaloneSettingsFile();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The program's two values, with a foreign value beside them.
        writeBytes (file, "<PROPERTIES><VALUE name=\"windowX\" val=\"40\"/><VALUE name=\"lastStateFile\" val=\"/music/a.state\"/>"
                          "<VALUE name=\"otherTool\" val=\"" + c.foreignValue + "\"/></PROPERTIES>");
        auto settings = zvl::readStandaloneSettings (file);
        ASSERT_EQ (settings.values["lastStateFile"], "/music/a.state") << "read, not set aside";
        // The foreign value is read whole; the file is not set aside.
        ASSERT_EQ (settings.values["otherTool"].length(), (int) c.foreignValue.size());

        // The quit, with the window moved.
        settings.values.set ("windowX", "41");
        // The write succeeds in both cases. When keeping the foreign value would take the file
        // past the reader's limit, that value is left out and the program's own values are still
        // written.
        EXPECT_TRUE (zvl::writeStandaloneSettings (file, settings));
        const auto again = zvl::readStandaloneSettings (file);
        EXPECT_EQ (again.values["windowX"], "41");
        EXPECT_EQ (again.values["lastStateFile"], "/music/a.state");
        // The foreign value survives only when it fits.
        EXPECT_EQ (again.values.containsKey ("otherTool"), c.foreignKept);
        EXPECT_EQ (zvl::takeSetAsideNotice(), "") << "read as it was written";
    }
}
