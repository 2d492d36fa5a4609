/*
 * Checks, adds and removes names in the shared custom-genre list and keeps every groove selection
 * consistent with it. The list is edited only while its lock is held, and the genres file is saved
 * after the lock is released. Selections store indexes into the combined groove list, not names. A
 * removal therefore records the list before and after the edit and maps each old index to the new
 * one by name, both for the live spec and for every undo snapshot.
 */
#include "CustomGenres.h"

#include <model/CustomStores.h>

namespace zvl::genres
{
namespace
{
// Key of the groove selection stored in undo snapshots.
const juce::Identifier grooveId { "groove" };

bool isControlCharacter (juce::juce_wchar c)
{
    // Rejects the C0 controls below 0x20, DEL and the C1 controls up to 0x9f. Tab (0x09) and 0x85
    // are both refused.
    constexpr juce::juce_wchar firstPrintable = 0x20, del = 0x7f, lastC1 = 0x9f;
    return c < firstPrintable || (c >= del && c <= lastC1);
}

bool containsControlCharacter (const juce::String& text)
{
    // Walks code points until the terminator, so multi-byte characters are tested whole.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (isControlCharacter (*p))
            return true;
    return false;
}

bool containsIgnoringCase (const juce::StringArray& names, const juce::String& name)
{
    for (auto& existing : names)
        if (existing.equalsIgnoreCase (name))
            return true;
    return false;
}
} // namespace

// The order of the checks decides which verdict is reported. For example, a name that is both a
// duplicate and arrives when the list is full reports alreadyListed, because fullness is tested
// last.
NameCheck checkNewName (const juce::String& trimmed, const juce::StringArray& customNames)
{
    if (trimmed.isEmpty())
        return NameCheck::empty;
    if (trimmed.length() > maxCustomGrooveNameLength)
        return NameCheck::tooLong;
    if (containsControlCharacter (trimmed))
        return NameCheck::controlCharacter;
    // Built-ins compare exactly: "trap" next to "Trap" is a genre of its own and keeps its place
    // after a restart, since the reader compares custom names only with each other.
    if (builtinGrooves.toStringArray().contains (trimmed) || containsIgnoringCase (customNames, trimmed))
        return NameCheck::alreadyListed;
    if (customNames.size() >= maxCustomGrooves)
        return NameCheck::listFull;
    return NameCheck::accepted;
}

juce::String refusalMessage (NameCheck verdict)
{
    // Only a full list yields a message; every other verdict yields an empty string.
    if (verdict != NameCheck::listFull)
        return {};
    return "VESK holds up to " + juce::String (maxCustomGrooves) + " custom genres. Remove one to add another.";
}

NameCheck addCustomGenre (const juce::String& name, BuildSpec& spec)
{
    const auto trimmed = name.trim();
    {
        const juce::ScopedLock sl (customGroovesLock());
        auto& customs = customGrooves();
        const auto verdict = checkNewName (trimmed, customs);
        if (verdict != NameCheck::accepted)
            return verdict;
        customs.add (trimmed);
    }
    saveCustomGrooves();

    // The new genre is selected by its index in the combined list, and is appended only when it is
    // not selected already.
    const auto index = allGrooves().indexOf (trimmed);
    if (index >= 0 && std::find (spec.groove.begin(), spec.groove.end(), index) == spec.groove.end())
        spec.groove.push_back (index);
    return NameCheck::accepted;
}

// Example: before [A,B,C,D], after [A,B,D], and selection {3,2}. Index 3 (D) maps to 2 and index 2
// (C) is gone, giving {2}. A selection of only {2} would leave nothing and become {0}. Repeated
// targets are kept once.
std::vector<int> reindexSelection (const std::vector<int>& selection, const juce::StringArray& before,
                                   const juce::StringArray& after)
{
    std::vector<int> result;
    for (auto index : selection)
    {
        // Indexes outside the old list are skipped rather than looked up.
        if (index < 0 || index >= before.size())
            continue;
        const auto moved = after.indexOf (before[index]);
        if (moved >= 0 && std::find (result.begin(), result.end(), moved) == result.end())
            result.push_back (moved);
    }
    // The fallback {0} means a selection is never returned empty.
    if (result.empty())
        result.push_back (0);
    return result;
}

bool removeCustomGenre (const juce::String& name, BuildSpec& spec, std::vector<juce::ValueTree>& undoStack)
{
    const auto trimmed = name.trim();
    // The list is captured before the edit, because re-indexing needs the old positions.
    const auto before = allGrooves();
    {
        const juce::ScopedLock sl (customGroovesLock());
        auto& customs = customGrooves();
        // After trimming, the match is exact and case-sensitive, so only that exact spelling is
        // removed.
        const auto position = customs.indexOf (trimmed);
        if (position < 0)
            return false;
        customs.remove (position);
    }
    saveCustomGrooves();
    const auto after = allGrooves();

    spec.groove = reindexSelection (spec.groove, before, after);

    // Snapshots were taken against the longer list; undoing into one must not select the genre
    // behind the removed one, nor an index past the end.
    for (auto& snapshot : undoStack)
        if (snapshot.hasProperty (grooveId))
        {
            // parseInts is given {0} as its fallback. Writing with a null UndoManager edits the
            // snapshot in place without recording the edit as an undoable change.
            const auto selection = BuildSpec::parseInts (snapshot[grooveId].toString(), { 0 });
            snapshot.setProperty (grooveId, BuildSpec::joinInts (reindexSelection (selection, before, after)), nullptr);
        }
    return true;
}
} // namespace zvl::genres
