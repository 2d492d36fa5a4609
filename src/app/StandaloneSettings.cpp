#include "StandaloneSettings.h"

#include <model/BoundedInput.h>

namespace zvl
{
namespace
{
/** The saved state holds each hosted instrument's own state, which for a sampler can run to tens
    of megabytes (a third more as Base64); past this it is not a file the host wrote. */
constexpr juce::int64 maxStandaloneSettingsBytes = 256 * 1024 * 1024;
/** PROPERTIES > VALUE, the audio set-up's DEVICESETUP inside one, and its few children. */
constexpr XmlShape standaloneSettingsShape { 8, 64, 4096, 256 };
} // namespace

juce::File standaloneSettingsFile()
{
    // Where the framework's standalone application keeps it on Linux.
    return juce::File ("~/.config").getChildFile (juce::String (JucePlugin_Name) + ".settings");
}

void checkStandaloneSettingsFile()
{
    readSettingsXml (standaloneSettingsFile(), { maxStandaloneSettingsBytes, 0, standaloneSettingsShape });
}
} // namespace zvl
