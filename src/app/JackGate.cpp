// The standalone application is linked with --wrap=dlopen (see the top CMakeLists.txt), so every
// dlopen() of its own code and of the framework's passes through here; plug-ins' own loads do not.
#include "JackGate.h"
#include "JackProbe.h"

#include <atomic>

extern "C" void* __real_dlopen (const char* file, int mode);

namespace
{
std::atomic<bool> jackShut { false };
} // namespace

extern "C" void* __wrap_dlopen (const char* file, int mode)
{
    if (jackShut.load (std::memory_order_acquire) && zvl::namesJackLibrary (file))
        return nullptr;
    return __real_dlopen (file, mode);
}

namespace zvl
{
void shutJackGate()
{
    jackShut.store (true, std::memory_order_release);
}
} // namespace zvl
