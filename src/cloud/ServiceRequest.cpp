#include "ServiceRequest.h"

#include "ServiceAddress.h"

#include <algorithm>
#include <chrono>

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

    bool nestsTooDeep (const juce::String& text)
    {
        int depth = 0;
        bool inString = false;
        bool escaped = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (inString)
            {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
                continue;
            }

            if (c == '"')
                inString = true;
            else if (c == '[' || c == '{')
            {
                if (++depth > maxJsonDepth)
                    return true;
            }
            else if (c == ']' || c == '}')
                --depth;
        }
        return false;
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

HttpReply sendRequest (const HttpRequest& request)
{
    HttpReply reply;

    if (! isFetchableUrl (request.url) || requestsAborted())
        return reply;

    juce::URL url (request.url);
    if (request.post)
        url = url.withPOSTData (request.postData);

    juce::WebInputStream stream (url, request.post);
    stream.withExtraHeaders (request.headers.joinIntoString ("\r\n"))
          .withConnectionTimeout (request.timeoutMs)
          .withNumRedirectsToFollow (maxRedirects);

    const ScopedStreamRegistration registration (stream);
    if (! registration.allowed())
        return reply;

    // The framework does not say why a transfer failed, but a refused connection fails at once
    // while one that was accepted and left unanswered fails only when the time-out runs out.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto ranOutOfTime = [&]
    {
        return ! requestsAborted() && juce::Time::getMillisecondCounterHiRes() - started >= (double) request.timeoutMs;
    };

    const bool connected = stream.connect (nullptr);
    // A stream that never got as far as a transfer reports -1: that too is no response.
    reply.status = juce::jmax (0, stream.getStatusCode());

    if (! connected || reply.status == 0 || requestsAborted())
    {
        reply.timedOut = reply.status == 0 && ranOutOfTime();
        return reply;
    }

    const auto cap = request.maxBytes > 0 ? request.maxBytes : maxJsonReplyBytes;
    if (stream.getTotalLength() > cap)
        return reply;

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
            return reply;
        }

        body.write (chunk.get(), (size_t) got);
    }

    body.flush();

    // A connection that broke off mid-body, or a cancel, leaves the stream in error.
    reply.complete = ! stream.isError() && ! requestsAborted();
    if (! reply.complete)
    {
        reply.timedOut = ranOutOfTime();
        reply.body.reset();
    }

    return reply;
}

juce::var parseJsonText (const juce::String& text)
{
    if (text.isEmpty() || nestsTooDeep (text))
        return {};

    return juce::JSON::parse (text);
}

juce::var parseJsonReply (const HttpReply& reply)
{
    if (! reply.complete || reply.body.isEmpty())
        return {};

    return parseJsonText (juce::String::fromUTF8 (static_cast<const char*> (reply.body.getData()),
                                                  (int) reply.body.getSize()));
}

bool isFetchableUrl (const juce::String& url)
{
    const auto scheme = schemeOf (url);
    const auto rest = url.fromFirstOccurrenceOf ("://", false, false);
    const auto host = rest.upToFirstOccurrenceOf ("/", false, false);

    if (host.isEmpty() || ! url.substring (scheme.length()).startsWith ("://"))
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
