#pragma once

#include "Catalogues.h"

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

/** The user's drum samples per drum part, read from custom_drums.txt on the first call. Used on
    the message thread only; callers edit it in place. */
CustomDrumStore& customDrumStore();

/** Rewrites custom_drums.txt from the store. A failed save keeps the old file and puts a notice
    for the banner (takeSetAsideNotice); the store stays as changed for this run. */
juce::Result saveCustomDrums();

/** Adds every audio file below a folder (subfolders and symlinks followed, each folder once) to
    the part its name suggests, skipping files already in the store; saves when anything was
    added. Returns the number added. Files whose name or path holds a tab or a line break cannot
    be kept on one line of the store's file: they are left out and counted in `refused`. */
int addCustomDrumFolder (const juce::File& folder, int* refused = nullptr);

/** Adds dropped paths: folders as `addCustomDrumFolder`, audio files one by one. Returns the
    number added and saves when it is above 0. Refuses and counts names as addCustomDrumFolder. */
int addCustomDrumFiles (const juce::StringArray& paths, int* refused = nullptr);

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
