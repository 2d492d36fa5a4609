// VESK.settings as the standalone application reads it at start-up: the XML reader, the audio
// set-up inside it (nested or held as text), the set-aside of a refused file, and what is read
// written back and read again, as the next start reads what a quit saved: it must read back as
// it was written.
#include "FuzzEntry.h"
#include "FuzzFiles.h"

#include <app/StandaloneSettings.h>
#include <model/BoundedInput.h>

#include <cstdlib>

namespace
{
bool sameSettings (const zvl::StandaloneSettings& a, const zvl::StandaloneSettings& b)
{
    if (a.values != b.values || a.xmlValues.size() != b.xmlValues.size())
        return false;
    for (const auto& [name, tree] : a.xmlValues)
    {
        const auto other = b.xmlValues.find (name);
        if (other == b.xmlValues.end() || (tree == nullptr) != (other->second == nullptr))
            return false;
        if (tree != nullptr && ! tree->isEquivalentTo (other->second.get(), false))
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = vesk::fuzz::fileWithBytes ("VESK.settings", data, size);
    const auto settings = zvl::readStandaloneSettings (file);
    if (zvl::writeStandaloneSettings (file, settings))
    {
        const auto again = zvl::readStandaloneSettings (file);
        if (! sameSettings (settings, again))
            std::abort();
    }
    zvl::takeSetAsideNotice();
    return 0;
}
