#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace vesk::fuzz
{
/** A file holding `data`, in a folder under the temporary directory (scripts/fuzz.sh gives each
    run its own): the readers under test take files, and set aside (rename) the ones they refuse. */
inline juce::File fileWithBytes (const char* name, const uint8_t* data, size_t size)
{
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("vesk-fuzz");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.replaceWithData (data, size);
    return file;
}
} // namespace vesk::fuzz
