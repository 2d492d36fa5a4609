/*
 * Implements the Build page's handling of user drum samples: the menu entries, and the index
 * arithmetic that places a part's user samples after its built-ins. It also prunes selections when
 * option lists shrink, including inside undo snapshots, and builds the texts shown to the user.
 * addChosenFolder is the folder dialog's path. It passes a directory to addCustomDrumFolder, then
 * builds the message from the count added and the refusal tallies. Only when nothing was added
 * does it also scan the folder for M4A files. removeAllSamples empties the shared store and then
 * saves it.
 */
#include "DrumSamples.h"

#include <model/DrumLibrary.h>

#include <algorithm>

namespace zvl::drumsamples
{
namespace
{
/** The look for M4A files inside a chosen folder gives up after this many entries, so a huge
    folder never holds up the message thread. */
constexpr int maxEntriesLookedAt = 4000;

const juce::String acceptedFormats { ".wav / .aif / .aiff / .flac / .mp3 / .ogg" };
const juce::String m4aNote { " M4A files cannot be read on Linux: convert them to one of these formats first." };

bool isM4a (const juce::File& file)
{
    return file.hasFileExtension ("m4a");
}
} // namespace

const juce::String messageTitle { "Drum samples" };

std::vector<MenuEntry> samplesMenuEntries (int count)
{
    // The text is built from UTF-8 so that the trailing ellipsis character survives. The add item
    // is always present, whatever the count.
    std::vector<MenuEntry> entries { { addFolderItem, juce::String (juce::CharPointer_UTF8 ("Add samples folder\xe2\x80\xa6")) } };
    if (count >= 1)
        entries.push_back ({ removeAllItem, "Remove my samples (" + juce::String (count) + ")" });
    return entries;
}

int customSampleCount (const CustomDrumStore& store)
{
    int count = 0;
    for (auto& list : store)
        count += (int) list.size();
    return count;
}

int customIndexOf (int option, int builtinCount, int customCount)
{
    // The subtraction is done in 64 bits so that it cannot overflow. With 10 built-ins and 3
    // custom samples, option 12 gives custom index 2, option 13 gives -1, and option 4 gives -1.
    const auto index = (juce::int64) option - builtinCount;
    return index >= 0 && index < customCount ? (int) index : -1;
}

std::vector<int> keepExistingOptions (const std::vector<int>& selection, int optionCount)
{
    std::vector<int> kept;
    for (auto option : selection)
        if (option >= 0 && option < optionCount)
            kept.push_back (option);
    // For example, a selection of {2, 7} with 5 options keeps {2}. With only 2 options nothing is
    // kept, so the selection becomes {0}, the part's first option.
    if (kept.empty())
        kept.push_back (0);
    return kept;
}

void keepExistingOptionsInSnapshots (std::vector<juce::ValueTree>& undoStack, const CustomDrumStore& store)
{
    for (auto& snapshot : undoStack)
        for (int p = 0; p < numDrumParts; ++p)
        {
            const juce::Identifier id ("drum" + juce::String (p));
            const auto text = snapshot[id].toString();
            // A missing or blank list is skipped, so a cleared picker stays cleared instead of
            // becoming {0}.
            if (! snapshot.hasProperty (id) || text.trim().isEmpty())
                continue;
            // This uses the same count scheme as customIndexOf: the built-ins first, then the
            // part's entries in the store.
            const auto optionCount = builtinDrumSoundCount (p) + (int) store[(size_t) p].size();
            const auto kept = keepExistingOptions (BuildSpec::parseInts (text, { 0 }), optionCount);
            // The pruned list is written back in the same joined text form it was read from.
            snapshot.setProperty (id, BuildSpec::joinInts (kept), nullptr);
        }
}

juce::String refusedSamplesMessage (const SampleRefusals& refused)
{
    // Each reason becomes one sentence that opens with its count and a verb agreeing with it. For
    // example, a count of 1 gives "1 file was left out: ".
    const auto leftOut = [] (int count) { return juce::String (count) + (count == 1 ? " file was" : " files were") + " left out: "; };
    juce::StringArray parts;
    if (refused.unkeepableName >= 1)
        parts.add (leftOut (refused.unkeepableName) + "a tab or a line break in a name cannot be kept in your sample list. Rename "
                   + (refused.unkeepableName == 1 ? "it" : "them") + " and add again.");
    if (refused.tooLong >= 1)
        parts.add (leftOut (refused.tooLong) + (refused.tooLong == 1 ? "its path is" : "their paths are")
                   + " too long to keep in your sample list.");
    if (refused.pastCap >= 1)
        parts.add (leftOut (refused.pastCap) + "VESK holds up to " + juce::String (maxCustomDrums) + " custom samples.");
    // When all three tallies are zero, no sentence is added and the result is empty.
    return parts.joinIntoString (" ");
}

juce::String folderAddedMessage (int added, bool m4aPicked, const SampleRefusals& refused)
{
    // The refusal sentences are appended, with a leading space, only when at least one file was
    // refused.
    const auto refusedNote = refused.total() >= 1 ? " " + refusedSamplesMessage (refused) : juce::String();
    if (added >= 1)
        return juce::String (added) + (added == 1 ? " sample" : " samples")
             + " added to your drum options (routed by filename)." + refusedNote;
    // When nothing was added, the message lists the accepted formats. The M4A note is added only
    // when the caller found an M4A file.
    return "No audio files (" + acceptedFormats + ") were found in that folder." + (m4aPicked ? m4aNote : juce::String())
         + refusedNote;
}

juce::String removeConfirmation (int count)
{
    return "Remove " + juce::String (count) + (count == 1 ? " sample" : " samples")
         + " of yours from the drum options? Selections of them fall back to the built-in sounds. "
           "The files themselves stay on disk.";
}

juce::File samplesStartFolder()
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    return music.isDirectory() ? music : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

bool picksM4a (const juce::File& chosen)
{
    // A single file counts as M4A by its extension alone.
    if (! chosen.isDirectory())
        return isM4a (chosen);

    int looked = 0;
    // The search is recursive and looks at files only. It follows links but refuses cycles, and it
    // counts every entry towards the limit, whether or not it is M4A.
    for (const auto& entry : juce::RangedDirectoryIterator (chosen, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        if (isM4a (entry.getFile()))
            return true;
        if (++looked >= maxEntriesLookedAt)
            break;
    }
    return false;
}

FolderOutcome addChosenFolder (const juce::File& chosen)
{
    FolderOutcome outcome;
    // An empty path is treated as a cancelled dialog, and nothing is shown.
    if (chosen.getFullPathName().isEmpty())
        return outcome;

    if (! chosen.isDirectory())
    {
        // Only a picked M4A file is worth a word: it looks like audio but cannot be read here.
        if (isM4a (chosen) && chosen.existsAsFile())
        {
            outcome.showMessage = true;
            outcome.message = "M4A files cannot be read on Linux. Choose a folder of " + acceptedFormats + " files.";
        }
        return outcome;
    }

    SampleRefusals refused;
    outcome.added = addCustomDrumFolder (chosen, &refused);
    outcome.showMessage = true;
    // Because of the short-circuit, picksM4a walks the folder only when nothing was added, so a
    // successful add never pays for the scan.
    outcome.message = folderAddedMessage (outcome.added, outcome.added == 0 && picksM4a (chosen), refused);
    return outcome;
}

void removeAllSamples()
{
    // The lists are cleared through a reference to the shared store, and saveCustomDrums then
    // writes the emptied lists.
    for (auto& list : customDrumStore())
        list.clear();
    saveCustomDrums();
}
} // namespace zvl::drumsamples
