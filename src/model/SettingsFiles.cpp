#include "SettingsFiles.h"

#include "BoundedInput.h"
#include "TextParsing.h"

#include <cstring>
#include <string>

namespace zvl
{
namespace
{
/** The text's UTF-8 bytes with every line feed not already after a CR written as CR LF, in one
    pass: the framework's replace copies the whole text once per match, so a list of thousands of
    lines took seconds to save. Bytes, not characters: counting characters could disagree with the
    bytes held and cut the end off, and CR and LF never occur inside a multi-byte character. */
std::string withCrLf (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    const auto size = std::strlen (utf8);
    std::string bytes;
    bytes.reserve (size + size / 16);
    for (size_t i = 0; i < size; ++i)
    {
        if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r'))
            bytes += '\r';
        bytes += utf8[i];
    }
    return bytes;
}
} // namespace

juce::File settingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Hallomire")
        .getChildFile ("VESK");
}

juce::Result replaceFileAtomically (const juce::File& file, const juce::String& text, juce::int64 maxBytes,
                                    SaveAccess access)
{
    const auto bytes = withCrLf (writableText (text, WrittenAs::text));
    if ((juce::int64) bytes.size() > maxBytes)
        return juce::Result::fail ("the file would be larger than VESK reads back");

    // A folder that cannot be made shows as the save's failure to open its file, with its reason.
    if (const auto folder = file.getParentDirectory(); ! folder.isDirectory())
        folder.createDirectory();
    return saveFileContent (file, bytes.data(), bytes.size(), access);
}

juce::Result writeSettingsLines (const juce::File& file, const juce::StringArray& lines, juce::int64 maxBytes)
{
    return replaceFileAtomically (file, lines.joinIntoString ("\n"), maxBytes);
}

juce::StringArray readSettingsLines (const juce::File& file, juce::int64 maxBytes)
{
    juce::MemoryBlock bytes;
    if (readSettingsText (file, { maxBytes, 0 }, TextSyntax::lines, bytes) != FileCheck::usable)
        return {};

    juce::StringArray lines;
    const auto* text = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i)
    {
        const bool atEnd = i == size;
        if (! atEnd && text[i] != '\r' && text[i] != '\n')
            continue;
        if (atEnd && i == start)
            break;

        // A line that is not valid UTF-8 cannot be held as text without changing its bytes.
        if (isValidUtf8Text (text + start, i - start))
            lines.add (juce::String::fromUTF8 (text + start, (int) (i - start)));

        if (! atEnd && text[i] == '\r' && i + 1 < size && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    return lines;
}
} // namespace zvl
