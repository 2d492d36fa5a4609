#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace zvl
{
/** Why `folder` is not scanned for plug-ins, or empty when it may be: the root and the system's own
    folders would mean walking most of the disk, and a path with a line break cannot be remembered
    in the one-path-a-line scan-folders file. */
juce::String scanFolderRefusal (const juce::File& folder);

/** At most this many folders are entered by one walk. */
static constexpr int maxWalkedFolders = 20000;

/** The VST3 plug-ins (".vst3" bundles or files) below each folder of `roots`, found the way the
    framework's own search does, but ending on every disk: folder links are followed, yet each real
    folder is entered only once (a link to a parent is a loop), at most `maxFolders` folders are
    entered, and `shouldStop` (asked before each folder) ends the walk early. Refused folders
    (see scanFolderRefusal) are not walked. */
juce::StringArray findVst3Plugins (const juce::FileSearchPath& roots, const std::function<bool()>& shouldStop,
                                   int maxFolders = maxWalkedFolders);
} // namespace zvl
