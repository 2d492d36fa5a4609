#pragma once

#include <juce_core/juce_core.h>

namespace zvl
{
/** A sample rate as people read it: 44100 is "44.1 kHz", 48000 "48 kHz", 22050 "22.05 kHz". */
juce::String rateInKilohertz (double rate);

/** What the editor's notice says while the song is converted to a new device rate. */
juce::String conversionNotice (double rate);
} // namespace zvl
