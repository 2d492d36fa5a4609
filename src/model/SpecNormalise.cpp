#include "SpecNormalise.h"

#include "CustomStores.h"
#include "DrumLibrary.h"

namespace zvl
{
namespace
{
const juce::String maleVoice { "male" }, femaleVoice { "female" };

/** The selected indexes still inside a list of `count` options, in their order. A list that loses
    every entry selects the first option; an empty list was cleared on purpose and stays empty. */
std::vector<int> onExistingOptions (const std::vector<int>& selection, int count)
{
    if (selection.empty())
        return selection;
    std::vector<int> kept;
    for (auto index : selection)
        if (juce::isPositiveAndBelow (index, count))
            kept.push_back (index);
    if (kept.empty())
        kept.push_back (0);
    return kept;
}
} // namespace

OptionCounts currentOptionCounts()
{
    OptionCounts counts;
    const auto& store = customDrumStore();
    for (int p = 0; p < numDrumParts; ++p)
        counts.drums[(size_t) p] = builtinDrumSoundCount (p) + (int) store[(size_t) p].size();
    for (int f = 0; f < numInstrumentFamilies; ++f)
        counts.instruments[(size_t) f] = instOptions (f).size();
    counts.grooves = allGrooves().size();
    return counts;
}

SpecRepairs normaliseSpec (BuildSpec& spec, const OptionCounts& counts)
{
    SpecRepairs repairs;
    spec.bpm = juce::jlimit (BuildSpec::minBpm, BuildSpec::maxBpm, spec.bpm);
    spec.root = juce::jlimit (0, keyNames.size() - 1, spec.root);
    spec.scale = juce::jlimit (0, scaleNames.size() - 1, spec.scale);

    // The genre list is never empty: the first genre stands in when none is left.
    spec.groove = onExistingOptions (spec.groove, counts.grooves);
    if (spec.groove.empty())
        spec.groove = { 0 };

    for (int p = 0; p < numDrumParts; ++p)
        spec.drum[(size_t) p] = onExistingOptions (spec.drum[(size_t) p], counts.drums[(size_t) p]);
    for (int f = 0; f < numInstrumentFamilies; ++f)
        spec.instSel[(size_t) f] = onExistingOptions (spec.instSel[(size_t) f], counts.instruments[(size_t) f]);

    if (spec.voiceGender != maleVoice && spec.voiceGender != femaleVoice)
        spec.voiceGender.clear();

    if (spec.lyrics.length() > BuildSpec::maxLyricsLength)
    {
        spec.lyrics = spec.lyrics.substring (0, BuildSpec::maxLyricsLength);
        repairs.lyricsCut = true;
    }
    return repairs;
}

juce::String lyricsCutNotice()
{
    return "The lyrics were cut to " + juce::String (BuildSpec::maxLyricsLength) + " characters, the most a song takes.";
}
} // namespace zvl
