#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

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
/** The framework installs its forgiving X error handler only inside a standalone application;
    a test that puts windows on a bare X server (no window manager, so some atoms are missing)
    needs the same, or Xlib's default handler ends the process. */
inline void tolerateXErrors()
{
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);
    static void* xlib = dlopen ("libX11.so.6", RTLD_LAZY);
    if (xlib == nullptr)
        return;
    if (auto set = reinterpret_cast<SetErrorHandler> (dlsym (xlib, "XSetErrorHandler")))
        set ([] (void*, void*) { return 0; });
}
} // namespace vesk::test
