#pragma once

#include <juce_core/juce_core.h>

namespace zvl
{
/** The largest own state of a hosted instrument that the saved state keeps. Instruments keep
    kilobytes (samplers the paths of their samples); a larger state is left out, with a notice
    naming the instrument, so that the settings file that carries the saved state stays one the
    next start reads in a moment. */
inline constexpr juce::int64 maxSavedInstrumentStateBytes = 1024 * 1024;

/** The longest text of such a state in the saved state: the framework's memory-block text form
    takes a character for every six bits, after the byte count and a dot. */
inline constexpr juce::int64 maxSavedInstrumentStateTextLength = (maxSavedInstrumentStateBytes / 3 + 1) * 4 + 32;
} // namespace zvl
