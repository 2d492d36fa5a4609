#include "JackMessages.h"

#include <atomic>
#include <cstdio>
#include <dlfcn.h>

namespace zvl
{
namespace
{
/** How many QuietJackLibrary objects live. The library calls its message functions from its own
    threads too, hence atomic. */
std::atomic<int> quietScopes { 0 };

using MessageFunction = void (*) (const char*);
using SetMessageFunction = void (*) (MessageFunction);

/** As the library's own defaults print: errors to standard error, information to standard
    output, each a line. */
void errorLine (const char* text)
{
    if (quietScopes.load() > 0 || text == nullptr)
        return;
    std::fprintf (stderr, "%s\n", text);
    std::fflush (stderr);
}

void infoLine (const char* text)
{
    if (quietScopes.load() > 0 || text == nullptr)
        return;
    std::fprintf (stdout, "%s\n", text);
    std::fflush (stdout);
}

/** Hands the library our two message functions, once. The library is loaded as the framework
    loads it and stays loaded: the framework's later load finds it with our functions in place. */
void installMessageFunctions()
{
    static const bool installed = []
    {
        auto* library = dlopen ("libjack.so.0", RTLD_LAZY);
        if (library == nullptr)
            library = dlopen ("libjack.so", RTLD_LAZY);
        if (library == nullptr)
            return false;
        auto setError = reinterpret_cast<SetMessageFunction> (dlsym (library, "jack_set_error_function"));
        auto setInfo = reinterpret_cast<SetMessageFunction> (dlsym (library, "jack_set_info_function"));
        if (setError != nullptr)
            setError (errorLine);
        if (setInfo != nullptr)
            setInfo (infoLine);
        return true;
    }();
    (void) installed;
}
} // namespace

QuietJackLibrary::QuietJackLibrary()
{
    installMessageFunctions();
    ++quietScopes;
}

QuietJackLibrary::~QuietJackLibrary()
{
    --quietScopes;
}
} // namespace zvl
