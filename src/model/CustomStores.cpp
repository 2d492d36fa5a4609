#include "CustomStores.h"

#include "BoundedInput.h"
#include "SettingsFiles.h"
#include "TextParsing.h"

#include <cstring>
#include <filesystem>
#include <set>

namespace zvl
{
namespace
{
constexpr int fieldsPerDrumLine = 3;
const juce::StringArray audioExtensions { "wav", "aif", "aiff", "flac", "mp3", "ogg" };

struct DrumStoreState
{
    CustomDrumStore store;
    bool loaded = false;
};

DrumStoreState& drumState()
{
    static DrumStoreState state;
    return state;
}

struct GrooveState
{
    juce::CriticalSection lock;
    juce::StringArray names;
    bool loaded = false;
};

GrooveState& grooveState()
{
    static GrooveState state;
    return state;
}

/** A tab, CR or LF in a name or path would split or break its line in custom_drums.txt, and a
    path that is not valid UTF-8 (file names are bytes) could not be read back from it. */
bool fitsOnOneLine (const CustomDrum& drum)
{
    const auto* path = drum.path.toRawUTF8();
    return ! drum.name.containsAnyOf ("\t\r\n") && ! drum.path.containsAnyOf ("\t\r\n")
        && isValidUtf8Text (path, std::strlen (path));
}

/** The sample's line in custom_drums.txt. */
juce::String drumLine (size_t part, const CustomDrum& drum)
{
    return juce::String ((int) part) + "\t" + drum.name + "\t" + drum.path;
}

bool hasAudioExtension (const juce::File& file)
{
    return audioExtensions.contains (file.getFileExtension().fromFirstOccurrenceOf (".", false, false), true);
}

/** Appends samples, each to the part its name suggests unless that part already holds its path.
    The paths already held are looked up in a set: a scan adds thousands of files, and comparing
    each new path with every one before it made a wide folder cost minutes instead of a moment. */
class SampleAdder
{
public:
    SampleAdder()
    {
        const auto& store = customDrumStore();
        for (size_t part = 0; part < store.size(); ++part)
            for (auto& drum : store[part])
                held.insert ({ part, drum.path });
    }

    bool add (const juce::File& file, const juce::String& pathText)
    {
        const CustomDrum drum { file.getFileNameWithoutExtension(), pathText };
        if (! fitsOnOneLine (drum))
        {
            ++refused.unkeepableName;
            return false;
        }

        const auto part = (size_t) drumPartForFilename (drum.name.toLowerCase());
        if (drumLine (part, drum).getNumBytesAsUTF8() > (size_t) maxCustomDrumLineBytes)
        {
            ++refused.tooLong;
            return false;
        }
        if (held.count ({ part, drum.path }) > 0)
            return false;
        if (held.size() >= (size_t) maxCustomDrums)
        {
            ++refused.pastCap;
            return false;
        }

        held.insert ({ part, drum.path });
        customDrumStore()[part].push_back (drum);
        return true;
    }

    SampleRefusals refused;

private:
    std::set<std::pair<size_t, juce::String>> held;
};

/** How far a folder scan goes. Scans run on the message thread (a drop, a chosen folder), so a
    drop of a home folder or a disk must end in a moment rather than walk everything below it. */
constexpr int maxScanDepth = 6;
constexpr int maxScanEntries = 5000;

struct ScanState
{
    SampleAdder& samples;
    std::set<std::filesystem::path> visited {};
    int entriesLeft = maxScanEntries;
};

/** Depth first, in the order the directory listing gives, like the framework's recursive search,
    but following a symbolic link to a folder only when that folder was not visited yet, so a
    link back to an ancestor cannot loop. Extensions match in any letter case. Stops at
    `maxScanDepth` folders below the first and after `maxScanEntries` directory entries. */
int addAudioFilesBelow (const juce::File& folder, ScanState& scan, int depth)
{
    std::error_code error;
    auto canonical = std::filesystem::canonical (folder.getFullPathName().toStdString(), error);
    if (error || ! scan.visited.insert (canonical).second)
        return 0;

    int added = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        if (scan.entriesLeft <= 0)
            break;
        --scan.entriesLeft;
        const auto file = entry.getFile();
        if (file.isDirectory())
        {
            if (depth < maxScanDepth)
                added += addAudioFilesBelow (file, scan, depth + 1);
        }
        else if (hasAudioExtension (file) && scan.samples.add (file, file.getFullPathName()))
        {
            ++added;
        }
    }
    return added;
}

/** One folder scan, adding through `samples`; the caller saves. */
int addFolderSamples (const juce::File& folder, SampleAdder& samples)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return 0;

    ScanState scan { samples, {}, maxScanEntries };
    return addAudioFilesBelow (folder, scan, 0);
}

/** The part field of a custom_drums.txt line: leading blanks, then digits only. A sign is not a
    digit, so "-1" or "+3" read as 0 like any other field without leading digits. */
int readPartField (const juce::String& field)
{
    const auto text = field.trimStart();
    return juce::CharacterFunctions::isDigit (text[0]) ? readLeadingInt (text) : 0;
}

