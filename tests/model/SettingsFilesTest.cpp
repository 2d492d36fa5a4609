// Settings files are written with CR LF line ends whatever line ends the text held, byte for byte
// otherwise.
#include "TestSupport.h"

#include <model/SettingsFiles.h>

#include <gtest/gtest.h>

#include <string>

// Each case overwrites the same file, so every check also shows that the previous, longer content
// is fully replaced. Only a bare LF gains a CR. A lone CR and an existing CR LF stay as they are,
// and multi-byte UTF-8 sequences pass through unchanged.
TEST (SettingsFiles, LineFeedsAreWrittenAsCrLfAndEveryOtherByteAsItIs)
{
    struct Case
    {
        const char* text;
        const char* bytes;
    };
    const Case cases[] {
        { "", "" },
        { "a\nb", "a\r\nb" },
        { "a\r\nb", "a\r\nb" },
        { "a\rb", "a\rb" },
        { "\n\n", "\r\n\r\n" },
        { "a\r\r\nb\n", "a\r\r\nb\r\n" },
        { "\xc3\xa4\n\xe2\x82\xac", "\xc3\xa4\r\n\xe2\x82\xac" },
    };
    const auto file = vesk::test::freshDir ("settings-files").getChildFile ("lines.txt");
    for (auto& c : cases)
    {
        ASSERT_TRUE (zvl::replaceFileAtomically (file, juce::String::fromUTF8 (c.text), zvl::maxSettingsLinesBytes));
        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));
        // Both sides are built from explicit byte counts and compared as std::string, so every
        // byte and the exact length are checked. The quoted input names the failing case.
        EXPECT_EQ (std::string (static_cast<const char*> (written.getData()), written.getSize()), std::string (c.bytes))
            << juce::String (c.text).quoted();
    }
}

TEST (SettingsFiles, ThousandsOfLinesAreWrittenWhole)
{
    juce::StringArray lines;
    for (int i = 0; i < 5000; ++i)
        lines.add ("line " + juce::String (i));
    const auto file = vesk::test::freshDir ("settings-files").getChildFile ("many.txt");
    ASSERT_TRUE (zvl::writeSettingsLines (file, lines, zvl::maxSettingsLinesBytes));
    EXPECT_EQ (zvl::readSettingsLines (file, zvl::maxSettingsLinesBytes), lines);
    // Joining the 5000 lines with LF gives 4999 separators, and each becomes CR LF, one byte
    // longer, hence +4999. This also shows that no line end follows the last line.
    EXPECT_EQ (file.getSize(), (juce::int64) (lines.joinIntoString ("\n").getNumBytesAsUTF8() + 4999));
}
