/*
 * Turns a song blueprint into the saved tree and back, and into a text line, a percent figure, a
 * key tag and a structured brief for the service. toValueTree writes each field as one property:
 * ints as they are, index lists as comma texts with repeats removed, flag arrays as bit strings,
 * and the arrangement as a comma text with order and repeats kept. fromValueTree reverses that
 * exactly, so a snapshot read back compares equal to the blueprint it came from. The describing
 * methods only read the fields and share the name tables and groove and instrument lookups.
 */
#include "BuildSpec.h"

#include "CustomStores.h"
#include "TextParsing.h"

#include <algorithm>
#include <cmath>

namespace zvl
{
namespace
{
// These are the property names toValueTree writes and fromValueTree looks up; renaming one leaves
// that field at its fallback when a tree written before the rename is read.
const juce::Identifier bpmId { "bpm" };
const juce::Identifier rootId { "root" };
const juce::Identifier scaleId { "scale" };
const juce::Identifier grooveId { "groove" };
const juce::Identifier melodyId { "melody" };
const juce::Identifier harmonyId { "harmony" };
const juce::Identifier moodId { "mood" };
const juce::Identifier arrangementId { "arrangement" };
const juce::Identifier lyricsId { "lyrics" };
const juce::Identifier voiceGenderId { "voiceGender" };

// Names per-part and per-family properties, e.g. ("drum", 3) gives "drum3".
juce::Identifier numbered (const char* prefix, int index)
{
    return juce::Identifier (juce::String (prefix) + juce::String (index));
}

/** Splits at every comma with no quoting; the empty text gives no tokens. */
juce::StringArray splitAtCommas (const juce::String& text)
{
    // Empty pieces are kept: "1,,2" gives "1", "", "2", and a trailing comma adds a final empty
    // token.
    juce::StringArray tokens;
    if (text.isEmpty())
        return tokens;

    int start = 0;
    for (;;)
    {
        const auto comma = text.indexOfChar (start, ',');
        if (comma < 0)
        {
            tokens.add (text.substring (start));
            return tokens;
        }
        tokens.add (text.substring (start, comma));
        start = comma + 1;
    }
}

// Writes flags from the highest index down and skips leading unset ones, so {true, false, true,
// false} gives "101"; with nothing set it gives "0".
template <std::size_t n>
juce::String flagString (const std::array<bool, n>& flags)
{
    juce::String text;
    bool seenSetBit = false;
    for (int i = (int) n - 1; i >= 0; --i)
    {
        seenSetBit = seenSetBit || flags[(size_t) i];
        if (seenSetBit)
            text << (flags[(size_t) i] ? '1' : '0');
    }
    return seenSetBit ? text : juce::String ("0");
}

/** Every "0" or "1" in the text is the next lower bit, so the last one is flag 0; any other
    character is ignored and bits beyond the array are dropped. */
template <std::size_t n>
void parseFlagString (const juce::String& text, std::array<bool, n>& flags)
{
    // Clearing first means an empty or missing text leaves every flag off. Reading "101" back
    // gives bits 1,0,1, and flag i takes the i-th bit from the end, which restores {true, false,
    // true, false}.
    flags.fill (false);
    std::vector<bool> bits;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p == '0' || *p == '1')
            bits.push_back (*p == '1');

