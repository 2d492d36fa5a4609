#pragma once

#include "RenderWorker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

namespace zvl
{

/** The file an export goes to: `chosen` with the extension `extension` (with its dot), kept as
    typed when it already ends in it, whatever its case; otherwise replaced or added. */
juce::File exportTargetFor (const juce::File& chosen, const juce::String& extension);

/** Copies `source` to `target` without ever leaving `target` half-written or gone: the bytes go
    to a new temporary file in the target's folder, which is then renamed over the target in one
    step. On failure the old target is untouched, nothing is left behind, and the result's error
    message says what went wrong. When `abort` is given and becomes true before the rename, the
    copy stops within a block and fails the same way. The temporaries that killed exports left in
    the target's folder go first. */
juce::Result writeFileSafely (const juce::File& source, const juce::File& target, const std::atomic<bool>* abort = nullptr);

/** The folder export dialogs start in: the user's Music folder, or the home folder where there is none. */
juce::File exportStartFolder();

/** The second half of every export dialog, for the full mix and for the stems alike, in two steps.
    settleExportTarget:
    1. an empty `chosen` (cancelled) does nothing;
    2. the extension is fixed; when that changed the name and the fixed name already exists, the
       user is asked again whether to replace it (the dialog only asked about the name as typed);
       then the settled target goes to `write`.
    Message thread. The question holds a safe pointer to `owner` and does nothing once it is gone. */
void settleExportTarget (juce::Component& owner, const juce::File& chosen, const juce::String& extension,
                         std::function<void (const juce::File& target)> write);

/** The message of an export whose render could not be written, with the render's reason. */
juce::String renderNotWrittenText (const juce::String& reason);

/** writeExportInBackground, on `worker`, so that neither the render nor the copy holds up the
    message thread:
    3. `render` makes the file to export. An empty or missing file writes nothing and is a
       failure: back on the message thread, the reason the render gave is told; without one,
       `explainNothing` may say why in its own words (it returns true when it did), else the
       failure is told as any other;
    4. the render is written into place with `writeFileSafely` and then deleted unless
       `keepRendered`; a failure comes back to the message thread as a message box over `owner`,
       when that still exists.
    When the worker stops meanwhile (its owner goes), the render and the copy give up, the target
    is left as it was and no message is shown. */
void writeExportInBackground (RenderWorker& worker, juce::Component& owner, const juce::File& target,
                              RenderToFile render, bool keepRendered, std::function<bool()> explainNothing = nullptr);

/** Removes our own temporary renders (files named "VESK-..." directly in `folder`) last modified
    before `olderThan`. Returns how many were removed. Nothing else in the folder is touched. */
int removeStaleRenders (const juce::File& folder, juce::Time olderThan);
} // namespace zvl
