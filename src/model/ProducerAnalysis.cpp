/*
 * Builds the Output page summary from a BuildSpec. Key, scale, groove, chord type and moods are
 * looked up in the catalogues, while swing, energy and complexity are computed from the spec's
 * flags, tempo and arrangement. fromSpec is the only entry point. It calls swingForGroove after
 * choosing the groove, because swing depends on the groove's name.
 */
#include "ProducerAnalysis.h"

#include <algorithm>

namespace zvl
{
namespace
{
constexpr int maxMoodsShown = 2;
constexpr int lowComplexityMax = 3;
constexpr int mediumComplexityMax = 7;

// These are exact, case-sensitive matches on the genre name; any other name, including a custom
// genre, gets 54.
int swingForGroove (const juce::String& grooveName)
{
    static constexpr int laidBackSwing = 56;
    static constexpr int heavySwing = 60;
    static constexpr int straightSwing = 51;
    static constexpr int defaultSwing = 54;

    static const juce::StringArray laidBack { "Westcoast G-Funk Hip-Hop", "Lo-Fi", "R&B", "Vintage Soul" };
    static const juce::StringArray heavy { "Boom Bap", "Afrobeats", "Reggaeton" };
    static const juce::StringArray straight { "Trap", "Drill", "House", "Synthwave", "Pop", "Acoustic", "Orchestral" };

    if (laidBack.contains (grooveName))
        return laidBackSwing;
    if (heavy.contains (grooveName))
        return heavySwing;
    if (straight.contains (grooveName))
        return straightSwing;
    return defaultSwing;
}

int energyFor (const BuildSpec& spec)
{
    static constexpr juce::int64 baseEnergy = 30;
    static constexpr juce::int64 perFamily = 3;
    static constexpr juce::int64 tempoOffset = 60;
    static constexpr juce::int64 tempoDivisor = 3;
    static constexpr juce::int64 minEnergy = 30;
    static constexpr juce::int64 maxEnergy = 96;

    // 64-bit so that a project file's extreme tempo or huge arrangement cannot overflow; the
    // clamp makes the result equal to the 32-bit figure wherever that one does not overflow.
    const auto familiesOn = (juce::int64) std::count (spec.instOn.begin(), spec.instOn.end(), true);
    // For example, 4 families on, 8 sections and 120 bpm give 30 + 12 + 8 + 20 = 70. The division
    // truncates toward zero, so 59 bpm adds 0, and very low tempos clamp to 30.
    const auto sum = baseEnergy + perFamily * familiesOn + (juce::int64) spec.arrangement.size()
                     + ((juce::int64) spec.bpm - tempoOffset) / tempoDivisor;
    return (int) juce::jlimit (minEnergy, maxEnergy, sum);
}
} // namespace

ProducerAnalysis ProducerAnalysis::fromSpec (const BuildSpec& spec)
{
    ProducerAnalysis a;
    a.bpm = spec.bpm;
    a.key = keyNames[spec.root];
    a.scale = scaleNames[spec.scale];

    const auto grooves = allGrooves();
    // Only the first selected groove is used. It is clamped into the list, so a stored index past
    // the end shows the last genre.
    const int grooveIndex = spec.groove.empty() ? 0 : juce::jlimit (0, grooves.size() - 1, spec.groove.front());
    a.groove = grooves[grooveIndex];

    a.humanInput = spec.humanInputPercent();

    // The first harmony choice that is on names the chord type; if none is on, the type stays
    // Triads.
    a.chordType = "Triads";
    for (int i = 0; i < numHarmonyChoices; ++i)
    {
        if (spec.harmony[(size_t) i])
        {
            a.chordType = harmonyNames[i];
            break;
        }
    }

    juce::StringArray moods;
    // At most two moods are shown, in catalogue order; if none is on, a single fixed mark is shown
    // instead.
    for (int i = 0; i < numMoods && moods.size() < maxMoodsShown; ++i)
        if (spec.mood[(size_t) i])
            moods.add (moodNames[i]);
    a.mood = moods.isEmpty() ? juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) : moods.joinIntoString (", ");

    a.swing = swingForGroove (a.groove);
    a.energy = energyFor (spec);

    const auto flagsOn = std::count (spec.melody.begin(), spec.melody.end(), true)
                         + std::count (spec.harmony.begin(), spec.harmony.end(), true);
    // Melody and harmony flags count together: 3 or fewer is Low, 4 to 7 is Medium, and 8 or more
    // is High, so 5 flags give Medium.
    a.complexity = flagsOn <= lowComplexityMax ? "Low" : flagsOn <= mediumComplexityMax ? "Medium" : "High";
    return a;
}
} // namespace zvl
