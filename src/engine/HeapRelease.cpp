/*
 * Hands the C heap's freed pages back to the system, on glibc only, and never on the message
 * thread.
 */
#include "HeapRelease.h"

#include <juce_events/juce_events.h>

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

namespace zvl
{
void returnFreedMemory()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        return;
#if defined(__GLIBC__)
    malloc_trim (0);
#endif
}
} // namespace zvl
