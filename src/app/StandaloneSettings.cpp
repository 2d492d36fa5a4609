#include "StandaloneSettings.h"

#include <model/BoundedInput.h>
#include <model/SettingsFiles.h>
#include <engine/InstrumentHost.h>

namespace zvl
{
namespace
{
/** Everything here is read and written on the message thread, at start and at quit, so the file
    may be only as large as reading it before the window shows and writing it again as the window
    closes stays well inside a moment the user would take for a freeze. The saved state in it
    (Base64 inside the state, the state Base64 again here: 16/9 of the bytes) holds the blueprint
    and the six hosted instruments' own states, each capped at maxSavedInstrumentStateBytes. */
constexpr juce::int64 maxStandaloneSettingsBytes = 16 * 1024 * 1024;
static_assert (maxStandaloneSettingsBytes > numStems * maxSavedInstrumentStateBytes * 16 / 9 + 4 * 1024 * 1024,
               "the six largest instrument states kept, with room for the blueprint and the rest, must fit");

/** No device set-up comes near these: a channel mask is one binary digit per channel, a device's
    name a line of text. The framework parses masks in time that grows with the square of their
    length, and would do so at every start. */
constexpr int maxChannelMaskDigits = 512;
constexpr int maxSetupTextLength = 512;
const juce::StringArray channelMaskAttributes { "audioDeviceInChans", "audioDeviceOutChans" };

bool setupWithinBounds (const juce::XmlElement& element)
{
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto limit = channelMaskAttributes.contains (element.getAttributeName (i)) ? maxChannelMaskDigits
                                                                                          : maxSetupTextLength;
        if (element.getAttributeValue (i).length() > limit)
            return false;
    }
    if (element.isTextElement() && element.getText().length() > maxSetupTextLength)
        return false;
    for (auto* child : element.getChildIterator())
        if (! setupWithinBounds (*child))
            return false;
    return true;
}

constexpr const char* setupDroppedNotice =
    "The saved audio set-up holds values no audio device has, so VESK opened the default audio device instead.";

/** PROPERTIES > VALUE, the audio set-up's DEVICESETUP inside one, and its few children. */
constexpr XmlShape standaloneSettingsShape { 8, 64, 4096, 256 };

/** The settings the standalone window reads and writes; a file may hold others (another version's,
    another tool's), which are kept as they are while they fit. */
const juce::StringArray ownSettingNames { "filterState", audioSetupKey, "shouldMuteInput", "lastStateFile",
                                          "windowX", "windowY" };

constexpr const char* rootTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

/** The first child of a VALUE that is an element, not text: the value kept as XML. */
const juce::XmlElement* nestedElement (const juce::XmlElement& value)
{
    for (auto* child : value.getChildIterator())
        if (! child->isTextElement())
            return child;
    return nullptr;
}
} // namespace

juce::File standaloneSettingsFile()
{
    // Where the framework's standalone application kept it on Linux, so earlier files still load.
    return juce::File ("~/.config").getChildFile (juce::String (JucePlugin_Name) + ".settings");
}

StandaloneSettings readStandaloneSettings (const juce::File& file)
{
    StandaloneSettings settings;
    const auto xml = readSettingsXml (file, { maxStandaloneSettingsBytes, 0, standaloneSettingsShape });
    if (xml == nullptr)
        return settings;

    const auto refused = [&file]
    {
        setAsideDamagedFile (file);
        return StandaloneSettings {};
    };
    if (! xml->hasTagName (rootTag))
        return refused();

    for (auto* value : xml->getChildWithTagNameIterator (valueTag))
    {
        const auto name = value->getStringAttribute (nameAttribute);
        if (name.isEmpty())
            continue;

        // A name given twice keeps its last value, as the framework's reader did. Names compare
        // without letter case in both sets alike, so that each name is written once and reads
        // back as it was written.
        settings.values.remove (juce::StringRef (name));
        for (auto it = settings.xmlValues.begin(); it != settings.xmlValues.end();)
            it = it->first.equalsIgnoreCase (name) ? settings.xmlValues.erase (it) : std::next (it);

        if (auto* nested = nestedElement (*value))
        {
            settings.xmlValues[name] = std::make_unique<juce::XmlElement> (*nested);
            continue;
        }

        // A file written by hand or by another tool may hold the audio set-up as the text of the
        // attribute; that text is outside XML as much as the file is.
        const auto text = value->getStringAttribute (valueAttribute);
        if (name == audioSetupKey && text.isNotEmpty())
        {
            const auto utf8 = text.toStdString();
            auto setup = readUntrustedXml (utf8.data(), utf8.size(), standaloneSettingsShape);
            if (setup == nullptr)
                return refused();
            settings.xmlValues[name] = std::move (setup);
            continue;
        }
        settings.values.set (name, text);
    }

    const auto setup = settings.xmlValues.find (audioSetupKey);
    if (setup != settings.xmlValues.end() && setup->second != nullptr && ! setupWithinBounds (*setup->second))
    {
        settings.xmlValues.erase (setup);
        noteSettingsFileCut (setupDroppedNotice);
    }
    return settings;
}

namespace
{
/** The settings file's text: every value of `settings`, or only those the window uses. */
juce::String settingsText (const StandaloneSettings& settings, bool ownOnly)
{
    const auto kept = [ownOnly] (const juce::String& name) { return ! ownOnly || ownSettingNames.contains (name, true); };
    juce::XmlElement root (rootTag);
    for (int i = 0; i < settings.values.size(); ++i)
    {
        const auto& name = settings.values.getAllKeys()[i];
        if (settings.xmlValues.count (name) > 0 || ! kept (name))
            continue;
        auto* value = root.createNewChildElement (valueTag);
        value->setAttribute (nameAttribute, name);
        value->setAttribute (valueAttribute, settings.values.getAllValues()[i]);
    }
    for (const auto& [name, tree] : settings.xmlValues)
    {
        if (! kept (name))
            continue;
        auto* value = root.createNewChildElement (valueTag);
        value->setAttribute (nameAttribute, name);
        if (tree != nullptr)
            value->addChildElement (new juce::XmlElement (*tree));
        else
            value->setAttribute (valueAttribute, juce::String());
    }
    // What the values hold came from outside too (a path from a file chooser, a device's name).
    makeWritable (root);
    return root.toString();
}
} // namespace

juce::Result writeStandaloneSettings (const juce::File& file, const StandaloneSettings& settings)
{
    auto text = settingsText (settings, false);
    // A value of another version or tool may be written longer than it was read (what the file
    // held unescaped, the writer escapes). Rather than fail every quit, it goes, and the window's
    // own settings are saved; only a file the next start would still set aside is not written.
    if ((juce::int64) text.getNumBytesAsUTF8() > maxStandaloneSettingsBytes)
        text = settingsText (settings, true);
    return replaceFileAtomically (file, text, maxStandaloneSettingsBytes);
}
} // namespace zvl