    for (size_t i = 0; i < n && i < bits.size(); ++i)
        flags[i] = bits[bits.size() - 1 - i];
}

// Empty tokens are skipped, but repeats and order are kept, unlike parseInts; a text with no
// tokens gives the default arrangement.
std::vector<int> parseArrangement (const juce::String& text)
{
    std::vector<int> codes;
    for (auto& token : splitAtCommas (text))
        if (token.isNotEmpty())
            codes.push_back (readLeadingInt (token));
    return codes.empty() ? BuildSpec::defaultArrangement() : codes;
}

/** Keeps the first occurrence of each value, in order. The Build page keeps genres in the order
    they were clicked, so the saved form must neither sort nor collapse that order: a snapshot read
    back has to equal the blueprint it was taken from, or undo compares unequal texts and never
    gets past the newest step. */
std::vector<int> withoutRepeats (const std::vector<int>& values)
{
    std::vector<int> kept;
    kept.reserve (values.size());
    for (auto v : values)
        if (std::find (kept.begin(), kept.end(), v) == kept.end())
            kept.push_back (v);
    return kept;
}

template <std::size_t n>
int countOn (const std::array<bool, n>& flags)
{
    return (int) std::count (flags.begin(), flags.end(), true);
}

// Names are taken in flag order, so the lowest set flag comes first.
template <std::size_t n>
juce::StringArray namesOfFlagsOn (const std::array<bool, n>& flags, const NameTable& names)
{
    juce::StringArray result;
    for (size_t i = 0; i < n; ++i)
        if (flags[i])
            result.add (names[(int) i]);
    return result;
}

juce::var toVarArray (const juce::StringArray& texts)
{
    juce::Array<juce::var> items;
    for (auto& text : texts)
        items.add (text);
    return items;
}

// Indexed by scale; keyTag falls back to the last, empty entry (index 8) for a scale the table
// does not contain.
const char* const scaleTags[] = { "m", "phr", "dor", "mix", "maj", "mHarm", "mMel", "pent", "" };
const NameTable scaleTagTable { scaleTags };
constexpr int emptyScaleTag = 8;

const juce::String listSeparator { ", " };
// Sent as the brief's "version" property.
const juce::String briefVersion { "0.1.0" };
} // namespace

const juce::Identifier BuildSpec::typeId { "ZarvelSpec" };

// Seven section codes, used when the saved tree has no arrangement or its text holds no codes.
std::vector<int> BuildSpec::defaultArrangement()
{
    return { 0, 1, 2, 1, 3, 2, 4 };
}

// Every drum part and instrument family starts with index 0 selected. The first and last melody
// techniques start on, and so does the first harmony and mood flag.
BuildSpec::BuildSpec()
{
    for (auto& list : drum)
        list = { 0 };
    for (auto& list : instSel)
        list = { 0 };
    instOn[piano] = instOn[bass] = instOn[pads] = true;
    melody[0] = melody[numMelodyTechniques - 1] = true;
    harmony[0] = true;
    mood[0] = true;
    arrangement = defaultArrangement();
}

// {3, 1} gives "3,1"; an empty list gives the empty text, which readSelection reads back as a
// cleared picker.
juce::String BuildSpec::joinInts (const std::vector<int>& values)
{
    juce::StringArray parts;
    for (auto v : values)
        parts.add (juce::String (v));
    return parts.joinIntoString (",");
}

// Blank tokens are skipped and later repeats removed: "2, ,2,5" gives {2, 5}. Only when no token
// remains is the fallback returned.
std::vector<int> BuildSpec::parseInts (const juce::String& text, std::vector<int> fallback)
{
    std::vector<int> values;
    for (auto& token : splitAtCommas (text))
        if (token.trim().isNotEmpty())
            values.push_back (readLeadingInt (token));

    if (values.empty())
        return fallback;

    return withoutRepeats (values);
}

// Lists pass through withoutRepeats before saving, so the saved text matches what parseInts will
// return for it.
juce::ValueTree BuildSpec::toValueTree() const
{
    juce::ValueTree tree (typeId);
    tree.setProperty (bpmId, bpm, nullptr);
    tree.setProperty (rootId, root, nullptr);
    tree.setProperty (scaleId, scale, nullptr);
    tree.setProperty (grooveId, joinInts (withoutRepeats (groove)), nullptr);
    for (int p = 0; p < numDrumParts; ++p)
        tree.setProperty (numbered ("drum", p), joinInts (withoutRepeats (drum[(size_t) p])), nullptr);
    for (int f = 0; f < numInstrumentFamilies; ++f)
    {
        tree.setProperty (numbered ("instOn", f), instOn[(size_t) f], nullptr);
        tree.setProperty (numbered ("instSel", f), joinInts (withoutRepeats (instSel[(size_t) f])), nullptr);
    }
    tree.setProperty (melodyId, flagString (melody), nullptr);
    tree.setProperty (harmonyId, flagString (harmony), nullptr);
    tree.setProperty (moodId, flagString (mood), nullptr);

    // Unlike the index lists, the arrangement keeps its order and repeats.
    juce::StringArray codes;
    for (auto code : arrangement)
        codes.add (juce::String (code));
    tree.setProperty (arrangementId, codes.joinIntoString (","), nullptr);

    tree.setProperty (lyricsId, lyrics, nullptr);
    tree.setProperty (voiceGenderId, voiceGender, nullptr);
    return tree;
}

