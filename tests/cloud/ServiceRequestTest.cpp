#include "StandIn.h"

#include <cloud/ServiceRequest.h>

#include <gtest/gtest.h>

#include <thread>

using vesk::test::object;
using vesk::test::StandIn;

namespace
{
/** Restores the built-in timing when a test that shrank it ends. */
struct ScopedTiming
{
    explicit ScopedTiming (const zvl::ServiceTiming& t) { zvl::setServiceTimingForTesting (t); }
    ~ScopedTiming() { zvl::setServiceTimingForTesting ({}); }
};

zvl::HttpReply get (const juce::String& url, int timeoutMs = 5000)
{
    zvl::HttpRequest request;
    request.url = url;
    request.headers = { "Content-Type: application/json", "X-Test: 1" };
    request.timeoutMs = timeoutMs;
    return zvl::sendRequest (request);
}
} // namespace

TEST (ServiceAddress, ComesFromTheBuildSettingUnlessATestOverridesIt)
{
    EXPECT_EQ (zvl::serviceBaseUrl(), juce::String (VESK_SERVICE_URL).trimCharactersAtEnd ("/"));
    EXPECT_TRUE (zvl::serviceBaseUrl().startsWith ("https://"));

    zvl::setServiceBaseUrlForTesting ("http://127.0.0.1:9/");
    EXPECT_EQ (zvl::serviceBaseUrl(), "http://127.0.0.1:9");
    zvl::setServiceBaseUrlForTesting ({});
    EXPECT_EQ (zvl::serviceBaseUrl(), juce::String (VESK_SERVICE_URL).trimCharactersAtEnd ("/"));
}

