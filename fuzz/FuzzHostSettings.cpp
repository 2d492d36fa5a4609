// VESK.settings as the standalone application reads it at start-up: the XML reader, the audio
// set-up inside it (nested or held as text), the set-aside of a refused file, and what is read
// written back and read again, as the next start reads what a quit saved.
#include "FuzzFiles.h"

#include <app/StandaloneSettings.h>
#include <model/BoundedInput.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = vesk::fuzz::fileWithBytes ("VESK.settings", data, size);
    const auto settings = zvl::readStandaloneSettings (file);
    if (zvl::writeStandaloneSettings (file, settings))
        zvl::readStandaloneSettings (file);
    zvl::takeSetAsideNotice();
    return 0;
}
