// plugins.xml as the program reads it at start-up: the XML reader, the known-plug-in list built
// from what it gives, and the set-aside of a refused file.
#include "FuzzEntry.h"
#include "FuzzFiles.h"

#include <engine/InstrumentHost.h>
#include <model/BoundedInput.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::KnownPluginList list;
    zvl::loadKnownPlugins (list, vesk::fuzz::fileWithBytes ("plugins.xml", data, size));
    zvl::takeSetAsideNotice();
    return 0;
}
