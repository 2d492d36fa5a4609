// Linked with --wrap=dlsym (see the top CMakeLists.txt and tests/CMakeLists.txt), so every dlsym()
// of our own code and of the framework's passes through here: the framework's JACK device then
// calls the library's client functions through the registry of src/app/JackClients.cpp.
#include "JackClients.h"

extern "C" void* __real_dlsym (void* handle, const char* name);

extern "C" void* __wrap_dlsym (void* handle, const char* name)
{
    return zvl::jackclients::standInFor (handle, name, &__real_dlsym);
}
