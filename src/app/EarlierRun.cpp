#include "EarlierRun.h"

#include <cloud/VeskSession.h>
#include <engine/InstrumentHost.h>
#include <model/BoundedInput.h>
#include <model/CustomStores.h>
#include <model/SafeSave.h>

#include <cstdio>

namespace zvl
{
namespace
{
/** The mark holds a reason of a few words; anything longer is not ours and is read as no reason. */
constexpr juce::int64 maxMarkBytes = 256;

juce::File notSavedMark (const juce::File& settingsFile)
{
    return settingsFile.getSiblingFile ("." + settingsFile.getFileName() + ".not-saved");
}
} // namespace

juce::String settingsNotSavedNotice (const juce::String& reason)
{
    return "VESK couldn't save its settings when it last closed"
         + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String())
         + ", so it started with the settings saved before.";
}

void reportSettingsNotSaved (const juce::File& settingsFile, const juce::String& reason)
{
    std::fprintf (stderr, "VESK: the settings were not saved to %s: %s. The file there is unchanged.\n",
                  settingsFile.getFullPathName().toRawUTF8(), reason.toRawUTF8());

    // An empty file takes no room on a full disk, so the mark is made even when its reason cannot
    // be written into it.
    const auto mark = notSavedMark (settingsFile);
    const auto text = reason.toStdString();
    if (saveFileContent (mark, text.data(), text.size()).failed())
        mark.create();
}

void tidyAfterEarlierRun (const juce::File& settingsFile)
{
    for (const auto& file : { settingsFile, knownPluginsFile(), scanFoldersFile(), customDrumsFile(),
                              customGroovesFile(), VeskSession::file() })
        removeLeftOverSaves (file);
    // The session's writer of earlier versions named its temporaries ".session.json.tmp",
    // ".session.json2.tmp"...
    const auto session = VeskSession::file();
    removeLeftOverFiles (session.getParentDirectory(), [prefix = "." + session.getFileName()] (const juce::String& name)
    {
        return name.startsWith (prefix) && name.endsWith (".tmp");
    });

    const auto mark = notSavedMark (settingsFile);
    if (! mark.existsAsFile())
        return;

    juce::MemoryBlock bytes;
    juce::String reason;
    if (readRegularFile (mark, maxMarkBytes, bytes) == RegularFileRead::read
        && isValidUtf8Text (static_cast<const char*> (bytes.getData()), bytes.getSize()))
        reason = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()).trim();
    noteSettingsFileCut (settingsNotSavedNotice (reason));
    mark.deleteFile();
}
} // namespace zvl
