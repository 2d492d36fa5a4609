#include "ExportFile.h"

#include "RenderWorker.h"

#include <model/SafeSave.h>

namespace zvl
{
namespace
{
static constexpr const char* kRenderPrefix = "VESK-";
static constexpr const char* kStoppedMessage = "The export was stopped.";
static constexpr const char* kNothingMessage = "There was nothing to export.";

juce::String cannotWrite (const juce::File& target, const juce::String& reason)
{
    return "VESK couldn't write \"" + target.getFullPathName() + "\": " + reason + "."
         + (target.existsAsFile() ? " The file already there is unchanged." : "");
}

void showExportFailure (juce::Component* owner, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Export Failed", message, "OK", owner);
}

// A copy for an export whose owner went stops within this many bytes.
static constexpr juce::int64 kBytesPerAbortCheck = 1 << 20;

bool aborted (const std::atomic<bool>* abort)
{
    return abort != nullptr && abort->load();
}

/** Copies the whole of `in` into `out`; false when a read or a write failed or `abort` came. */
bool copyInto (juce::FileInputStream& in, SafeSave& out, const std::atomic<bool>* abort)
{
    juce::HeapBlock<char> block ((size_t) kBytesPerAbortCheck);
    while (! in.isExhausted())
    {
        if (aborted (abort))
            return false;
        const auto got = in.read (block.get(), (int) kBytesPerAbortCheck);
        if (got < 0 || in.getStatus().failed() || ! out.write (block.get(), (size_t) got))
            return false;
        if (got == 0 && ! in.isExhausted())
            return false;
    }
    return true;
}
} // namespace

juce::String renderNotWrittenText (const juce::String& reason)
{
    return "VESK couldn't write the file to export in its temporary folder: " + reason + ". Nothing was exported.";
}

juce::File exportTargetFor (const juce::File& chosen, const juce::String& extension)
{
    if (chosen.hasFileExtension (extension))
        return chosen;
    return chosen.withFileExtension (extension);
}

juce::Result writeFileSafely (const juce::File& source, const juce::File& target, const std::atomic<bool>* abort)
{
    if (! source.existsAsFile())
        return juce::Result::fail (kNothingMessage);
    if (target.isDirectory())
        return juce::Result::fail ("\"" + target.getFullPathName() + "\" is a folder.");

    // The framework's own copy deletes the target before it writes, so a full disk or a pulled
    // drive would take the old file with it; the save replaces it only with a complete copy.
    juce::FileInputStream in (source);
    if (! in.openedOk())
        return juce::Result::fail (kNothingMessage);

    SafeSave out (target);
    const bool copied = copyInto (in, out, abort);
    if (aborted (abort))
        return juce::Result::fail (kStoppedMessage);
    if (! copied && out.status().wasOk())
        return juce::Result::fail (cannotWrite (target, "the rendered file could not be read back"));

    const auto saved = out.finish();
    return saved.wasOk() ? saved : juce::Result::fail (cannotWrite (target, saved.getErrorMessage()));
}

juce::File exportStartFolder()
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    return music.isDirectory() ? music : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void settleExportTarget (juce::Component& owner, const juce::File& chosen, const juce::String& extension,
                         std::function<void (const juce::File& target)> write)
{
    if (chosen.getFullPathName().isEmpty() || write == nullptr)
        return;

    const auto target = exportTargetFor (chosen, extension);

    // The dialog asked about the name as typed; a name that only now points at an existing file
    // must be asked about again, or "song" would silently replace "song.wav".
    if (target == chosen || ! target.exists())
    {
        write (target);
        return;
    }

    juce::Component::SafePointer<juce::Component> safe (&owner);
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Replace File?",
                                        "\"" + target.getFileName() + "\" already exists. Do you want to replace it?",
                                        "Replace", "Cancel", &owner,
                                        juce::ModalCallbackFunction::create ([safe, target, write] (int button)
                                        {
                                            if (safe != nullptr && button == 1)
                                                write (target);
                                        }));
}

void writeExportInBackground (RenderWorker& worker, juce::Component& owner, const juce::File& target,
                              RenderToFile render, bool keepRendered, std::function<bool()> explainNothing)
{
    juce::Component::SafePointer<juce::Component> safe (&owner);
    worker.post ([safe, target, render, keepRendered, explainNothing] (const std::atomic<bool>& stopping)
    {
        juce::String whyNone;
        const auto rendered = render != nullptr && ! stopping.load() ? render (stopping, whyNone) : juce::File();
        if (rendered.getFullPathName().isEmpty() || ! rendered.existsAsFile())
        {
            // The user chose a file and none came: that must not pass for an export that worked.
            // A render that stopped gave up because its owner went, and there is no one to tell.
            if (stopping.load())
                return;
            juce::MessageManager::callAsync ([safe, explainNothing, whyNone]
            {
                if (safe == nullptr)
                    return;
                // A render that could not be written (a full disk) had something to export.
                if (whyNone.isNotEmpty())
                    showExportFailure (safe.getComponent(), renderNotWrittenText (whyNone));
                else if (explainNothing == nullptr || ! explainNothing())
                    showExportFailure (safe.getComponent(), kNothingMessage);
            });
            return;
        }

        // A stop before the rename leaves the target as it was: the old file or none.
        const auto result = stopping.load() ? juce::Result::fail (kStoppedMessage) : writeFileSafely (rendered, target, &stopping);
        if (! keepRendered)
            rendered.deleteFile();
        if (result.wasOk() || stopping.load())
            return;

        const auto message = result.getErrorMessage();
        juce::MessageManager::callAsync ([safe, message]
        {
            if (safe != nullptr)
                showExportFailure (safe.getComponent(), message);
        });
    });
}

int removeStaleRenders (const juce::File& folder, juce::Time olderThan)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return 0;

    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String (kRenderPrefix) + "*",
                                                             juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (file.isSymbolicLink() || entry.getModificationTime() >= olderThan)
            continue;
        if (file.deleteFile())
            ++removed;
    }
    return removed;
}
} // namespace zvl
