#pragma once

#include "Catalogues.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <vector>

namespace zvl
{
/** The song blueprint: every choice the user makes before a song is composed. It stores plain
    catalogue indexes and flags and enforces no ranges: whoever reads a value from it checks it
    against the table it indexes. */
struct BuildSpec
{
    BuildSpec();

    /** The tempo range the Build page offers and the brief sends. */
    static constexpr int minBpm = 40, maxBpm = 220;
    /** The most characters (code points) of lyrics a song takes. */
    static constexpr int maxLyricsLength = 10000;

    int bpm = 145;
    int root = 5;
    int scale = 1;
    std::vector<int> groove { 0 };
    std::array<std::vector<int>, numDrumParts> drum;
    std::array<bool, numInstrumentFamilies> instOn {};
    std::array<std::vector<int>, numInstrumentFamilies> instSel;
    /** Built-in sound choices per drum part as the Build page last counted them; indexes at or
        above it select custom samples. Not saved. */
    std::array<int, numDrumParts> drumCount {};
    std::array<bool, numMelodyTechniques> melody {};
    std::array<bool, numHarmonyChoices> harmony {};
    std::array<bool, numMoods> mood {};
    juce::String lyrics;
    juce::String voiceGender;
    std::vector<int> arrangement;

    /** The "ZarvelSpec" tree: 41 properties in a fixed order, no children. */
    juce::ValueTree toValueTree() const;

    /** Overwrites the saved fields from a "ZarvelSpec" tree (binary or XML-derived); any other
        tree changes nothing. `drumCount` is left as it is. */
    void fromValueTree (const juce::ValueTree& tree);

    /** The JSON brief sent to the composition service. */
    juce::var toBrief() const;

    /** The selected genre names in stored order; never empty (the first genre stands in). */
    juce::StringArray selectedGrooveNames() const;

    /** The sound names selected for one family, each index clamped into the family's list. */
    juce::StringArray selectedInstLabels (int family) const;

    /** A one-line human-readable summary, sent as the brief's "style". */
    juce::String styleLine() const;

    /** How much of the result the user's choices author, 40 to 96. */
    int humanInputPercent() const;

    /** Key name and short scale tag for file names ("Fphr"); empty for a key outside the table. */
    juce::String keyTag() const;

    static juce::String joinInts (const std::vector<int>& values);
    /** The numbers of a comma-separated text in their order, later repeats dropped; the fallback
        when the text holds no number. */
    static std::vector<int> parseInts (const juce::String& text, std::vector<int> fallback);

    /** The tree type of the blueprint in project files, saved state and undo snapshots. */
    static const juce::Identifier typeId;

    /** Intro, Verse, Hook, Verse, Bridge, Hook, Outro. */
    static std::vector<int> defaultArrangement();
};
} // namespace zvl
