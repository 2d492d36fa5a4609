#pragma once

#include <model/BuildSpec.h>
#include <model/CustomStores.h>

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/** The user's drum samples as the Build page manages them: the option index scheme, the
    "＋ Samples" menu's contents and flows, and the texts they show. Message thread only. */
namespace zvl::drumsamples
{
/** The samples menu's item ids. */
enum MenuItem
{
    addFolderItem = 1,
    removeAllItem = 2
};

struct MenuEntry
{
    int id;
    juce::String text;
};

/** "Add samples folder…", and "Remove my samples (N)" when the user has N ≥ 1 samples. */
std::vector<MenuEntry> samplesMenuEntries (int customSampleCount);

/** The number of user samples over all nine parts. */
int customSampleCount (const CustomDrumStore& store);

/** Option i of a part is built-in while i < `builtinCount`, else user sample i − builtinCount.
    Returns the index into the part's custom list, or -1 for a built-in or a missing option. */
int customIndexOf (int option, int builtinCount, int customCount);

/** The selection kept after a part's option list changed to `optionCount` options: the indexes
    still inside it, in order; {0} when none is left. */
std::vector<int> keepExistingOptions (const std::vector<int>& selection, int optionCount);

/** Applies `keepExistingOptions` with each part's current option count (built-ins plus the
    store's samples) to the "drum0".."drum8" lists of every snapshot, so undoing never brings back
    a selection of a sample that is gone. An empty list (a cleared picker) stays empty. */
void keepExistingOptionsInSnapshots (std::vector<juce::ValueTree>& undoStack, const CustomDrumStore& store);

/** Title of every samples message. */
extern const juce::String messageTitle;

/** The message after a folder was added: the count when something was added, else the list of
    accepted formats; with `m4aPicked` it also says that M4A cannot be read here, and it says how
    many files were left out and why (refusedSamplesMessage). */
juce::String folderAddedMessage (int added, bool m4aPicked, const SampleRefusals& refused = {});

/** What to say of the files an add left out, by why: a tab or a line break in a name, a path too
    long for the list, the list full. Empty when none was. */
juce::String refusedSamplesMessage (const SampleRefusals& refused);

/** The question asked before every user sample is taken out of the drum options. */
juce::String removeConfirmation (int customSampleCount);

/** Where the folder dialog starts: the Music folder, or the home folder when there is none. */
juce::File samplesStartFolder();

/** Whether a chosen path is, or (for a folder) holds, an M4A file. The look inside a folder
    stops after a bounded number of entries and never follows a link in a circle. */
bool picksM4a (const juce::File& chosen);

/** What the folder dialog's result handler does with the chosen path. */
struct FolderOutcome
{
    bool showMessage = false; ///< false: a cancelled dialog or a path that is not a folder
    int added = 0;
    juce::String message;
};

/** Adds the samples below `chosen` to the store (which writes its file when it grew) and says
    what to tell the user. A cancelled dialog or a path that is not a folder shows nothing, except
    a picked M4A file, which gets the message that names it. */
FolderOutcome addChosenFolder (const juce::File& chosen);

/** Empties all nine lists of the store and writes its file. */
void removeAllSamples();
} // namespace zvl::drumsamples