// A tree of another type changes nothing. When a property is missing, the ints and instOn keep
// their current values, while lists go to {0}, flags go off, the arrangement goes to its default
// and lyrics and voiceGender become empty.
void BuildSpec::fromValueTree (const juce::ValueTree& tree)
{
    if (! tree.isValid() || ! tree.hasType (typeId))
        return;

    const auto readInt = [&tree] (const juce::Identifier& id, int& field)
    {
        if (tree.hasProperty (id))
            field = varToInt (tree[id]);
    };
    const auto readList = [&tree] (const juce::Identifier& id)
    {
        return tree.hasProperty (id) ? parseInts (tree[id].toString(), { 0 }) : std::vector<int> { 0 };
    };
    // A cleared drum or instrument picker is a real choice, saved as an empty text; reading it
    // back as {0} would make the snapshot differ from the blueprint it came from. The genre
    // list is never empty, so there the empty text still means the first genre.
    const auto readSelection = [&tree, &readList] (const juce::Identifier& id)
    {
        // A present but blank property gives an empty selection; a missing one gives {0}.
        return tree.hasProperty (id) && tree[id].toString().trim().isEmpty() ? std::vector<int> {} : readList (id);
    };
    const auto readFlags = [&tree] (const juce::Identifier& id, auto& flags)
    {
        parseFlagString (tree.hasProperty (id) ? tree[id].toString() : juce::String(), flags);
    };

    readInt (bpmId, bpm);
    readInt (rootId, root);
    readInt (scaleId, scale);
    groove = readList (grooveId);
    for (int p = 0; p < numDrumParts; ++p)
        drum[(size_t) p] = readSelection (numbered ("drum", p));
    for (int f = 0; f < numInstrumentFamilies; ++f)
    {
        const auto onId = numbered ("instOn", f);
        if (tree.hasProperty (onId))
            instOn[(size_t) f] = varToBool (tree[onId]);
        instSel[(size_t) f] = readSelection (numbered ("instSel", f));
    }
    readFlags (melodyId, melody);
    readFlags (harmonyId, harmony);
    readFlags (moodId, mood);
    arrangement = tree.hasProperty (arrangementId) ? parseArrangement (tree[arrangementId].toString())
                                                   : defaultArrangement();
    lyrics = tree[lyricsId].toString();
    voiceGender = tree[voiceGenderId].toString();
}

// Indices outside the groove table are skipped; when none is valid, the first groove is named.
juce::StringArray BuildSpec::selectedGrooveNames() const
{
    const auto grooves = allGrooves();
    juce::StringArray names;
    for (auto index : groove)
        if (index >= 0 && index < grooves.size())
            names.add (grooves[index]);

    if (names.isEmpty())
        names.add (grooves[0]);
    return names;
}

// Indices are clamped rather than skipped: with four options, index 9 names option 3 and -1 names
// option 0. An empty selection gives no labels.
juce::StringArray BuildSpec::selectedInstLabels (int family) const
{
    juce::StringArray names;
    if (family < 0 || family >= numInstrumentFamilies)
        return names;

    const auto options = instOptions (family);
    for (auto index : instSel[(size_t) family])
        names.add (options[juce::jlimit (0, options.size() - 1, index)]);
    return names;
}

