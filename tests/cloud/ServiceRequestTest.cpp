#include "StandIn.h"
#include "TestSupport.h"

#include <cloud/ServiceAddress.h>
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
    EXPECT_EQ (zvl::serviceBaseUrl(), zvl::builtServiceUrl().trimCharactersAtEnd ("/"));
    EXPECT_TRUE (zvl::serviceBaseUrl().startsWith ("https://"));

    zvl::setServiceBaseUrlForTesting ("http://127.0.0.1:9/");
    EXPECT_EQ (zvl::serviceBaseUrl(), "http://127.0.0.1:9");
    zvl::setServiceBaseUrlForTesting ({});
    EXPECT_EQ (zvl::serviceBaseUrl(), zvl::builtServiceUrl().trimCharactersAtEnd ("/"));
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

namespace
{
/** Longer than any test may run: a request held this long ends only by what the client does. */
constexpr int hangsForAnHour = 3600;
} // namespace

TEST_F (RequestLayer, AServiceThatNeverAnswersTimesOut)
{
    // Only the request's own time-out can end it: a client without one waits here until the
    // test is stopped.
    service.addRule (object ({ { "path", "/x/hang" }, { "action", "hang" }, { "hangSeconds", hangsForAnHour } }));
    const auto reply = get (service.baseUrl() + "/x/hang", 1000);
    EXPECT_FALSE (reply.complete);
    EXPECT_TRUE (reply.timedOut);
    EXPECT_EQ (reply.status, 0);
}

TEST_F (RequestLayer, AnAbortEndsARequestInFlightAndEveryLaterOne)
{
    // Neither the service nor the request's time-out ends this request within the test's run:
    // only the abort can.
    service.addRule (object ({ { "path", "/x/hang" }, { "action", "hang" }, { "hangSeconds", hangsForAnHour } }));

    zvl::RequestAbort abort;
    zvl::HttpReply reply;
    std::thread worker ([&]
    {
        const zvl::AbortScope scope (abort);
        reply = get (service.baseUrl() + "/x/hang", hangsForAnHour * 1000);
    });

    // In flight: the service holds it.
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return service.requestsTo ("GET", "/x/hang").size() == 1; }, 60000));
    abort.abort();
    worker.join();

    EXPECT_FALSE (reply.complete);
    EXPECT_FALSE (reply.timedOut) << "ended by the abort, not by a time-out";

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

TEST (ServiceAddress, UserInformationWhitespaceAndControlCharactersAreRefused)
{
    const std::pair<const char*, bool> cases[] = {
        { "https://cdn.vesk.example/a.wav", true },
        { "https://cdn.vesk.example/a.wav?sig=a@b", true },
        { "https://cdn.vesk.example@elsewhere.example/a.wav", false },
        { "https://user:pass@cdn.vesk.example/a.wav", false },
        { "https://@cdn.vesk.example/a.wav", false },
        { "https://cdn.vesk.example?x@elsewhere.example", true },
        { "https://cdn.vesk.example/a b.wav", false },
        { "https://cdn.vesk.example/a.wav ", false },
        { " https://cdn.vesk.example/a.wav", false },
        { "https://cdn.vesk.example/a\tb.wav", false },
        { "https://cdn.vesk.example/a.wav\r\nX-Evil: 1", false },
        { "https://cdn.vesk.example/a\x7f.wav", false },
        { "https://cdn.vesk.example/a\x01.wav", false },
    };
    for (const auto& [url, ok] : cases)
        EXPECT_EQ (zvl::isFetchableUrl (url), ok) << url;
}

TEST (ServiceReplies, BytesThatAreNotUtf8AreNoReply)
{
    const std::pair<std::string, bool> cases[] = {
        { "{\"status\":\"done\",\"x\":\"\xc3\xbc\"}", true },
        { "{\"status\":\"done\",\"x\":\"\xff\"}", false },
        { "[\"\xf0\x9f\x98\"]", false },         // cut off inside a character
        { "[\"\xed\xa0\x80\"]", false },          // a surrogate
        { "[\"\xe0\x80\xaf\"]", false },          // an overlong form
        { std::string ("[\"a\0b\"]", 7), false }, // a NUL byte
        { "\xf8\x88\x80\x80\x80", false },
    };
    for (const auto& [bytes, ok] : cases)
    {
        zvl::HttpReply reply;
        reply.complete = true;
        reply.status = 200;
        reply.body.append (bytes.data(), bytes.size());
        EXPECT_EQ (! zvl::parseJsonReply (reply).isVoid(), ok) << juce::String::toHexString (bytes.data(), (int) bytes.size());
    }
}

