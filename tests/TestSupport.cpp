#include "TestSupport.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <ctime>

namespace vesk::test
{
juce::File privateRoot()
{
    return juce::File (juce::String (std::getenv ("HOME")));
}

juce::File freshDir (const juce::String& name)
{
    auto dir = privateRoot().getChildFile ("work").getChildFile (name);
    dir.deleteRecursively();
    dir.createDirectory();
    return dir;
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        names.add (entry.getFile().getFileName());
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFilesAndDirectories))
        names.addIfNotAlreadyThere (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

juce::File sourceDir()
{
    return juce::File (VESK_SOURCE_DIR);
}

int runCommand (const juce::StringArray& command, juce::String* output, int timeoutMs)
{
    // Reading the output returns only once every process holding the pipe has ended, so the cap
    // has to end the whole tree the command started (a driver, its application, its X server):
    // `timeout` runs it in a process group of its own and ends that group when the time is up.
    timeoutMs = waitCapMs (timeoutMs);
    juce::StringArray capped { "timeout", "--kill-after=10", juce::String (timeoutMs / 1000.0) };
    capped.addArray (command);

    juce::ChildProcess process;
    if (! process.start (capped, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;

    auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (-1);
    const auto code = (int) process.getExitCode();
    // `timeout` exits 124 when it ended the command, 137 when that took a kill.
    const bool cut = code == 124 || code == 137;
    // What was printed before the cap ended it says how far the command got.
    if (output != nullptr)
        *output = cut ? text + "\n(ended by the cap of " + juce::String (timeoutMs / 1000.0) + " s)" : text;
    return cut ? -1 : code;
}

juce::StringArray stringsOf (const juce::var& array)
{
    juce::StringArray result;
    if (auto* items = array.getArray())
        for (auto& item : *items)
            result.add (item.toString());
    return result;
}

int waitCapMs (int ms)
{
    return ms * VESK_TIMEOUT_SCALE;
}

bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) waitCapMs (timeoutMs);
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}
} // namespace vesk::test
