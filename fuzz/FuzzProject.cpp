// A project file as File > Open reads it: the XML reader, the tree, and the blueprint taken from
// it and brought into range.
#include "FuzzEntry.h"
#include "FuzzFiles.h"

#include <model/BuildSpec.h>
#include <model/SpecNormalise.h>
#include <ui/ProjectFile.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String refusal;
    const auto tree = zvl::readProjectTree (vesk::fuzz::fileWithBytes ("song.vesk", data, size), &refusal);
    if (tree.isValid())
    {
        zvl::BuildSpec spec;
        spec.fromValueTree (tree);
        zvl::normaliseSpec (spec, zvl::currentOptionCounts());
    }
    return 0;
}