// The groove, key and tempo pieces are always present. The mood, sound and technique pieces appear
// only when they have names. All pieces are joined with the separator on the last line.
juce::String BuildSpec::styleLine() const
{
    juce::StringArray pieces;
    pieces.add (selectedGrooveNames().joinIntoString (listSeparator));
    pieces.add (keyNames[root] + " " + scaleNames[scale]);
    pieces.add (juce::String (bpm) + " BPM");

    const auto moods = namesOfFlagsOn (mood, moodNames);
    if (! moods.isEmpty())
        pieces.add (moods.joinIntoString (listSeparator) + " mood");

    juce::StringArray sounds;
    for (int f = 0; f < numInstrumentFamilies; ++f)
        if (instOn[(size_t) f])
            sounds.addArray (selectedInstLabels (f));
    if (! sounds.isEmpty())
        pieces.add (sounds.joinIntoString (listSeparator));

    auto techniques = namesOfFlagsOn (melody, melodyNames);
    techniques.addArray (namesOfFlagsOn (harmony, harmonyNames));
    if (! techniques.isEmpty())
        pieces.add (techniques.joinIntoString (listSeparator));

    return pieces.joinIntoString (juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")));
}

// A drum part counts as customised when its list is not exactly {0}. For example, {2} or {0,1}
// count, while {0} and an empty list do not.
int BuildSpec::humanInputPercent() const
{
    static constexpr int minPercent = 40;
    static constexpr int maxPercent = 96;

    // Sizes are counted in 64 bits and capped before they meet the float sum, so any list
    // length a project file can hold gives the same capped figure.
    int customisedDrumParts = 0;
    // Starting at minus the part count makes each part's first sound free. An empty list counts as
    // one sound, so the total never drops below zero: two parts with three sounds each and the
    // rest at one or none give 4.
    juce::int64 extraDrumSounds = -numDrumParts;
    for (auto& list : drum)
    {
        if (list.size() > 1 || (list.size() == 1 && list.front() >= 1))
            ++customisedDrumParts;
        extraDrumSounds += std::max<juce::int64> ((juce::int64) list.size(), 1);
    }

    int familiesOn = 0;
    juce::int64 extraInstSounds = 0;
    for (int f = 0; f < numInstrumentFamilies; ++f)
    {
        if (! instOn[(size_t) f])
            continue;
        ++familiesOn;
        extraInstSounds += std::max<juce::int64> ((juce::int64) instSel[(size_t) f].size(), 1) - 1;
    }

    // Clamping in 64 bits before the float conversion keeps huge list sizes from reaching the sum.
    const auto capped = [] (juce::int64 value, int cap) { return (float) std::min<juce::int64> (value, cap); };

    // Weights and caps of the figure; the terms are summed in single precision in this order,
    // which decides the rounding of the borderline cases.
    static constexpr float base = 26.0f;
    static constexpr float drumPartWeight = 1.6f, extraDrumWeight = 0.5f, familyWeight = 2.2f;
    static constexpr float extraSoundWeight = 0.5f, melodyWeight = 2.6f, harmonyWeight = 2.4f;
    static constexpr float moodWeight = 2.0f, sectionWeight = 1.4f;
    static constexpr int extraDrumCap = 8, familyCap = 6, extraSoundCap = 8, melodyCap = 8;
    static constexpr int harmonyCap = 5, moodCap = 3, sectionCap = 8;

    // Example: a sum of 52.5 rounds to 52 and 53.5 to 54, and anything that rounds below 40 is
    // raised to 40.
    float value = base;
    value += drumPartWeight * (float) customisedDrumParts;
    value += extraDrumWeight * capped (extraDrumSounds, extraDrumCap);
    value += familyWeight * capped (familiesOn, familyCap);
    value += extraSoundWeight * capped (extraInstSounds, extraSoundCap);
    value += melodyWeight * capped (countOn (melody), melodyCap);
    value += harmonyWeight * capped (countOn (harmony), harmonyCap);
    value += moodWeight * capped (countOn (mood), moodCap);
    value += sectionWeight * capped ((juce::int64) arrangement.size(), sectionCap);

    // nearbyint under the default rounding mode sends exact halves to the even neighbour.
    return juce::jlimit (minPercent, maxPercent, (int) std::nearbyint (value));
}

// Empty when root is not a key the table contains; otherwise the key name followed by the scale's
// tag, e.g. scale 2 appends "dor".
juce::String BuildSpec::keyTag() const
{
    if (! keyNames.contains (root))
        return {};
    return keyNames[root] + scaleTagTable[scaleTagTable.contains (scale) ? scale : emptyScaleTag];
}

// The var takes ownership of the object at once, and the nested objects are handed to vars the
// same way.
juce::var BuildSpec::toBrief() const
{
    auto* brief = new juce::DynamicObject();
    juce::var result (brief);

    const auto grooveNames = selectedGrooveNames();
    brief->setProperty ("bpm", bpm);
    brief->setProperty ("key", keyNames[root]);
    brief->setProperty ("scale", scaleNames[scale]);
    brief->setProperty ("groove", grooveNames[0]);
    brief->setProperty ("grooves", toVarArray (grooveNames));
    brief->setProperty ("style", styleLine());
    brief->setProperty ("humanInput", humanInputPercent());

    auto* drums = new juce::DynamicObject();
    const auto& customs = customDrumStore();
    for (int p = 0; p < numDrumParts; ++p)
    {
        // A part whose count is not positive counts its built-in sounds from its option list.
        // Indices past the built-ins name custom sounds: with 12 built-ins, index 14 is custom
        // entry 2. The arithmetic is 64-bit so large indices cannot overflow.
        auto builtins = (juce::int64) drumCount[(size_t) p];
        if (builtins <= 0)
            builtins = drumOptions (p).size();

        const auto& partCustoms = customs[(size_t) p];
        juce::StringArray labels;
        for (auto index : drum[(size_t) p])
        {
            const auto customIndex = (juce::int64) index - builtins;
            if (customIndex >= 0 && customIndex < (juce::int64) partCustoms.size())
                labels.add (partCustoms[(size_t) customIndex].name);
            else
                labels.add (drumLabel (p, index));
        }
        // A cleared picker still names the part's first sound in the brief, though it saves as an
        // empty text.
        if (labels.isEmpty())
            labels.add (drumLabel (p, 0));
        drums->setProperty (drumPartNames[p], labels.joinIntoString (listSeparator));
    }
    brief->setProperty ("drums", juce::var (drums));

    // Only families that are on are listed, each with its sounds both joined into one text and as
    // an array.
    juce::Array<juce::var> instruments;
    for (int f = 0; f < numInstrumentFamilies; ++f)
    {
        if (! instOn[(size_t) f])
            continue;
        const auto sounds = selectedInstLabels (f);
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("family", instFamilyNames[f]);
        entry->setProperty ("sound", sounds.joinIntoString (listSeparator));
        entry->setProperty ("sounds", toVarArray (sounds));
        instruments.add (juce::var (entry));
    }
    brief->setProperty ("instruments", instruments);

    brief->setProperty ("melody", toVarArray (namesOfFlagsOn (melody, melodyNames)));
    brief->setProperty ("harmony", toVarArray (namesOfFlagsOn (harmony, harmonyNames)));
    brief->setProperty ("mood", toVarArray (namesOfFlagsOn (mood, moodNames)));

    // Codes with no section name are left out of the brief, though the saved tree keeps them.
    juce::StringArray sections;
    for (auto code : arrangement)
        if (sectionNames.contains (code))
            sections.add (sectionNames[code]);
    brief->setProperty ("arrangement", toVarArray (sections));

    brief->setProperty ("lyrics", lyrics);
    // The voice gender is sent only alongside lyrics that are not empty.
    if (lyrics.isNotEmpty() && voiceGender.isNotEmpty())
        brief->setProperty ("voiceGender", voiceGender);
    brief->setProperty ("version", briefVersion);
    return result;
}
} // namespace zvl
