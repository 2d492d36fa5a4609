#include "TestSupport.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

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

juce::File sourceDir()
{
    return juce::File (VESK_SOURCE_DIR);
}

int runCommand (const juce::StringArray& command, juce::String* output, int timeoutMs)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;

    auto text = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return -1;
    }
    if (output != nullptr)
        *output = text;
    return (int) process.getExitCode();
}

juce::StringArray stringsOf (const juce::var& array)
{
    juce::StringArray result;
    if (auto* items = array.getArray())
        for (auto& item : *items)
            result.add (item.toString());
    return result;
}

bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}
} // namespace vesk::test
