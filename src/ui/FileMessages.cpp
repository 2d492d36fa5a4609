/*
 * Words file failures for the user: a fixed reason for the read outcomes that every kind of file
 * shares, and the full sentence for a failed save.
 */
#include "FileMessages.h"

namespace zvl
{
juce::String readRefusalReason (RegularFileRead outcome)
{
    switch (outcome)
    {
        case RegularFileRead::unreadable: return "you are not allowed to read it. Check the file's permissions.";
        case RegularFileRead::notRegular: return "it is a pipe, a device or a socket, not a file.";
        case RegularFileRead::failed:     return "reading it failed part way.";
        // These outcomes leave the switch and return an empty string, which tells the caller to
        // word the reason itself.
        case RegularFileRead::read:
        case RegularFileRead::missing:
        case RegularFileRead::tooLarge:   break;
    }
    return {};
}

juce::String notSavedText (const juce::File& target, const juce::String& reason, const juce::String& whatWasThere)
{
    auto text = "VESK couldn't save \"" + target.getFullPathName() + "\": " + reason + ".";
    if (whatWasThere.isNotEmpty())
        text << " The " << whatWasThere << " already there is unchanged.";
    return text;
}
} // namespace zvl
