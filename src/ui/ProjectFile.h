#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace zvl
{
/** The project file extension, with its dot. */
inline constexpr const char* projectExtension = ".vesk";

/** The folder project dialogs start in: the user's Documents folder, or the home folder where
    there is none. */
juce::File projectStartFolder();

/** The file a save goes to: the chosen path with the extension `.vesk` (kept as typed when it
    already ends in it, whatever its case; otherwise replaced or added). */
juce::File projectFileFor (const juce::File& chosen);

/** Writes a blueprint tree as the project's XML through SafeSave. On failure the target is
    untouched and the result says why. */
juce::Result writeProjectTree (const juce::ValueTree& tree, const juce::File& file);

/** The message of the "Project Not Saved" box: the path, the reason the save gave, and whether
    the file that was there is still as it was. */
juce::String projectNotSavedText (const juce::File& target, const juce::String& reason, bool replacing);

/** The tree a project file holds, read by the one reader for outside XML (readUntrustedXml); an
    invalid tree for a missing file or a folder, and for a file that is refused: one the user may
    not read, a FIFO, socket or device (refused at once, unread), malformed or
    truncated XML, a DOCTYPE or processing instruction, a file that is not UTF-8, and a file
    larger, deeper or with more elements, attributes or names than a project can have. For a
    refused file, `refusal` (when given) receives the message that tells the user why. */
juce::ValueTree readProjectTree (const juce::File& file, juce::String* refusal = nullptr);
} // namespace zvl
