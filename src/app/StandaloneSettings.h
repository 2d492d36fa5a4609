#pragma once

#include <juce_core/juce_core.h>

namespace zvl
{
/** The standalone host's own settings file, "~/.config/VESK.settings": its audio set-up and the
    saved state, written by the framework as XML. */
juce::File standaloneSettingsFile();

/** Reads the standalone host's settings file through the one reader for outside XML, which sets
    it aside when it refuses it (see readSettingsXml). The framework reads this file with its own
    parser before the processor exists, so the application calls this before anything else runs:
    the framework then only ever reads a file that reader accepted, or none. */
void checkStandaloneSettingsFile();
} // namespace zvl
