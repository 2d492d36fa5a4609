/* vesk-jack-probe: asks the JACK server whether it answers, in a process of its own, so that the
   application never waits on a JACK library that does not return. Loads the library as the
   framework does (libjack.so.0, then libjack.so, by the loader's usual search), opens a client
   without starting a server and closes it again. The application waits for it a short while and
   kills it when it overruns; what it says is its exit status (see src/app/JackProbe.h). A library
   without the two calls cannot be asked, and says nothing about the server: the application must
   not call it either. */
#include <dlfcn.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>

enum
{
    answered = 0,
    noServer = 1,
    noLibrary = 2,
    unusableLibrary = 3
};

/* jack_options_t's JackNoStartServer: a missing server is reported, never started. */
static const int noStartServer = 0x01;

typedef void* (*ClientOpen) (const char* name, int options, int* status, ...);
typedef int (*ClientClose) (void* client);

int main (void)
{
    /* A probe whose application has gone has nobody to answer. */
    prctl (PR_SET_PDEATHSIG, SIGKILL);

    void* library = dlopen ("libjack.so.0", RTLD_LAZY);
    if (library == NULL)
        library = dlopen ("libjack.so", RTLD_LAZY);
    if (library == NULL)
        return noLibrary;

    ClientOpen clientOpen = (ClientOpen) dlsym (library, "jack_client_open");
    ClientClose clientClose = (ClientClose) dlsym (library, "jack_client_close");
    if (clientOpen == NULL || clientClose == NULL)
        return unusableLibrary;

    int status = 0;
    void* client = clientOpen ("vesk-probe", noStartServer, &status);
    if (client == NULL)
        return noServer;
    clientClose (client);
    return answered;
}
