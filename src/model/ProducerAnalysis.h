#pragma once

#include "BuildSpec.h"

namespace zvl
{
/** The short summary of the current song shown on the Output page. Swing and energy are later
    replaced by the figures the service reports for a finished track. */
struct ProducerAnalysis
{
    ProducerAnalysis() = default;

    int bpm = 145;
    juce::String key { "F" };
    juce::String scale { "Phrygian" };
    juce::String groove { "Westcoast G-Funk Hip-Hop" };
    juce::String mood { "Dark" };
    juce::String chordType { "Minor 7ths" };
    int humanInput = 92;
    int swing = 54;
    int energy = 78;
    juce::String complexity { "Medium" };

    /** Derives the analysis from a blueprint; pure, safe on any stored value. */
    static ProducerAnalysis fromSpec (const BuildSpec& spec);
};
} // namespace zvl
