#include "ExportFile.h"

#include "RenderWorker.h"

#include <cstdio>

namespace zvl
{
namespace
{
static constexpr const char* kRenderPrefix = "VESK-";
static constexpr const char* kStoppedMessage = "The export was stopped.";
static constexpr const char* kNothingMessage = "There was nothing to export.";

juce::String cannotWrite (const juce::File& target)
{
    return "VESK couldn't write \"" + target.getFullPathName()
         + "\". Check that the folder exists, that you can write to it and that the disk has room.";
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

bool copyInto (const juce::File& source, const juce::File& destination, const std::atomic<bool>* abort)
{
    juce::FileInputStream in (source);
    if (! in.openedOk())
        return false;

    juce::FileOutputStream out (destination);
    if (! out.openedOk())
        return false;

    const auto total = in.getTotalLength();
    juce::int64 copied = 0;
    while (copied < total)
    {
        if (aborted (abort))
            return false;
        const auto block = out.writeFromInputStream (in, std::min (kBytesPerAbortCheck, total - copied));
        if (block <= 0)
            return false;
        copied += block;
    }
    if (! in.isExhausted())
        return false;

    out.flush();
    return out.getStatus().wasOk();
}
} // namespace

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
    // drive would take the old file with it; a rename within one folder replaces it in one step.
    const auto temp = target.getParentDirectory().getNonexistentChildFile ("." + target.getFileName() + ".part", {}, false);

    if (! copyInto (source, temp, abort))
    {
        temp.deleteFile();
        return juce::Result::fail (aborted (abort) ? juce::String (kStoppedMessage) : cannotWrite (target));
    }
    if (aborted (abort))
    {
        temp.deleteFile();
        return juce::Result::fail (kStoppedMessage);
    }

    if (std::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        temp.deleteFile();
        return juce::Result::fail (cannotWrite (target));
    }

    return juce::Result::ok();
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
                              std::function<juce::File (const std::atomic<bool>& stopping)> render, bool keepRendered,
                              std::function<bool()> explainNothing)
{
    juce::Component::SafePointer<juce::Component> safe (&owner);
    worker.post ([safe, target, render, keepRendered, explainNothing] (const std::atomic<bool>& stopping)
    {
        const auto rendered = render != nullptr && ! stopping.load() ? render (stopping) : juce::File();
        if (rendered.getFullPathName().isEmpty() || ! rendered.existsAsFile())
        {
            // The user chose a file and none came: that must not pass for an export that worked.
            // A render that stopped gave up because its owner went, and there is no one to tell.
            if (stopping.load())
                return;
            juce::MessageManager::callAsync ([safe, explainNothing]
            {
                if (safe != nullptr && (explainNothing == nullptr || ! explainNothing()))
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
