// A state file as the window's Options menu loads it: the one reader, the check of the stream,
// the tree the framework's reader builds from what passes, and the blueprint taken from it and
// brought into range, as the processor's setStateInformation does. The processor itself is not
// built here: its plug-in formats read every LV2 bundle on the machine first.
#include "FuzzFiles.h"

#include <model/BuildSpec.h>
#include <model/SpecNormalise.h>
#include <ui/StateFile.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto content = zvl::readStateFile (vesk::fuzz::fileWithBytes ("song.state", data, size));
    if (content.outcome != zvl::StateFileRead::read)
        return 0;
    const auto state = juce::ValueTree::readFromData (content.bytes.getData(), content.bytes.getSize());
    const auto specTree = state.getChildWithName (zvl::BuildSpec::typeId);
    if (specTree.isValid())
    {
        zvl::BuildSpec spec;
        spec.fromValueTree (specTree);
        zvl::normaliseSpec (spec, zvl::currentOptionCounts());
    }
    return 0;
}
