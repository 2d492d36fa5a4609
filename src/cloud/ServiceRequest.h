#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace zvl
{
//==============================================================================
/** The composition service's base address, without a trailing slash: the build setting
    VESK_SERVICE_URL, or a loopback address from the environment variable of that name
    (configuredServiceUrl). */
juce::String serviceBaseUrl();

/** Points the client at another service (the tests' stand-in); an empty text restores the built-in
    address. Not called by the product. */
void setServiceBaseUrlForTesting (const juce::String& url);

/** The endpoints, appended to the base address. */
namespace endpoint
{
    inline constexpr const char* compose = "/api/compose";
    inline constexpr const char* remix = "/api/remix";
    inline constexpr const char* result = "/api/result/";
    inline constexpr const char* stems = "/api/stems";
    inline constexpr const char* stemsResult = "/api/stems/";
    inline constexpr const char* login = "/api/auth/login";
    inline constexpr const char* registerAccount = "/api/auth/register";
    inline constexpr const char* me = "/api/auth/me";
} // namespace endpoint

/** The application's version, sent as X-Plugin-Version with every job submission. */
inline constexpr const char* pluginVersionText = VESK_VERSION;

//==============================================================================
/** Waits and time-outs of the service client. The defaults are the product's; tests shrink them
    so that whole generations run in seconds. */
struct ServiceTiming
{
    int jobPollIntervalMs = 800;
    /** Polling a job gives up after this much wall-clock time, however long each request took. */
    int jobPollDeadlineMs = 360000;
    int notePollIntervalMs = 2000;
    int notePollMaxRequests = 46;
    int jsonTimeoutMs = 15000;
    int submitTimeoutMs = 180000;
    int downloadTimeoutMs = 180000;
};

ServiceTiming serviceTiming();
void setServiceTimingForTesting (const ServiceTiming& timing);

//==============================================================================
/** A switch that ends every request and sleep made under it, from any thread, at once. One job
    (with its download threads) or one account worker shares one switch. */
class RequestAbort
{
public:
    RequestAbort() = default;

    /** Ends the requests in flight and every later one, and wakes sleepers. */
    void abort();
    bool isAborted() const;

    /** Sleeps up to `ms`; returns false when the switch was thrown (before or during the sleep). */
    bool sleep (int ms);

private:
    friend class ScopedStreamRegistration;

    bool add (juce::WebInputStream* stream);
    void remove (juce::WebInputStream* stream);

    mutable std::mutex lock;
    std::condition_variable woken;
    std::vector<juce::WebInputStream*> streams;
    bool aborted = false;

    JUCE_DECLARE_NON_COPYABLE (RequestAbort)
};

/** Makes `abort` the switch of the requests and sleeps that this thread makes while the scope
    lives. Scopes nest; the innermost wins. */
class AbortScope
{
public:
    explicit AbortScope (RequestAbort& abort);
    ~AbortScope();

    /** The calling thread's current switch, or nullptr. */
    static RequestAbort* current();

private:
    RequestAbort* previous;
    JUCE_DECLARE_NON_COPYABLE (AbortScope)
};

/** Throws a switch when a juce::Thread is asked to exit (signalThreadShouldExit, stopThread), and
    makes it the current switch of the calling thread, which must be that thread. */
class ThreadExitAbort : private juce::Thread::Listener
{
public:
    explicit ThreadExitAbort (juce::Thread& thread);
    ~ThreadExitAbort() override;

    RequestAbort& signal() { return abortSwitch; }

private:
    void exitSignalSent() override;

    juce::Thread& thread;
    RequestAbort abortSwitch;
    AbortScope scope { abortSwitch };
    JUCE_DECLARE_NON_COPYABLE (ThreadExitAbort)
};

/** Sleeps under the calling thread's switch; false when it was thrown. Without a switch, a plain
    sleep. */
bool abortableSleep (int ms);

/** True when the calling thread's switch has been thrown. */
bool requestsAborted();

//==============================================================================
struct HttpRequest
{
    juce::String url;
    bool post = false;
    juce::String postData;
    juce::StringArray headers;
    int timeoutMs = 15000;
    juce::int64 maxBytes = 0;
};

struct HttpReply
{
    /** A response arrived and its body was read whole, within the size cap. */
    bool complete = false;
    /** The HTTP status, 0 when no response arrived. */
    int status = 0;
    /** No whole response came within the request's time-out, although nothing refused it: the
        service is there but did not answer in time (a refused or failed connection ends sooner). */
    bool timedOut = false;
    juce::MemoryBlock body;
};

/** How a request ended, beside its parsed reply, for the message the user is shown. */
struct RequestOutcome
{
    int status = 0;
    bool timedOut = false;
};

/** Biggest JSON reply the client reads; anything longer counts as no reply. */
inline constexpr juce::int64 maxJsonReplyBytes = 4 * 1024 * 1024;

/** Sends one request and reads the whole response, honouring the calling thread's switch. Only
    URLs that isFetchableUrl accepts are sent, redirect targets included (at most 5 redirects;
    the Authorization header is not sent on to another host); a refused URL gives an empty reply. */
HttpReply sendRequest (const HttpRequest& request);

/** The reply's body as JSON, or a void value when it is missing, incomplete or not JSON. */
juce::var parseJsonReply (const HttpReply& reply);

/** JSON text to a value; void for text that is not JSON or nests deeper than a reply ever does
    (the framework's parser recurses, so a hostile reply could otherwise exhaust the stack). */
juce::var parseJsonText (const juce::String& text);

/** As parseJsonText, for bytes that should be UTF-8 JSON; void when they are not valid UTF-8. */
juce::var parseJsonBytes (const char* data, size_t size);

/** Whether the client may fetch this URL: https, or http only while the service itself is
    addressed over http (the loopback stand-in); never file: or any other scheme; never with user
    information, whitespace or control characters. Redirect targets are checked the same way. */
bool isFetchableUrl (const juce::String& url);

/** Whether a job id from the service may be put into a request path. */
bool isSafeJobId (const juce::String& jobId);
} // namespace zvl

namespace zvl
{
/** Whether a bearer token from the service can go into a header line: printable ASCII without
    spaces, so that no reply can smuggle extra header lines into our requests. */
bool isUsableToken (const juce::String& token);
} // namespace zvl
