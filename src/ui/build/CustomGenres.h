#pragma once

#include <model/BuildSpec.h>
#include <model/CustomStores.h>

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/** Adding and removing the user's own genres: the rules, apart from the pills and menus that
    call them. All of it runs on the message thread. */
namespace zvl::genres
{
enum class NameCheck
{
    accepted,
    empty,
    tooLong,          ///< past maxCustomGrooveNameLength; the add panel's editor stops there too
    controlCharacter,
    alreadyListed,
    listFull          ///< maxCustomGrooves are held already
};

/** Whether `trimmed` may become a new custom genre. A name equal to a built-in genre is refused;
    so is one equal to a custom genre in any letter case, because the file reader keeps only the
    first of such names and every genre behind it would shift by one after a restart. A new name
    past the custom genres VESK holds is refused too. */
NameCheck checkNewName (const juce::String& trimmed, const juce::StringArray& customNames);

/** What the user is told of a refused name: the full list says why; the other refusals are of
    names that need no word (an empty field, a genre already there, what the editor lets through). */
juce::String refusalMessage (NameCheck verdict);

/** Trims `name`, appends it to the custom genres when `checkNewName` accepts it, writes the
    genres file and selects the new genre in `spec` (appended, so the click order is kept).
    Returns the check's verdict. */
NameCheck addCustomGenre (const juce::String& name, BuildSpec& spec);

/** The selection after the genre list changed from `before` to `after`: each selected index is
    looked up by its name, in order; indexes outside `before`, and names gone from `after`, are
    dropped; nothing left gives {0}. */
std::vector<int> reindexSelection (const std::vector<int>& selection, const juce::StringArray& before,
                                   const juce::StringArray& after);

/** Removes the custom genre `name` (trimmed, exact), writes the genres file and re-indexes by
    name the live selection and the "groove" of every blueprint snapshot in `undoStack`, so no
    selection anywhere points past the shorter list. Returns false, changing nothing, when the
    name is not a custom genre. */
bool removeCustomGenre (const juce::String& name, BuildSpec& spec, std::vector<juce::ValueTree>& undoStack);
} // namespace zvl::genres
