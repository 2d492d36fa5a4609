// Audio bytes from outside (a downloaded stem, a file chosen to replace one): the header gate and
// the decoder behind it.
#include "FuzzEntry.h"

#include <cloud/AudioDownload.h>
#include <engine/AudioFileShape.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    zvl::inspectAudioFile (data, size);
    juce::AudioBuffer<float> out;
    double rate = 0;
    zvl::decodeAudioBytes (data, size, out, rate);
    return 0;
}