void loadDrumStore (CustomDrumStore& store)
{
    // A file that is missing, set aside or could not be read gives an empty store; one that could
    // not be read is left alone, so no save of this run replaces it (see isLeftAlone).
    for (auto& line : readSettingsLines (customDrumsFile(), maxSettingsLinesBytes))
    {
        juce::StringArray fields;
        int start = 0;
        for (;;)
        {
            const auto tab = line.indexOfChar (start, '\t');
            fields.add (tab < 0 ? line.substring (start) : line.substring (start, tab));
            if (tab < 0)
                break;
            start = tab + 1;
        }

        if (fields.size() < fieldsPerDrumLine || fields[1].isEmpty())
            continue;
        const auto part = readPartField (fields[0]);
        if (part < 0 || part >= numDrumParts)
            continue;
        store[(size_t) part].push_back ({ fields[1], fields[2] });
    }
}
} // namespace

juce::File customDrumsFile()
{
    return settingsFolder().getChildFile ("custom_drums.txt");
}

juce::File customGroovesFile()
{
    return settingsFolder().getChildFile ("custom_grooves.txt");
}

CustomDrumStore& customDrumStore()
{
    auto& state = drumState();
    if (! state.loaded)
    {
        state.loaded = true;
        loadDrumStore (state.store);
    }
    return state.store;
}

juce::String listNotSavedNotice (const juce::String& what, const juce::String& reason)
{
    return what + " could not be saved (" + reason + "). They are kept until VESK closes.";
}

namespace
{
/** Whoever changed a list is looking at the window, so the banner is where a failure is said. */
juce::Result saveListShowingFailure (const juce::File& file, const juce::StringArray& lines, const juce::String& what)
{
    const auto saved = writeSettingsLines (file, lines, maxSettingsLinesBytes);
    if (saved.failed())
        noteSettingsFileCut (listNotSavedNotice (what, saved.getErrorMessage()));
    return saved;
}
} // namespace

juce::Result saveCustomDrums()
{
    juce::StringArray lines;
    const auto& store = customDrumStore();
    for (size_t part = 0; part < store.size(); ++part)
        for (auto& drum : store[part])
            lines.add (drumLine (part, drum));
    return saveListShowingFailure (customDrumsFile(), lines, "Your custom drum samples");
}

int addCustomDrumFolder (const juce::File& folder, SampleRefusals* refused)
{
    SampleAdder samples;
    const auto added = addFolderSamples (folder, samples);
    if (added > 0)
        saveCustomDrums();
    if (refused != nullptr)
        *refused = samples.refused;
    return added;
}

int addCustomDrumFiles (const juce::StringArray& paths, SampleRefusals* refused)
{
    SampleAdder samples;
    int added = 0;
    for (auto& path : paths)
    {
        if (path.isEmpty())
            continue;
        const auto file = juce::File::isAbsolutePath (path) ? juce::File (path)
                                                             : juce::File::getCurrentWorkingDirectory().getChildFile (path);
        if (file.isDirectory())
            added += addFolderSamples (file, samples);
        else if (file.existsAsFile() && hasAudioExtension (file) && samples.add (file, path))
            ++added;
    }
    if (added > 0)
        saveCustomDrums();
    if (refused != nullptr)
        *refused = samples.refused;
    return added;
}

int drumPartForFilename (const juce::String& s)
{
    const auto any = [&s] (std::initializer_list<const char*> texts)
    {
        for (auto* text : texts)
            if (s.contains (text))
                return true;
        return false;
    };

    if (any ({ "openhat", "open hat", "open_hat" }) || (s.contains ("open") && any ({ "hat", "hh" })))
        return openHat;
    if (any ({ "808", "sub bass" }))
        return eightOhEight;
    if (any ({ "kick", "bassdrum", "bass drum", "bd" }))
        return kick;
    if (any ({ "snare", "snr", "sd" }))
        return snare;
    if (any ({ "clap", "clp" }))
        return clap;
    if (s.contains ("crash"))
        return crash;
    if (any ({ "ride", "rim", "cross", "stick" }))
        return rim;
    if (any ({ "hat", "hihat", "hi-hat", "hi hat", "hh" }))
        return hiHat;
    return percussion;
}

juce::CriticalSection& customGroovesLock()
{
    return grooveState().lock;
}

juce::StringArray& customGrooves()
{
    auto& state = grooveState();
    const juce::ScopedLock sl (state.lock);
    if (! state.loaded)
    {
        state.loaded = true;
        // As the drum store: a file that could not be read is left alone for this run.
        auto names = readSettingsLines (customGroovesFile(), maxSettingsLinesBytes);
        names.trim();
        names.removeEmptyStrings (true);
        names.removeDuplicates (true);
        state.names = names;
    }
    return state.names;
}

juce::StringArray customGroovesSnapshot()
{
    const juce::ScopedLock sl (customGroovesLock());
    return customGrooves();
}

juce::Result saveCustomGrooves()
{
    return saveListShowingFailure (customGroovesFile(), customGroovesSnapshot(), "Your custom genres");
}

void resetCustomStoresForTesting()
{
    auto& drums = drumState();
    for (auto& list : drums.store)
        list.clear();
    drums.loaded = false;

    auto& grooves = grooveState();
    const juce::ScopedLock sl (grooves.lock);
    grooves.names.clear();
    grooves.loaded = false;
}
} // namespace zvl
