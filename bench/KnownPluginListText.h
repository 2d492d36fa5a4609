#pragma once

// Known-plug-in lists of real shape for the benchmarks and the tests, written as text: building
// a long list through the framework's own list would take longer than reading it.
#include <string>

namespace vesk
{
/** A plugins.xml of `plugins` distinct entries of fifteen attributes, as the framework writes them. */
inline std::string knownPluginListText (int plugins)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<KNOWNPLUGINS>\r\n";
    for (int i = 0; i < plugins; ++i)
        text += "  <PLUGIN name=\"Synth " + std::to_string (i) + "\" format=\"LV2\" category=\"Generator Plugin\"\r\n"
                "          manufacturer=\"Someone\" version=\"1.0\" file=\"http://example.org/plugins/" + std::to_string (i)
                + "\"\r\n          uniqueId=\"4f8cdd27\" isInstrument=\"1\" fileTime=\"1a2711ff710\" infoUpdateTime=\"1a2714318ca\"\r\n"
                  "          numInputs=\"2\" numOutputs=\"2\" isShell=\"0\" hasARAExtension=\"0\" uid=\"4f8cdd27\"/>\r\n";
    return text + "</KNOWNPLUGINS>\r\n";
}
} // namespace vesk