TEST (ServiceAddress, OnlyHttpsIsFetchedAndHttpOnlyForAnHttpService)
{
    struct Case { const char* url; bool httpsService; bool httpService; };
    const Case cases[] = {
        { "https://cdn.vesk.example/a.wav", true, true },
        { "HTTPS://cdn.vesk.example/a.wav", true, true },
        { "http://127.0.0.1:8000/a.wav", false, true },
        { "file:///etc/passwd", false, false },
        { "file://localhost/etc/passwd", false, false },
        { "ftp://cdn.vesk.example/a.wav", false, false },
        { "/etc/passwd", false, false },
        { "https:///nohost", false, false },
        { "javascript:alert(1)", false, false },
        { "", false, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (zvl::isFetchableUrl (c.url), c.httpsService) << c.url;

    zvl::setServiceBaseUrlForTesting ("http://127.0.0.1:9");
    for (const auto& c : cases)
        EXPECT_EQ (zvl::isFetchableUrl (c.url), c.httpService) << c.url;
    zvl::setServiceBaseUrlForTesting ({});
}

TEST (ServiceReplies, JobIdsOutsideTheSafeSetAreRefused)
{
    const std::pair<const char*, bool> cases[] = {
        { "job-12", true }, { "A_b-9", true }, { "", false }, { "../auth/me", false },
        { "a/b", false }, { "a?b=1", false }, { "a b", false }, { "%2e%2e", false }, { "..", false },
    };
    for (const auto& [id, ok] : cases)
        EXPECT_EQ (zvl::isSafeJobId (id), ok) << id;
    EXPECT_FALSE (zvl::isSafeJobId (juce::String::repeatedString ("a", 129)));
}

TEST (ServiceReplies, DeeplyNestedJsonIsNoReply)
{
    EXPECT_TRUE (zvl::parseJsonText (R"({"a":[1,{"b":"[[[["}]})").isObject());
    EXPECT_TRUE (zvl::parseJsonText (juce::String::repeatedString ("[", 100000)).isVoid());
    EXPECT_TRUE (zvl::parseJsonText ("{not json").isVoid());
    EXPECT_TRUE (zvl::parseJsonText ({}).isVoid());
}

class RequestLayer : public ::testing::Test
{
protected:
    StandIn service;
    void SetUp() override { ASSERT_TRUE (service.isRunning()); }
};

TEST_F (RequestLayer, SendsTheHeadersAndBodyItIsGiven)
{
    zvl::HttpRequest request;
    request.url = service.baseUrl() + "/api/auth/login";
    request.post = true;
    request.postData = R"({"email":"x@y.z","password":"p"})";
    request.headers = { "Content-Type: application/json" };
    const auto reply = zvl::sendRequest (request);

    EXPECT_EQ (reply.status, 401);
    EXPECT_EQ (zvl::parseJsonReply (reply)["error"].toString(), "Invalid email or password.");

    const auto seen = service.requestsTo ("POST", "/api/auth/login");
    ASSERT_EQ (seen.size(), 1);
    EXPECT_EQ (seen[0].header ("Content-Type"), "application/json");
    EXPECT_EQ (seen[0].body, request.postData);
    EXPECT_FALSE (seen[0].hasHeader ("Authorization"));

    const auto getReply = get (service.baseUrl() + "/api/auth/me");
    EXPECT_EQ (getReply.status, 401);
    const auto gets = service.requestsTo ("GET", "/api/auth/me");
    ASSERT_EQ (gets.size(), 1);
    EXPECT_EQ (gets[0].header ("Content-Type"), "application/json");
    EXPECT_EQ (gets[0].header ("X-Test"), "1");
}

TEST_F (RequestLayer, BrokenRepliesGiveNoUsableReply)
{
    struct Case { const char* name; juce::var rule; int status; };
    const Case cases[] = {
        { "malformed", object ({ { "path", "/x/malformed" }, { "raw", "{\"status\": \"done\"" } }), 200 },
        { "dropped", object ({ { "path", "/x/dropped" }, { "action", "drop" } }), 0 },
        { "huge", object ({ { "path", "/x/huge" }, { "action", "huge" }, { "bytes", 6 * 1024 * 1024 } }), 200 },
        { "huge without length", object ({ { "path", "/x/hidden" }, { "action", "huge" }, { "bytes", 6 * 1024 * 1024 }, { "hideLength", true } }), 200 },
        { "empty", object ({ { "path", "/x/empty" }, { "raw", "" } }), 200 },
    };

    for (const auto& c : cases)
    {
        service.addRule (c.rule);
        const auto reply = get (service.baseUrl() + c.rule["path"].toString());
        EXPECT_EQ (reply.status, c.status) << c.name;
        EXPECT_TRUE (zvl::parseJsonReply (reply).isVoid()) << c.name;
    }
}

TEST_F (RequestLayer, RefusedSchemesAreNeverSent)
{
    const auto reply = get ("file:///etc/hostname");
    EXPECT_FALSE (reply.complete);
    EXPECT_EQ (reply.body.getSize(), 0u);
}

TEST_F (RequestLayer, AServiceThatNeverAnswersTimesOut)
{
    service.addRule (object ({ { "path", "/x/hang" }, { "action", "hang" }, { "hangSeconds", 20 } }));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto reply = get (service.baseUrl() + "/x/hang", 1000);
    EXPECT_FALSE (reply.complete);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 15000.0);
}

TEST_F (RequestLayer, AnAbortEndsARequestInFlightAndEveryLaterOne)
{
    service.addRule (object ({ { "path", "/x/hang" }, { "action", "hang" }, { "hangSeconds", 20 } }));

    zvl::RequestAbort abort;
    zvl::HttpReply reply;
    double elapsed = 0;
    std::thread worker ([&]
    {
        const zvl::AbortScope scope (abort);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        reply = get (service.baseUrl() + "/x/hang", 20000);
        elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    });

    juce::Thread::sleep (300);
    abort.abort();
    worker.join();

    EXPECT_FALSE (reply.complete);
    EXPECT_LT (elapsed, 5000.0);

    const zvl::AbortScope scope (abort);
    EXPECT_FALSE (get (service.baseUrl() + "/api/auth/me").complete);
    EXPECT_FALSE (zvl::abortableSleep (10000));
}

TEST (RequestAbort, AThreadExitRequestEndsItsSleep)
{
    struct Sleeper : juce::Thread
    {
        Sleeper() : juce::Thread ("sleeper") {}
        void run() override
        {
            const zvl::ThreadExitAbort exitAbort (*this);
            woke = ! zvl::abortableSleep (60000);
        }
        std::atomic<bool> woke { false };
    } sleeper;

    sleeper.startThread();
    juce::Thread::sleep (100);
    EXPECT_TRUE (sleeper.stopThread (5000));
    EXPECT_TRUE (sleeper.woke.load());
}
