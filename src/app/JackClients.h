#pragma once

namespace zvl
{
/** Every JACK client this process opens through the framework, and what became of it.

    The framework's JACK device, told by the library that its client was shut down (its server
    died, or the server dropped it for answering too late on a loaded machine), forgets the client
    without closing it. The client then stays on a server that still runs, ports connected and
    silent, and the device opened next gets the name "VESK-01". And a client made ahead on a server
    that died before its device was opened would be opened as if nothing had happened. So the
    framework's calls of the library go through here (src/app/JackSymbols.cpp hands it these in
    place of the library's own): each client is registered with callbacks of ours that pass the
    framework's on, learn when the client was shut down, and pass nothing more once it was; and a
    client whose server went is no longer activated, deactivated or closed, which would read what
    the library released. */
namespace jackclients
{
/** A client as the registry knows it: where it is kept, and the client itself. */
struct Ref
{
    int slot = -1;
    const void* client = nullptr;
};

/** How the library's own functions are looked up: dlsym itself, not the framework's way to it. */
using Lookup = void* (*) (void* handle, const char* name);

/** What the framework's dlsym (`handle`, `name`) is given: a function of ours in place of the
    library's client calls, and the library's own for every other name (or where the library lacks
    one of the calls ours need). Any thread. */
void* standInFor (void* handle, const char* name, Lookup lookup);

/** The client most recently opened by the calling thread; none when the registry is not in the
    way (a build without JackSymbols.cpp) or was full. */
Ref lastOpenedHere();

/** True once the library told `client` that it was shut down; false for a client unknown. */
bool wasShutDown (const Ref& client);

/** Closes every client that was shut down and that the framework has forgotten, so that none is
    left on a server that runs on; one whose server went is only forgotten here too, since the
    library cannot close it any more. On a worker: closing calls the library. Returns how many it
    closed or forgot. */
int closeForgotten();

/** How many clients are open and known to the registry. */
int openCount();
} // namespace jackclients
} // namespace zvl
