// A state file as the window's Options menu loads it: the one reader, the check of the stream,
// and the state the processor takes from what passes.
#include "FuzzFiles.h"

#include <app/PluginProcessor.h>
#include <ui/StateFile.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static ZarvelAudioProcessor processor;
    const auto content = zvl::readStateFile (vesk::fuzz::fileWithBytes ("song.state", data, size));
    if (content.outcome == zvl::StateFileRead::read)
        processor.setStateInformation (content.bytes.getData(), (int) content.bytes.getSize());
    return 0;
}
