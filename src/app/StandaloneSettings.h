#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>

namespace zvl
{
/** The standalone host's own settings file, "~/.config/VESK.settings": the window's position, the
    saved state, the audio set-up, kept as the framework's PropertiesFile writes them (a PROPERTIES
    root, one VALUE per setting, an XML value nested inside its VALUE). */
juce::File standaloneSettingsFile();

/** The name under which the audio device manager's state is kept. */
inline constexpr const char* audioSetupKey = "audioSetup";

/** The host's settings as its file holds them. */
struct StandaloneSettings
{
    /** Every setting kept as text ("filterState", "windowX", "lastStateFile" ...). */
    juce::StringPairArray values { true };
    /** Every setting kept as XML (the audio set-up), as the trees our own reader built. */
    std::map<juce::String, std::unique_ptr<juce::XmlElement>> xmlValues;
};

/** Reads the host's settings file through the one reader for outside XML, and the audio set-up
    inside it through the same reader whether the file nests it as XML or holds it as the text of
    an attribute, so the framework's own parser never reads a byte of either. A file that is not
    the host's (over its limits, refused by the reader, another root, a FIFO or a device in its
    place) is set aside like any damaged settings file and gives no settings. */
StandaloneSettings readStandaloneSettings (const juce::File& file);

/** Writes the settings in the form readStandaloneSettings and the framework's PropertiesFile
    read, replacing the file atomically. On failure the old file stays and the result says why. */
juce::Result writeStandaloneSettings (const juce::File& file, const StandaloneSettings& settings);
} // namespace zvl
