#pragma once

#include "BuildSpec.h"

#include <array>

namespace zvl
{
/** How many choices each list of the blueprint offers: built-in plus custom drum sounds per part,
    sounds per instrument family, and the whole genre list. */
struct OptionCounts
{
    std::array<int, numDrumParts> drums {};
    std::array<int, numInstrumentFamilies> instruments {};
    int grooves = 0;
};

/** The option counts of the catalogues and stores as they stand. Message thread: it reads the
    custom drum and genre stores. */
OptionCounts currentOptionCounts();

/** What normalising changed that the user should be told about. */
struct SpecRepairs
{
    bool lyricsCut = false;
};

/** Brings a blueprint read from outside (a project file, the saved state, an undo snapshot) into
    the ranges the Build page can show and the brief can name: tempo into its range, key and scale
    into their tables, genre, drum and instrument selections onto existing options (a list left
    with nothing selects the first option; a deliberately cleared picker stays empty), a vocalist
    other than the two the page offers becomes "any", and lyrics are cut to their limit. Running it
    twice changes nothing the second time, so a snapshot taken after it equals what is shown. */
SpecRepairs normaliseSpec (BuildSpec& spec, const OptionCounts& counts);

/** The notice shown when lyrics read from a file were longer than the limit. */
juce::String lyricsCutNotice();
} // namespace zvl