TEST_F (RequestLayer, EveryRedirectTargetPassesTheSameCheck)
{
    const auto base = service.baseUrl();
    const auto host = base.fromFirstOccurrenceOf ("://", false, false);
    service.addRule (object ({ { "path", "/x/final" }, { "times", -1 }, { "json", object ({ { "ok", true } }) } }));

    struct Case { const char* name; juce::String location; bool followed; };
    const Case cases[] = {
        { "same service, absolute", base + "/x/final", true },
        { "same service, path only", "/x/final", true },
        { "user information", "http://user@" + host + "/x/final", false },
        { "whitespace", base + "/x/final withspace", false },
        { "control character", base + "/x/final\x01", false },
        { "another scheme", "file:///etc/hostname", false },
    };

    for (const auto& c : cases)
    {
        service.addRule (object ({ { "path", "/x/redirect" }, { "action", "redirect" }, { "location", c.location } }));
        const auto before = service.requestsTo ("GET", "/x/final").size();
        const auto reply = get (base + "/x/redirect");
        EXPECT_EQ (service.requestsTo ("GET", "/x/final").size() - before, c.followed ? 1 : 0) << c.name;
        EXPECT_EQ (zvl::parseJsonReply (reply)["ok"].isBool(), c.followed) << c.name;
    }
}

TEST_F (RequestLayer, RedirectsEndAfterFiveAndTheTokenStaysWithTheService)
{
    const auto base = service.baseUrl();
    service.addRule (object ({ { "path", "/x/loop" }, { "times", -1 }, { "action", "redirect" }, { "location", "/x/loop" } }));
    EXPECT_FALSE (get (base + "/x/loop").complete);
    EXPECT_EQ (service.requestsTo ("GET", "/x/loop").size(), 6) << "the request and five redirects";

    // The same server under another name is another host: the bearer token is not sent there.
    const auto otherName = base.replace ("127.0.0.1", "localhost");
    ASSERT_NE (otherName, base);
    service.addRule (object ({ { "path", "/x/away" }, { "action", "redirect" }, { "location", otherName + "/x/there" } }));
    service.addRule (object ({ { "path", "/x/there" }, { "json", object ({ { "ok", true } }) } }));
    zvl::HttpRequest request;
    request.url = base + "/x/away";
    request.headers = { "Content-Type: application/json", "Authorization: Bearer secret" };
    EXPECT_TRUE (zvl::sendRequest (request).complete);
    const auto away = service.requestsTo ("GET", "/x/away");
    const auto there = service.requestsTo ("GET", "/x/there");
    ASSERT_EQ (away.size(), 1);
    ASSERT_EQ (there.size(), 1);
    EXPECT_EQ (away[0].header ("Authorization"), "Bearer secret");
    EXPECT_FALSE (there[0].hasHeader ("Authorization"));
    EXPECT_EQ (there[0].header ("Content-Type"), "application/json");
}

TEST (ServiceReplies, IntegersTooLongForTheParserAreNoReply)
{
    EXPECT_TRUE (zvl::parseJsonText ("[123456789012345678, 0.12345678901234567890123, 1e999, \"12345678901234567890123\"]").isArray());
    EXPECT_TRUE (zvl::parseJsonText ("[1234567890123456789]").isVoid());
    EXPECT_TRUE (zvl::parseJsonText ("{\"bpm\": -99999999999999999999999.5}").isVoid());
    EXPECT_TRUE (zvl::parseJsonText ("[1e12345678901234567890]").isVoid());

    // After a minus sign the parser takes any character as the first digit.
    EXPECT_TRUE (zvl::parseJsonText ("[-.2222222222222222222222222222220, 0.5]").isVoid());
    EXPECT_TRUE (zvl::parseJsonText ("[- 22222222222222222222222]").isVoid());
    EXPECT_TRUE (zvl::parseJsonText ("[-x2]").isVoid());
    // Exponents are gathered in a 32-bit integer.
    EXPECT_TRUE (zvl::parseJsonText ("[0.333333333333e333333333333]").isVoid());
    EXPECT_TRUE (zvl::parseJsonText ("[1E+0000000003333]").isVoid());
    EXPECT_TRUE (zvl::parseJsonText ("[1.5e-123456789, 2e308, true, false]").isArray());
    EXPECT_TRUE (zvl::parseJsonText ("[-0.25, -12, \"-.5\", 1e-5]").isArray());
}
