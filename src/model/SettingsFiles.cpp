#include "SettingsFiles.h"

#include "TextParsing.h"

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

juce::StringArray readSettingsLines (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};
    return splitLines (file.loadFileAsString());
}
} // namespace zvl
