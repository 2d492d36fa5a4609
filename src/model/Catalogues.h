#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace zvl
{
/** The drum parts, in the order every per-part list of the blueprint and the stores uses. */
enum DrumPart : int
{
    kick,
    snare,
    hiHat,
    openHat,
    eightOhEight,
    clap,
    percussion,
    crash,
    rim
};

/** The instrument families, in the order of the blueprint's `instOn` and `instSel`. */
enum InstrumentFamily : int
{
    piano,
    guitar,
    bass,
    strings,
    pads,
    choir,
    synthLead,
    bell,
    brass,
    flute,
    organ
};

static constexpr int numDrumParts = 9;
static constexpr int numInstrumentFamilies = 11;
static constexpr int numMelodyTechniques = 16;
static constexpr int numHarmonyChoices = 8;
static constexpr int numMoods = 13;

/** An immutable list of names. Indexing outside the list gives the empty text, so readers of
    blueprint values (which may come from any project file) never need their own bounds check. */
class NameTable
{
public:
    template <std::size_t n>
    constexpr NameTable (const char* const (&list)[n]) noexcept : names (list), count ((int) n) {}

    int size() const noexcept { return count; }
    bool contains (int index) const noexcept { return index >= 0 && index < count; }

    /** The name at `index`, or the empty text outside the table. */
    juce::String operator[] (int index) const;

    juce::StringArray toStringArray() const;

    const char* const* begin() const noexcept { return names; }
    const char* const* end() const noexcept { return names + count; }

private:
    const char* const* names;
    int count;
};

extern const NameTable keyNames;
extern const NameTable scaleNames;
extern const NameTable drumPartNames;
extern const NameTable instFamilyNames;
extern const NameTable builtinGrooves;
extern const NameTable moodNames;
extern const NameTable melodyNames;
extern const NameTable harmonyNames;
extern const NameTable sectionNames;

/** The 26 built-in genres, then every custom genre not already listed (exact comparison). A
    blueprint's groove index is a position in this list. */
juce::StringArray allGrooves();

/** The sound names of an instrument family; the one entry "Default" for any other family. */
juce::StringArray instOptions (int family);

/** The named built-in sounds of a drum part; the one entry "Default" for any other part. */
juce::StringArray drumOptions (int part);

/** The display label of a built-in drum sound: its name when it has one, else the part's name and
    the 1-based number ("Kick 6"). Custom drums are not consulted. */
juce::String drumLabel (int part, int index);
} // namespace zvl
