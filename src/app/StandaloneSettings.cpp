#include "StandaloneSettings.h"

#include <model/BoundedInput.h>
#include <model/SettingsFiles.h>

namespace zvl
{
namespace
{
/** The saved state holds the blueprint and each of the six hosted instruments' own states, Base64
    inside the state and the state Base64 again here (16/9 of the bytes). Synthesisers keep
    kilobytes and samplers their samples' paths, so six states of 6 MB each, far more than any of
    those, fit; a file past that is not one the host wrote. Read whole and parsed in well under a
    second, where the framework's own limit let a file hold the start for minutes. */
constexpr juce::int64 maxStandaloneSettingsBytes = 64 * 1024 * 1024;
/** PROPERTIES > VALUE, the audio set-up's DEVICESETUP inside one, and its few children. */
constexpr XmlShape standaloneSettingsShape { 8, 64, 4096, 256 };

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

        // A name given twice keeps its last value, as the framework's reader did.
        settings.values.remove (juce::StringRef (name));
        settings.xmlValues.erase (name);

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
    return settings;
}

juce::Result writeStandaloneSettings (const juce::File& file, const StandaloneSettings& settings)
{
    juce::XmlElement root (rootTag);
    for (int i = 0; i < settings.values.size(); ++i)
    {
        const auto& name = settings.values.getAllKeys()[i];
        if (settings.xmlValues.count (name) > 0)
            continue;
        auto* value = root.createNewChildElement (valueTag);
        value->setAttribute (nameAttribute, name);
        value->setAttribute (valueAttribute, settings.values.getAllValues()[i]);
    }
    for (const auto& [name, tree] : settings.xmlValues)
    {
        auto* value = root.createNewChildElement (valueTag);
        value->setAttribute (nameAttribute, name);
        if (tree != nullptr)
            value->addChildElement (new juce::XmlElement (*tree));
        else
            value->setAttribute (valueAttribute, juce::String());
    }
    // What the values hold came from outside too (a path from a file chooser, a device's name).
    makeWritable (root);
    return replaceFileAtomically (file, root.toString());
}
} // namespace zvl
