#include "SettingsFiles.h"

#include "TextParsing.h"

#include <cerrno>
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
        const auto crlf = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
        if (! out.writeText (crlf, false, false, nullptr))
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
    if (! file.existsAsFile())
        return {};
    return splitLines (file.loadFileAsString());
}
} // namespace zvl
