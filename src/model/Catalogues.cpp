/*
 * Holds the fixed catalogues of a song blueprint as C string arrays, each wrapped in a NameTable,
 * plus the per-family instrument sounds and per-part named drum sounds. The blueprint stores
 * positions in these lists, so each list's order is part of saved projects. The free functions
 * turn the tables into StringArrays. allGrooves appends the custom genres after the built-in ones,
 * and the option functions fall back to a single "Default" entry for an unknown family or part.
 * drumLabel names a drum sound even when its index has no built-in name.
 */
#include "Catalogues.h"

#include "CustomStores.h"

namespace zvl
{
namespace
{
// Position is the blueprint's root, so the default root of 5 reads as "F".
const char* const keyList[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

// Position is the blueprint's scale. The default scale 1 is "Phrygian", which keyTag abbreviates
// in "Fphr".
const char* const scaleList[] = { "Natural Minor", "Phrygian",       "Dorian",     "Mixolydian", "Major",
                                  "Harmonic Minor", "Melodic Minor", "Pentatonic", "Custom" };

// Same order as the DrumPart enum. drumLabel uses these names for drum sounds that have no named
// entry.
const char* const drumPartList[] = { "Kick", "Snare", "Hi Hat", "Open Hat", "808", "Clap", "Percussion", "Crash", "Rim" };

// Same order as the InstrumentFamily enum, which indexes instOn and instSel.
const char* const familyList[] = { "Piano", "Guitar", "Bass",  "Strings", "Pads", "Choir",
                                   "Synth Lead", "Bell", "Brass", "Flute", "Organ" };

// The 26 built-in genres. allGrooves always lists them first, so a stored groove index below 26
// keeps its meaning whatever custom genres exist.
const char* const grooveList[] = { "Westcoast G-Funk Hip-Hop", "Trap",      "Boom Bap",    "Afrobeats", "R&B",
                                   "Vintage Soul",             "House",     "Drill",       "Synthwave", "Lo-Fi",
                                   "Reggaeton",                "Pop",       "Acoustic",    "Orchestral", "Drum & Bass",
                                   "Jungle",                   "Techno",    "New West",    "Dubstep",   "UK Garage",
                                   "Breakbeat",                "EDM",       "Rock",        "Country",   "Neo Soul",
                                   "Jazz" };

const char* const moodList[] = { "Dark", "Bright",    "Sad",    "Happy",    "Aggressive", "Chill",  "Dreamy",
                                 "Epic", "Nostalgic", "Uplifting", "Tense", "Romantic",   "Vintage" };

const char* const melodyList[] = { "Repeating Motif", "Descending Melody", "Counter Melody",     "Call & Response",
                                   "Octave Layering", "Sparse Notes",      "Broken Chords",      "Arpeggio",
                                   "Passing Notes",   "Grace Notes",       "Pedal Tone",         "Question & Answer",
                                   "Rhythmic Variation", "Tension Notes",  "Resolution Notes",   "Human Velocity" };

const char* const harmonyList[] = { "Minor 7ths",           "Major 7ths",    "Suspended",    "Diminished", "Extended Chords",
                                    "Smooth Voice Leading", "Rich Voicings", "Simple Triads" };

const char* const sectionList[] = { "Intro", "Verse", "Hook", "Bridge", "Outro" };

// The sound lists differ in length (18, 16 or 15 names), so a selection index valid for one family
// can be past the end of another's list.
const char* const pianoSounds[] = { "Dark Grand",  "Bright Grand",   "Concert Grand",   "Lo-Fi Piano",    "Felt Piano",
                                    "Upright Piano", "Rhodes",       "Wurlitzer",       "Electric Piano", "Honky-Tonk",
                                    "Toy Piano",   "Grand + Pad",    "Cinematic Piano", "Jazz Grand",     "Warm Grand",
                                    "Prepared Piano", "Chamber Piano", "Ballad Piano" };
const char* const guitarSounds[] = { "Muted Electric", "Nylon",          "Clean Electric", "Ambient Guitar", "Acoustic Steel",
                                     "12-String",      "Slide Guitar",   "Funk Rhythm",    "Palm-Muted",     "Jazz Hollowbody",
                                     "Surf Reverb",    "Distorted Lead", "Country Twang",  "Fingerstyle",    "Flamenco",
                                     "Chorused Clean", "Tremolo Guitar", "Baritone Guitar" };
const char* const bassSounds[] = { "Analog Mono", "Electric Bass", "Sub Bass",  "Synth Bass",  "Upright Bass", "Fingered Bass",
                                   "Picked Bass", "Slap Bass",     "Fretless Bass", "808 Bass", "Reese Bass",  "Moog Bass",
                                   "Acid Bass",   "Distorted Bass", "Dub Bass", "Funk Bass",   "P-Bass",       "Growl Bass" };
const char* const stringSounds[] = { "Studio Strings",   "Cinematic Strings", "Solo Cello",       "Solo Violin",
                                     "Pizzicato",        "Staccato Strings",  "Legato Ensemble",  "Chamber Strings",
                                     "Lush Pad Strings", "Tremolo Strings",   "Marcato Strings",  "Viola Section",
                                     "Double Bass Section", "Con Sordino",    "Epic Strings",     "Warm Ensemble",
                                     "Spiccato Strings", "Harp" };
const char* const padSounds[] = { "Warm Analog Pad", "Glass Pad",   "Choir Pad",    "Evolving Pad",  "Ambient Pad", "Dark Pad",
                                   "Shimmer Pad",     "Synth Wash",  "String Pad",   "Vocal Pad",     "Airy Pad",    "Analog Sweep",
                                   "Cinematic Pad",   "Retro Pad",   "Dream Pad",    "Granular Pad",  "Bell Pad",    "Drone Pad" };
const char* const choirSounds[] = { "Modern Choir",    "Vintage Choir", "Airy Vox",     "Ooh Choir",   "Ahh Choir",   "Gospel Choir",
                                    "Boys Choir",      "Cathedral Choir", "Whisper Vox", "Chopped Vox", "Solo Soprano", "Male Choir",
                                    "Female Choir",    "Ethereal Vox",  "Chant",        "Layered Vox" };
const char* const leadSounds[] = { "Soft Lead",   "Pluck Lead",  "Saw Lead",    "Bell Lead",     "Square Lead",     "Supersaw Lead",
                                   "Acid Lead",   "Analog Lead", "Sync Lead",   "FM Lead",       "Retro Lead",      "Chip Lead",
                                   "Vintage Lead", "Trance Lead", "Portamento Lead", "Vox Lead", "Detuned Lead",    "Screaming Lead" };
const char* const bellSounds[] = { "Dark Bell",    "Music Box",   "Glassy Bell", "Kalimba",  "Celesta",   "Tubular Bells",
                                   "Glockenspiel", "Vibraphone",  "Marimba",     "Xylophone", "Crystal Bell", "Church Bell",
                                   "Bell Pad",     "Toy Bells",   "FM Bell",     "Chime" };
const char* const brassSounds[] = { "Analog Brass", "Section Brass",  "Muted Trumpet",   "Solo Trumpet",  "French Horn", "Trombone",
                                    "Tuba",         "Sax Section",    "Solo Sax",        "Flugelhorn",    "Big Band Brass",
                                    "Cinematic Brass", "Fanfare Brass", "Synth Brass",   "Stab Brass",    "Jazz Brass" };
const char* const fluteSounds[] = { "Woodwind", "Airy Flute", "Pan Flute", "Piccolo",      "Alto Flute",  "Bamboo Flute",
                                    "Recorder", "Ocarina",    "Clarinet",  "Oboe",         "Bassoon",     "Native Flute",
                                    "Shakuhachi", "Tin Whistle", "Breathy Flute" };
const char* const organSounds[] = { "Vintage Organ", "Church Organ", "Rock Organ",   "Hammond B3",       "Drawbar Organ",
                                    "Gospel Organ",  "Jazz Organ",   "Pipe Organ",   "Reed Organ",       "Cathedral Organ",
                                    "Combo Organ",   "Full Organ",   "Percussive Organ", "Farfisa",      "Leslie Organ",
                                    "Vox Organ" };

// Indexed by InstrumentFamily. The static_assert checks only the count, so reordering this list
// would pair families with the wrong sounds.
const NameTable familySounds[] = { pianoSounds, guitarSounds, bassSounds,  stringSounds, padSounds,  choirSounds,
                                   leadSounds,  bellSounds,   brassSounds, fluteSounds,  organSounds };
static_assert (std::size (familySounds) == numInstrumentFamilies);

// Four or five named sounds per part. Indexes past a part's list still get a label from drumLabel.
const char* const kickSounds[] = { "Kick #24", "Kick #08", "Punchy Kick", "Sub Kick", "Vintage Kick" };
const char* const snareSounds[] = { "Snare #18", "Snare #05", "Rimshot", "Layered Snare", "Vinyl Snare" };
const char* const hatSounds[] = { "Trap Hat 07", "Tight Hat", "Rolling Hat", "Vinyl Hat", "Open-Feel Hat" };
const char* const openHatSounds[] = { "Open Hat 4", "Open Hat 1", "Washy Open Hat", "Short Open Hat" };
const char* const eightOhEightSounds[] = { "808 Clean", "808 Distorted", "808 Glide", "808 Sub", "808 Punch" };
const char* const clapSounds[] = { "Modern Clap", "Vintage Clap", "Layered Clap", "Tight Clap" };
const char* const percSounds[] = { "West Coast Percussion", "Conga Set", "Shaker Groove", "Rim Perc", "Tabla" };
const char* const crashSounds[] = { "Crash 3", "Crash 1", "Reverse Crash", "Dark Crash" };
const char* const rimSounds[] = { "Rim 1", "Rim 2", "Cross Stick", "Rim Click" };

// Indexed by DrumPart. As with familySounds, the static_assert checks the count but not the order.
const NameTable namedDrumSounds[] = { kickSounds, snareSounds, hatSounds,  openHatSounds, eightOhEightSounds,
                                      clapSounds, percSounds,  crashSounds, rimSounds };
static_assert (std::size (namedDrumSounds) == numDrumParts);

// The single option offered for a family or drum part outside the enums.
const juce::String defaultOption { "Default" };
} // namespace

// The NameTable constructor is constexpr and only stores an array's address and length, so these
// tables are constant-initialized and usable from other files' static initializers.
const NameTable keyNames { keyList };
const NameTable scaleNames { scaleList };
const NameTable drumPartNames { drumPartList };
const NameTable instFamilyNames { familyList };
const NameTable builtinGrooves { grooveList };
const NameTable moodNames { moodList };
const NameTable melodyNames { melodyList };
const NameTable harmonyNames { harmonyList };
const NameTable sectionNames { sectionList };

juce::String NameTable::operator[] (int index) const
{
    // The bounds check is why any stored index can be passed here. For example, keyNames[12] or
    // keyNames[-1] gives the empty String instead of reading past keyList.
    return contains (index) ? juce::String::fromUTF8 (names[index]) : juce::String();
}

juce::StringArray NameTable::toStringArray() const
{
    // Builds a fresh array on every call, so callers may modify the result freely.
    juce::StringArray result;
    for (auto* name : *this)
        result.add (juce::String::fromUTF8 (name));
    return result;
}

juce::StringArray allGrooves()
{
    // Built-in names first, so built-in positions never shift.
    auto result = builtinGrooves.toStringArray();
    // Works on a copy taken under the custom-genre lock, not on the shared list itself.
    for (auto& name : customGroovesSnapshot())
        if (! result.contains (name, false))
            result.add (name);
    return result;
}

juce::StringArray instOptions (int family)
{
    // For example, family 11 (one past organ) or -1 gives just "Default".
    if (family < 0 || family >= numInstrumentFamilies)
        return juce::StringArray (defaultOption);
    return familySounds[family].toStringArray();
}

juce::StringArray drumOptions (int part)
{
    // Same guard as instOptions, applied to drum parts.
    if (part < 0 || part >= numDrumParts)
        return juce::StringArray (defaultOption);
    return namedDrumSounds[part].toStringArray();
}

juce::String drumLabel (int part, int index)
{
    // For an out-of-range part this is the one-entry {"Default"} list, so part 20 with index 0
    // yields "Default".
    const auto named = drumOptions (part);
    // For example, part 0 with index 2 gives "Punchy Kick".
    if (index >= 0 && index < named.size())
        return named[index];

    // index + 1 in 64 bits: a stored index of INT_MAX must still print, not overflow.
    const auto number = juce::String ((juce::int64) index + 1);
    // Part 0 with index 5 (past the five kick names) gives "Kick 6". Part 20 with index 3 skips
    // this and yields just "4".
    if (part >= 0 && part < numDrumParts)
        return drumPartNames[part] + " " + number;
    return number;
}
} // namespace zvl
