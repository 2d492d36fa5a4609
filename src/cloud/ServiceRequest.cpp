#include "ServiceRequest.h"

#include "ServiceAddress.h"

#include <model/BoundedInput.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace zvl
{
namespace
{
    std::mutex settingsLock;
    juce::String baseUrlOverride;
    ServiceTiming timing;

    thread_local RequestAbort* currentAbort = nullptr;

    constexpr int maxRedirects = 5;
    constexpr int readChunkBytes = 64 * 1024;
    constexpr int maxJobIdLength = 128;
    /** Far deeper than any reply of the service, far shallower than what exhausts a stack. */
    constexpr int maxJsonDepth = 64;

    juce::String withoutTrailingSlash (juce::String url)
    {
        url = url.trim();
        while (url.endsWithChar ('/'))
            url = url.dropLastCharacters (1);
        return url;
    }

    juce::String schemeOf (const juce::String& url)
    {
        const auto colon = url.indexOfChar (':');
        return colon > 0 ? url.substring (0, colon).toLowerCase() : juce::String();
    }

    /** The address part between "scheme://" and the path, query or fragment. */
    juce::String authorityOf (const juce::String& url)
    {
        const auto rest = url.fromFirstOccurrenceOf ("://", false, false);
        const auto end = rest.indexOfAnyOf ("/?#");
        return end < 0 ? rest : rest.substring (0, end);
    }

    bool isRedirectStatus (int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    /** A redirect's Location resolved against the address that answered with it. */
    juce::String resolveLocation (const juce::String& from, const juce::String& location)
    {
        if (schemeOf (location).isNotEmpty() && location.fromFirstOccurrenceOf (":", false, false).startsWith ("//"))
            return location;

        const auto origin = schemeOf (from) + "://" + authorityOf (from);
        if (location.startsWith ("//"))
            return schemeOf (from) + ":" + location;
        if (location.startsWithChar ('/'))
            return origin + location;

        const auto path = from.substring (origin.length()).upToFirstOccurrenceOf ("?", false, false)
                              .upToFirstOccurrenceOf ("#", false, false);
        return origin + path.upToLastOccurrenceOf ("/", true, false) + location;
    }

    bool sameOrigin (const juce::String& a, const juce::String& b)
    {
        return schemeOf (a) == schemeOf (b) && authorityOf (a).equalsIgnoreCase (authorityOf (b));
    }
} // namespace

juce::String serviceBaseUrl()
{
    const std::lock_guard<std::mutex> guard (settingsLock);
    return withoutTrailingSlash (baseUrlOverride.isNotEmpty() ? baseUrlOverride : configuredServiceUrl());
}

void setServiceBaseUrlForTesting (const juce::String& url)
{
    const std::lock_guard<std::mutex> guard (settingsLock);
    baseUrlOverride = url;
}

ServiceTiming serviceTiming()
{
    const std::lock_guard<std::mutex> guard (settingsLock);
    return timing;
}

void setServiceTimingForTesting (const ServiceTiming& newTiming)
{
    const std::lock_guard<std::mutex> guard (settingsLock);
    timing = newTiming;
}

//==============================================================================
void RequestAbort::abort()
{
    const std::lock_guard<std::mutex> guard (lock);
    aborted = true;

    // The stream's own cancel is safe from another thread: it tears down the connection under
    // the stream's lock, and the reading thread sees that at its next step.
    for (auto* stream : streams)
        stream->cancel();

    woken.notify_all();
}

bool RequestAbort::isAborted() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return aborted;
}

bool RequestAbort::sleep (int ms)
{
    std::unique_lock<std::mutex> guard (lock);
    woken.wait_for (guard, std::chrono::milliseconds (std::max (0, ms)), [this] { return aborted; });
    return ! aborted;
}

bool RequestAbort::add (juce::WebInputStream* stream)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (aborted)
        return false;
    streams.push_back (stream);
    return true;
}

void RequestAbort::remove (juce::WebInputStream* stream)
{
    const std::lock_guard<std::mutex> guard (lock);
    streams.erase (std::remove (streams.begin(), streams.end(), stream), streams.end());
}

AbortScope::AbortScope (RequestAbort& abort) : previous (currentAbort)
{
    currentAbort = &abort;
}

AbortScope::~AbortScope()
{
    currentAbort = previous;
}

RequestAbort* AbortScope::current()
{
    return currentAbort;
}

ThreadExitAbort::ThreadExitAbort (juce::Thread& t) : thread (t)
{
    thread.addListener (this);

    // An exit request made before the listener was in place would otherwise be missed.
    if (thread.threadShouldExit())
        abortSwitch.abort();
}

ThreadExitAbort::~ThreadExitAbort()
{
    thread.removeListener (this);
}

void ThreadExitAbort::exitSignalSent()
{
    abortSwitch.abort();
}

bool abortableSleep (int ms)
{
    if (auto* abort = AbortScope::current())
        return abort->sleep (ms);

    juce::Thread::sleep (ms);
    return true;
}

bool requestsAborted()
{
    auto* abort = AbortScope::current();
    return abort != nullptr && abort->isAborted();
}

//==============================================================================
/** Keeps a stream known to the calling thread's switch while it is in use. */
class ScopedStreamRegistration
{
public:
    explicit ScopedStreamRegistration (juce::WebInputStream& s)
        : abort (AbortScope::current()), stream (s)
    {
        registered = abort == nullptr || abort->add (&stream);
    }

