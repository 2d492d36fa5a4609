#include "JackClients.h"

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstring>

namespace zvl
{
namespace jackclients
{
namespace
{
/** Far more than the framework ever holds at once: the open device, one made ahead, and a scan's. */
constexpr int maxClients = 16;

using ClientOpen = jack_client_t* (*) (const char*, jack_options_t, jack_status_t*, ...);
using ClientClose = int (*) (jack_client_t*);
using Activation = int (*) (jack_client_t*);
using SetProcess = int (*) (jack_client_t*, JackProcessCallback, void*);
using SetPortConnect = int (*) (jack_client_t*, JackPortConnectCallback, void*);
using SetXRun = int (*) (jack_client_t*, JackXRunCallback, void*);
using OnShutdown = void (*) (jack_client_t*, JackShutdownCallback, void*);
using OnInfoShutdown = void (*) (jack_client_t*, JackInfoShutdownCallback, void*);

/** The library's own functions, looked up once the framework first asks for one of them. */
struct Library
{
    std::atomic<ClientOpen> open { nullptr };
    std::atomic<ClientClose> close { nullptr };
    std::atomic<Activation> activate { nullptr }, deactivate { nullptr };
    std::atomic<SetProcess> setProcess { nullptr };
    std::atomic<SetPortConnect> setPortConnect { nullptr };
    std::atomic<SetXRun> setXRun { nullptr };
    std::atomic<OnInfoShutdown> onInfoShutdown { nullptr };
};
Library library;

/** One client and the callbacks the framework gave for it. Everything is atomic: the library
    calls back on its own threads (the process callback on the audio thread), which may neither
    lock nor wait. */
struct Slot
{
    std::atomic<jack_client_t*> client { nullptr };
    std::atomic<bool> shutDown { false };
    /** It was shut down because its server went: the library has released the client's state, and
        the client may not even be closed (a second such close reads freed memory). */
    std::atomic<bool> serverGone { false };
    /** The framework was told of the shut-down and has let go of the client. */
    std::atomic<bool> forgotten { false };
    std::atomic<JackProcessCallback> process { nullptr };
    std::atomic<void*> processArg { nullptr };
    std::atomic<JackPortConnectCallback> portConnect { nullptr };
    std::atomic<void*> portConnectArg { nullptr };
    std::atomic<JackXRunCallback> xrun { nullptr };
    std::atomic<void*> xrunArg { nullptr };
    std::atomic<JackShutdownCallback> shutdown { nullptr };
    std::atomic<void*> shutdownArg { nullptr };
    std::atomic<JackInfoShutdownCallback> infoShutdown { nullptr };
    std::atomic<void*> infoShutdownArg { nullptr };
};
std::array<Slot, maxClients> slots;

thread_local Ref openedHere;

Slot* slotOf (jack_client_t* client)
{
    if (client == nullptr)
        return nullptr;
    for (auto& slot : slots)
        if (slot.client.load() == client)
            return &slot;
    return nullptr;
}

// Our callbacks, registered for every client as it opens: the framework's own are passed on
// until the client was shut down, and none after, since the framework has then let go of it.
int processThrough (jack_nframes_t frames, void* arg)
{
    auto& slot = *static_cast<Slot*> (arg);
    if (slot.shutDown.load (std::memory_order_acquire))
        return 0;
    if (auto* fn = slot.process.load (std::memory_order_acquire))
        return fn (frames, slot.processArg.load (std::memory_order_acquire));
    return 0;
}

void portConnectThrough (jack_port_id_t a, jack_port_id_t b, int connect, void* arg)
{
    auto& slot = *static_cast<Slot*> (arg);
    if (slot.shutDown.load())
        return;
    if (auto* fn = slot.portConnect.load())
        fn (a, b, connect, slot.portConnectArg.load());
}

int xrunThrough (void* arg)
{
    auto& slot = *static_cast<Slot*> (arg);
    if (slot.shutDown.load (std::memory_order_acquire))
        return 0;
    if (auto* fn = slot.xrun.load (std::memory_order_acquire))
        return fn (slot.xrunArg.load (std::memory_order_acquire));
    return 0;
}

void shutdownThrough (jack_status_t code, const char* reason, void* arg)
{
    auto& slot = *static_cast<Slot*> (arg);
    // A server that runs on and dropped the client (too late on a loaded machine) says so without
    // a server error; the client then stays on it until it is closed.
    slot.serverGone = (code & JackServerError) != 0;
    slot.shutDown = true;
    // The framework's device, told, sets its client aside and never closes it.
    bool told = false;
    if (auto* fn = slot.infoShutdown.load(); fn != nullptr && slot.infoShutdownArg.load() != nullptr)
    {
        fn (code, reason, slot.infoShutdownArg.load());
        told = true;
    }
    else if (auto* plain = slot.shutdown.load(); plain != nullptr && slot.shutdownArg.load() != nullptr)
    {
        plain (slot.shutdownArg.load());
        told = true;
    }
    if (told)
        slot.forgotten = true;
}

jack_client_t* openClient (const char* name, jack_options_t options, jack_status_t* status, ...)
{
    // The framework never names a server (JackServerName), so there is nothing more to pass on.
    auto* client = library.open.load() (name, options, status);
    if (client == nullptr)
        return nullptr;

    for (int i = 0; i < maxClients; ++i)
    {
        auto& slot = slots[(size_t) i];
        jack_client_t* none = nullptr;
        if (! slot.client.compare_exchange_strong (none, client))
            continue;
        library.setProcess.load() (client, processThrough, &slot);
        library.setPortConnect.load() (client, portConnectThrough, &slot);
        library.setXRun.load() (client, xrunThrough, &slot);
        library.onInfoShutdown.load() (client, shutdownThrough, &slot);
        openedHere = { i, client };
        return client;
    }
    openedHere = {};
    return client;
}

bool shutDown (jack_client_t* client)
{
    auto* slot = slotOf (client);
    return slot != nullptr && slot->shutDown.load();
}

// Once its server has gone, the library releases what a client's state lives in: activating,
// deactivating or closing it then reads freed memory. All the framework does with a device it never
// opened, or closes, is to deactivate and close.
int activateClient (jack_client_t* client)
{
    return shutDown (client) ? -1 : library.activate.load() (client);
}

int deactivateClient (jack_client_t* client)
{
    return shutDown (client) ? 0 : library.deactivate.load() (client);
}

int closeClient (jack_client_t* client)
{
    auto* slot = slotOf (client);
    // What the library kept of a client whose server went is left to it, as the framework leaves
    // it: only a client on a server that runs on is closed.
    const bool leftAlone = slot != nullptr && slot->shutDown.load() && slot->serverGone.load();
    const auto result = leftAlone ? 0 : library.close.load() (client);
    if (slot != nullptr)
    {
        slot->process = nullptr;
        slot->portConnect = nullptr;
        slot->xrun = nullptr;
        slot->shutdown = nullptr;
        slot->infoShutdown = nullptr;
        slot->forgotten = false;
        slot->serverGone = false;
        slot->shutDown = false;
        slot->client = nullptr;
    }
    return result;
}

// What the framework registers is kept, not given to the library: ours stand in its place. A
// client the registry does not know (it was full) gets the framework's own through.
template <typename Fn>
int keep (jack_client_t* client, std::atomic<Fn> Slot::*kept, std::atomic<void*> Slot::*keptArg,
          std::atomic<int (*) (jack_client_t*, Fn, void*)>& own, Fn fn, void* arg)
{
    auto* slot = slotOf (client);
    if (slot == nullptr)
        return own.load() (client, fn, arg);
    (slot->*keptArg) = arg;
    (slot->*kept) = fn;
    return 0;
}

int setProcess (jack_client_t* client, JackProcessCallback fn, void* arg)
{
    return keep (client, &Slot::process, &Slot::processArg, library.setProcess, fn, arg);
}

int setPortConnect (jack_client_t* client, JackPortConnectCallback fn, void* arg)
{
    return keep (client, &Slot::portConnect, &Slot::portConnectArg, library.setPortConnect, fn, arg);
}

int setXRun (jack_client_t* client, JackXRunCallback fn, void* arg)
{
    return keep (client, &Slot::xrun, &Slot::xrunArg, library.setXRun, fn, arg);
}

void onShutdown (jack_client_t* client, JackShutdownCallback fn, void* arg)
{
    // The library calls either kind, the informative one when given: ours is that one, so a
    // plain one of the framework's is only kept (and a client unknown gets none but ours).
    if (auto* slot = slotOf (client))
    {
        slot->shutdownArg = arg;
        slot->shutdown = fn;
    }
}

void onInfoShutdown (jack_client_t* client, JackInfoShutdownCallback fn, void* arg)
{
    auto* slot = slotOf (client);
    if (slot == nullptr)
    {
        library.onInfoShutdown.load() (client, fn, arg);
        return;
    }
    slot->infoShutdownArg = arg;
    slot->infoShutdown = fn;
}

template <typename Fn>
bool lookUp (std::atomic<Fn>& kept, void* handle, const char* name, Lookup lookup)
{
    if (kept.load() == nullptr)
        kept = reinterpret_cast<Fn> (lookup (handle, name));
    return kept.load() != nullptr;
}

/** True once every call of the library that ours need is known. */
bool libraryKnown (void* handle, Lookup lookup)
{
    // Each lookup runs on whichever thread first asks; the same handle gives the same answers.
    bool known = lookUp (library.open, handle, "jack_client_open", lookup);
    known = lookUp (library.close, handle, "jack_client_close", lookup) && known;
    known = lookUp (library.activate, handle, "jack_activate", lookup) && known;
    known = lookUp (library.deactivate, handle, "jack_deactivate", lookup) && known;
    known = lookUp (library.setProcess, handle, "jack_set_process_callback", lookup) && known;
    known = lookUp (library.setPortConnect, handle, "jack_set_port_connect_callback", lookup) && known;
    known = lookUp (library.setXRun, handle, "jack_set_xrun_callback", lookup) && known;
    known = lookUp (library.onInfoShutdown, handle, "jack_on_info_shutdown", lookup) && known;
    return known;
}
} // namespace

void* standInFor (void* handle, const char* name, Lookup lookup)
{
    static constexpr char prefix[] = "jack_";
    if (name == nullptr || std::strncmp (name, prefix, sizeof (prefix) - 1) != 0)
        return lookup (handle, name);

    const struct
    {
        const char* name;
        void* ours;
    } standIns[] = {
        { "jack_client_open", reinterpret_cast<void*> (&openClient) },
        { "jack_client_close", reinterpret_cast<void*> (&closeClient) },
        { "jack_activate", reinterpret_cast<void*> (&activateClient) },
        { "jack_deactivate", reinterpret_cast<void*> (&deactivateClient) },
        { "jack_set_process_callback", reinterpret_cast<void*> (&setProcess) },
        { "jack_set_port_connect_callback", reinterpret_cast<void*> (&setPortConnect) },
        { "jack_set_xrun_callback", reinterpret_cast<void*> (&setXRun) },
        { "jack_on_shutdown", reinterpret_cast<void*> (&onShutdown) },
        { "jack_on_info_shutdown", reinterpret_cast<void*> (&onInfoShutdown) },
    };
    for (const auto& standIn : standIns)
        if (std::strcmp (name, standIn.name) == 0)
            return libraryKnown (handle, lookup) ? standIn.ours : lookup (handle, name);
    return lookup (handle, name);
}

Ref lastOpenedHere()
{
    return openedHere;
}

bool wasShutDown (const Ref& client)
{
    if (client.slot < 0 || client.slot >= maxClients)
        return false;
    const auto& slot = slots[(size_t) client.slot];
    return slot.client.load() == client.client && slot.shutDown.load();
}

int closeForgotten()
{
    int closed = 0;
    for (auto& slot : slots)
    {
        auto* client = slot.client.load();
        if (client != nullptr && slot.forgotten.load())
        {
            closeClient (client);
            ++closed;
        }
    }
    return closed;
}

int openCount()
{
    int open = 0;
    for (const auto& slot : slots)
        if (slot.client.load() != nullptr)
            ++open;
    return open;
}
} // namespace jackclients
} // namespace zvl
