#pragma once

#include "Catalogues.h"
#include "SettingsFiles.h"

#include <array>
#include <vector>

namespace zvl
{
/** One user drum sample: its display name (the file name without extension) and full path. */
struct CustomDrum
{
    juce::String name;
    juce::String path;
};

using CustomDrumStore = std::array<std::vector<CustomDrum>, numDrumParts>;

/** The custom samples VESK holds. A large library holds tens of thousands of files, more than a
    drum picker can usefully offer; past this many an add is refused with the reason. */
inline constexpr int maxCustomDrums = 4000;
/** The longest line of custom_drums.txt (part, name and path with their tabs, in UTF-8 bytes): a
    sample's path is a few hundred bytes at the most in any real library. A longer one is refused
    where it is added. */
inline constexpr int maxCustomDrumLineBytes = 1024;
static_assert ((juce::int64) maxCustomDrums * (maxCustomDrumLineBytes + 2) <= maxSettingsLinesBytes,
               "a full store of the longest lines, with their line ends, must be a file the next start reads");

/** The custom genres VESK holds: every one is a pill on the Groove card. */
inline constexpr int maxCustomGrooves = 200;
/** The longest custom genre name, in characters: longer names would not fit a pill. */
inline constexpr int maxCustomGrooveNameLength = 60;
static_assert ((juce::int64) maxCustomGrooves * (4 * maxCustomGrooveNameLength + 2) <= maxSettingsLinesBytes,
               "a full list of the longest names (four UTF-8 bytes a character at most) must be a file the next start reads");

/** Samples an add left out, by why. */
struct SampleRefusals
{
    /** A tab or a line break in the name or path, or a path that is no UTF-8: no line can hold it. */
    int unkeepableName = 0;
    /** Its line would be longer than maxCustomDrumLineBytes. */
    int tooLong = 0;
    /** The store already held maxCustomDrums samples. */
    int pastCap = 0;

    int total() const { return unkeepableName + tooLong + pastCap; }
};

/** The user's drum samples per drum part, read from custom_drums.txt on the first call. Used on
    the message thread only; callers edit it in place. */
CustomDrumStore& customDrumStore();

/** Rewrites custom_drums.txt from the store. A failed save keeps the old file and puts a notice
    for the banner (takeSetAsideNotice); the store stays as changed for this run. */
juce::Result saveCustomDrums();

/** Adds every audio file below a folder (subfolders and symlinks followed, each folder once) to
    the part its name suggests, skipping files already in the store; saves when anything was
    added. Returns the number added. Files the store's file cannot keep on one line (a tab or a
    line break in the name or path, a line past maxCustomDrumLineBytes) and files past
    maxCustomDrums are left out and counted in `refused`. */
int addCustomDrumFolder (const juce::File& folder, SampleRefusals* refused = nullptr);

/** Adds dropped paths: folders as `addCustomDrumFolder`, audio files one by one. Returns the
    number added and saves when it is above 0. Refuses and counts as addCustomDrumFolder. */
int addCustomDrumFiles (const juce::StringArray& paths, SampleRefusals* refused = nullptr);

/** The drum part a sample's lower-case name (without extension) suggests; Percussion when none. */
int drumPartForFilename (const juce::String& lowerCaseName);

/** The user's custom genres, read from custom_grooves.txt on the first call. The Build page edits
    the list in place on the message thread, holding `customGroovesLock()` while it does, because
    the backend worker reads it through `allGrooves`. */
juce::StringArray& customGrooves();

/** Guards `customGrooves()` against the backend worker reading it while the Build page edits it. */
juce::CriticalSection& customGroovesLock();

/** A copy of the custom genres taken under the lock; what readers off the message thread use. */
juce::StringArray customGroovesSnapshot();

/** Rewrites custom_grooves.txt with the whole genre list; a failure as saveCustomDrums. */
juce::Result saveCustomGrooves();

/** The banner's words for a list that could not be saved ("Your custom genres"), with the reason. */
juce::String listNotSavedNotice (const juce::String& what, const juce::String& reason);

/** The two store files. */
juce::File customDrumsFile();
juce::File customGroovesFile();

/** Forgets both loaded stores so the next call reads the files again. For tests, which must not
    depend on what an earlier test left in the process-wide caches. */
void resetCustomStoresForTesting();
} // namespace zvl
