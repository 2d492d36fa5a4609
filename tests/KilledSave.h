#pragma once

// A save killed part way, as a crash or a power cut leaves it: the one writer's temporary made,
// locked, on the record of saves under way and half written, and its process gone.
#include "TestSupport.h"

#include <model/SafeSave.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::test
{
/** The temporary a save of `target` left when its process was killed part way (the one new name
    beside the target), or no file. With `home`, the save is made as a VESK run with that home
    makes it: the record it goes on is that home's. */
inline juce::File leftByAKilledSave (const juce::File& target, const juce::File& home = {})
{
    const auto before = namesIn (target.getParentDirectory());
    const auto child = ::fork();
    if (child == 0)
    {
        if (home != juce::File())
            ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        zvl::SafeSave save (target);
        save.write ("half a file", 11);
        ::raise (SIGKILL);
        ::_exit (1);
    }
    int status = 0;
    if (child < 0 || ::waitpid (child, &status, 0) != child || ! WIFSIGNALED (status))
        return {};
    for (const auto& name : namesIn (target.getParentDirectory()))
        if (! before.contains (name))
            return target.getSiblingFile (name);
    return {};
}
} // namespace vesk::test
