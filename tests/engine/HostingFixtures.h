#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vesk::test
{
/** Debian's mda-lv2 bundle, wherever the package put it. */
inline juce::File mdaBundle()
{
    for (auto* path : { "/usr/lib/lv2/mda.lv2", "/usr/lib/x86_64-linux-gnu/lv2/mda.lv2", "/usr/local/lib/lv2/mda.lv2" })
        if (juce::File (path).isDirectory())
            return juce::File (path);
    return {};
}

inline const juce::String mdaJx10 { "http://drobilla.net/plugins/mda/JX10" };
inline const juce::String mdaPiano { "http://drobilla.net/plugins/mda/Piano" };

/** The project's own test instrument, a VST3 bundle built beside the tests. */
inline juce::File impulseBundle()
{
    return juce::File (VESK_IMPULSE_VST3_SO).getParentDirectory().getParentDirectory().getParentDirectory();
}

/** A folder that holds `bundle` (as a link), for scanning one plug-in alone. */
inline juce::File folderHolding (const juce::File& bundle, const juce::File& folder)
{
    folder.createDirectory();
    bundle.createSymbolicLink (folder.getChildFile (bundle.getFileName()), true);
    return folder;
}
} // namespace vesk::test
