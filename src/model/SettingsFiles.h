#pragma once

#include "SafeSave.h"

#include <juce_core/juce_core.h>

namespace zvl
{
/** The per-user folder "Hallomire/VESK" in the application-data directory, which holds the
    program's small settings files. Not created here. */
juce::File settingsFolder();

/** Replaces a file's whole content through SafeSave: a crash or a full disk never leaves half a
    file, and a failure keeps the old one and says why. Creates the parent folder when missing.
    Line feeds in the text are written as CR LF, and the text as writableText makes it, so that it
    always reads back. A file of more than `maxBytes`, the limit its reader reads, is not written:
    the next start would set it aside with everything in it. */
juce::Result replaceFileAtomically (const juce::File& file, const juce::String& text, juce::int64 maxBytes,
                                    SaveAccess access = SaveAccess::usual);

/** Writes lines joined by CR LF, with no line end after the last, atomically, when they come to at
    most `maxBytes`. */
juce::Result writeSettingsLines (const juce::File& file, const juce::StringArray& lines, juce::int64 maxBytes);

/** Largest lines file the program reads (scan-folders.txt, custom_drums.txt, custom_grooves.txt);
    a bigger one is set aside (see readSettingsText), and none is written. */
inline constexpr juce::int64 maxSettingsLinesBytes = 4 * 1024 * 1024;

/** Reads a text file of at most `maxBytes` as lines, accepting CR LF, LF and CR; a missing file
    gives no lines. Lines that are not valid UTF-8 are dropped; a larger file is set aside and gives
    no lines, and one whose read fails part way gives none and is left alone (see
    readSettingsText). */
juce::StringArray readSettingsLines (const juce::File& file, juce::int64 maxBytes);
} // namespace zvl
