#include "SettingsFiles.h"

#include "BoundedInput.h"
#include "TextParsing.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace zvl
{
juce::File settingsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Hallomire")
        .getChildFile ("VESK");
}

bool replaceFileAtomically (const juce::File& file, const juce::String& text)
{
    if (! file.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (out.failedToOpen())
            return false;
        // The text's own UTF-8 bytes, written as they are: counting them character by character
        // could disagree with the bytes held and cut the end off.
        const auto crlf = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
        const auto* utf8 = crlf.toRawUTF8();
        if (! out.write (utf8, std::strlen (utf8)))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

bool writeSettingsLines (const juce::File& file, const juce::StringArray& lines)
{
    return replaceFileAtomically (file, lines.joinIntoString ("\n"));
}

bool writeAllToDescriptor (int fd, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t> (written);
    }
    return true;
}

juce::StringArray readSettingsLines (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (readSettingsText (file, { maxSettingsLinesBytes, 0 }, TextSyntax::lines, bytes) != FileCheck::usable)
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
