#pragma once

#include <model/BoundedInput.h>

namespace zvl
{
/** Why a file the user chose could not be read, as the user reads it after "was not opened: ",
    for the outcomes of readRegularFile that read the same whatever the file was meant to hold (one
    the user may not read, a pipe or a device, a read that failed part way). Empty for the others,
    which each kind of file words in its own terms. */
juce::String readRefusalReason (RegularFileRead outcome);

/** The message of a save the user asked for that failed: the path, the reason the save gave and,
    when a file was there (`whatWasThere` names it: "project"), that it is still as it was. */
juce::String notSavedText (const juce::File& target, const juce::String& reason, const juce::String& whatWasThere);
} // namespace zvl