    ~ScopedStreamRegistration()
    {
        if (abort != nullptr && registered)
            abort->remove (&stream);
    }

    bool allowed() const { return registered; }

private:
    RequestAbort* abort;
    juce::WebInputStream& stream;
    bool registered = false;
};

/** The framework does not say why a transfer failed, but a refused connection fails at once
    while one that was accepted and left unanswered fails only when the time-out runs out. */
static bool ranOutOfTime (double startedMs, int timeoutMs)
{
    return ! requestsAborted() && juce::Time::getMillisecondCounterHiRes() - startedMs >= (double) timeoutMs;
}

/** Reads the whole body of an answered request into `reply`, within the request's size cap. */
static void readBody (juce::WebInputStream& stream, const HttpRequest& request, HttpReply& reply, double startedMs)
{
    const auto cap = request.maxBytes > 0 ? request.maxBytes : maxJsonReplyBytes;
    if (stream.getTotalLength() > cap)
        return;

    juce::MemoryOutputStream body (reply.body, false);
    juce::HeapBlock<char> chunk (readChunkBytes);

    for (;;)
    {
        const auto got = stream.read (chunk.get(), readChunkBytes);
        if (got <= 0)
            break;

        if (body.getDataSize() + (size_t) got > (size_t) cap)
        {
            reply.body.reset();
            return;
        }

        body.write (chunk.get(), (size_t) got);
    }

    body.flush();

    // A connection that broke off mid-body, or a cancel, leaves the stream in error.
    reply.complete = ! stream.isError() && ! requestsAborted();
    if (! reply.complete)
    {
        reply.timedOut = ranOutOfTime (startedMs, request.timeoutMs);
        reply.body.reset();
    }
}

HttpReply sendRequest (const HttpRequest& request)
{
    // Redirects are followed here, one hop at a time, so that every address the client goes to
    // passes the same check as the first one.
    auto address = request.url;
    auto post = request.post;
    auto headers = request.headers;

    for (int hop = 0;; ++hop)
    {
        HttpReply reply;
        if (! isFetchableUrl (address) || requestsAborted())
            return reply;

        juce::URL url (address);
        if (post)
            url = url.withPOSTData (request.postData);

        juce::WebInputStream stream (url, post);
        stream.withExtraHeaders (headers.joinIntoString ("\r\n"))
              .withConnectionTimeout (request.timeoutMs)
              .withNumRedirectsToFollow (0);

        const ScopedStreamRegistration registration (stream);
        if (! registration.allowed())
            return reply;

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const bool connected = stream.connect (nullptr);
        // A stream that never got as far as a transfer reports -1: that too is no response.
        reply.status = juce::jmax (0, stream.getStatusCode());

        if (! connected || reply.status == 0 || requestsAborted())
        {
            reply.timedOut = reply.status == 0 && ranOutOfTime (started, request.timeoutMs);
            return reply;
        }

        if (isRedirectStatus (reply.status))
        {
            const auto location = stream.getResponseHeaders()["Location"].trim();
            if (hop >= maxRedirects || location.isEmpty())
                return reply;

            const auto next = resolveLocation (address, location);

            // The bearer token is for the service alone, never for another host.
            if (! sameOrigin (address, next))
                for (int i = headers.size(); --i >= 0;)
                    if (headers[i].startsWithIgnoreCase ("Authorization:"))
                        headers.remove (i);

            // As browsers and curl do: these answers turn a POST into a GET without a body.
            if (reply.status == 301 || reply.status == 302 || reply.status == 303)
                post = false;

            address = next;
            continue;
        }

        readBody (stream, request, reply, started);
        return reply;
    }
}

juce::var parseJsonText (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    return parseJsonBytes (utf8, std::strlen (utf8));
}

juce::var parseJsonBytes (const char* data, size_t size)
{
    // Checked as bytes, before anything treats them as text: a byte that is not UTF-8 would
    // otherwise make the conversion and the walk over the text disagree about where it ends.
    if (data == nullptr || size == 0 || ! isValidUtf8Text (data, size) || jsonNestsDeeperThan (data, size, maxJsonDepth)
        || jsonHasOverlongNumber (data, size))
        return {};

    return juce::JSON::parse (juce::String::fromUTF8 (data, (int) size));
}

juce::var parseJsonReply (const HttpReply& reply)
{
    if (! reply.complete || reply.body.isEmpty())
        return {};

    return parseJsonBytes (static_cast<const char*> (reply.body.getData()), reply.body.getSize());
}

bool isFetchableUrl (const juce::String& url)
{
    // Whitespace and control characters change what the transport sends; user information
    // ("https://service@elsewhere/") makes an address read as one host and go to another.
    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= 0x20 || *p == 0x7f)
            return false;

    const auto scheme = schemeOf (url);
    const auto host = authorityOf (url);

    if (host.isEmpty() || host.containsChar ('@') || ! url.substring (scheme.length()).startsWith ("://"))
        return false;

    if (scheme == "https")
        return true;

    return scheme == "http" && schemeOf (serviceBaseUrl()) == "http";
}

bool isSafeJobId (const juce::String& jobId)
{
    return jobId.isNotEmpty()
        && jobId.length() <= maxJobIdLength
        && jobId.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
}
} // namespace zvl

namespace zvl
{
bool isUsableToken (const juce::String& token)
{
    if (token.isEmpty())
        return false;

    for (auto p = token.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= 0x20 || *p >= 0x7f)
            return false;

    return true;
}
} // namespace zvl
