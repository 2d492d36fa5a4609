#include "EarlierRun.h"

#include <model/BoundedInput.h>
#include <model/SaveRecord.h>

#include <climits>
#include <cstdio>

namespace zvl
{
namespace
{
/** A mark written by an earlier version holds its reason as its content; a reason of a few words
    is all it ever held, and anything longer is not ours and is read as no reason. */
constexpr juce::int64 maxMarkBytes = 256;
/** A file name holds at most NAME_MAX bytes. */
constexpr int maxMarkNameBytes = NAME_MAX;

/** The mark's name without its reason. */
juce::String notSavedMarkName (const juce::File& settingsFile)
{
    return "." + settingsFile.getFileName() + ".not-saved";
}

/** The mark with `reason` in its name, cut to what a name holds: on a disk without one free block
    a file can still be made, but not given any content. */
juce::File notSavedMark (const juce::File& settingsFile, const juce::String& reason)
{
    auto kept = reason;
    for (;;)
    {
        const auto name = notSavedMarkName (settingsFile) + (kept.isEmpty() ? juce::String() : "." + juce::URL::addEscapeChars (kept, true));
        if (name.getNumBytesAsUTF8() <= (size_t) maxMarkNameBytes)
            return settingsFile.getSiblingFile (name);
        kept = kept.dropLastCharacters (1);
    }
}

/** Every mark beside the settings file, with or without a reason in its name. */
juce::Array<juce::File> notSavedMarks (const juce::File& settingsFile)
{
    juce::Array<juce::File> marks;
    const auto name = notSavedMarkName (settingsFile);
    for (const auto& entry : juce::RangedDirectoryIterator (settingsFile.getParentDirectory(), false, name + "*",
                                                             juce::File::findFiles))
        if (const auto file = entry.getFile(); file.getFileName() == name || file.getFileName().startsWith (name + "."))
            marks.add (file);
    return marks;
}

/** The reason a mark carries: in its name, or in an earlier version's mark, its content. */
juce::String reasonOf (const juce::File& mark, const juce::File& settingsFile)
{
    const auto name = notSavedMarkName (settingsFile);
    if (mark.getFileName() != name)
        return juce::URL::removeEscapeChars (mark.getFileName().substring (name.length() + 1)).trim();

    juce::MemoryBlock bytes;
    if (readRegularFile (mark, maxMarkBytes, bytes) == RegularFileRead::read
        && isValidUtf8Text (static_cast<const char*> (bytes.getData()), bytes.getSize()))
        return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()).trim();
    return {};
}
} // namespace

juce::String settingsNotSavedNotice (const juce::String& reason)
{
    return "VESK couldn't save its settings when it last closed"
         + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String())
         + ", so it started with the settings saved before.";
}

void reportSettingsNotSaved (const juce::File& settingsFile, const juce::String& reason)
{
    std::fprintf (stderr, "VESK: the settings were not saved to %s: %s. The file there is unchanged.\n",
                  settingsFile.getFullPathName().toRawUTF8(), reason.toRawUTF8());

    for (const auto& earlier : notSavedMarks (settingsFile))
        earlier.deleteFile();
    notSavedMark (settingsFile, reason).create();
}

void tidyAfterEarlierRun (const juce::File& settingsFile)
{
    // Wherever they were saving: the record of saves under way names them.
    removeLeftOverSaves();

    const auto marks = notSavedMarks (settingsFile);
    if (marks.isEmpty())
        return;

    noteSettingsFileCut (settingsNotSavedNotice (reasonOf (marks.getFirst(), settingsFile)));
    for (const auto& mark : marks)
        mark.deleteFile();
}
} // namespace zvl
