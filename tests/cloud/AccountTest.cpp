/*
 * Tests sign-in, account creation, refresh and sign-out of the processor's account against the
 * local test service that the fixture provides as `service`. Every test starts signed out with no
 * session file on disk. authRequest and refreshAccount hand their work to the processor's short
 * worker threads, so each test waits until none is running before it checks authState, authError,
 * account and the session file. authError and account are written from those workers, so they are
 * only read under accountLock. The parameterised suites map one scripted service reply to the
 * state, error text and saved session that must follow it.
 */
#include "CloudFixture.h"
#include "FreezeBound.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesk::test;

namespace
{
// Returns an empty string when no session file exists, so a missing file compares equal to ""
// instead of failing on load.
juce::String sessionBytes()
{
    return zvl::VeskSession::file().existsAsFile() ? zvl::VeskSession::file().loadFileAsString() : juce::String();
}

// Builds the exact bytes the session file must hold: a JSON object indented by two spaces with
// CRLF line ends, token first. For example, token "tok-bare" gives {\r\n  "token": "tok-bare", and
// then the email line.
juce::String expectedSession (const juce::String& token, const juce::String& email)
{
    return "{\r\n  \"token\": \"" + token + "\",\r\n  \"email\": \"" + email + "\"\r\n}";
}

// Uses POSIX stat and keeps only the permission bits, so 0600 compares directly. Returns -1 when
// stat fails, for example when the file is absent.
int sessionMode()
{
    struct stat info {};
    if (::stat (zvl::VeskSession::file().getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    return (int) (info.st_mode & 0777);
}

// Returns a copy taken under accountLock, because a worker thread may write authError at the same
// moment.
juce::String authErrorOf (ZarvelAudioProcessor& p)
{
    const juce::ScopedLock sl (p.accountLock);
    return p.authError;
}

// Copies the whole account under the lock so that token, email and signedIn are read as one
// consistent set.
zvl::VeskAccount accountOf (ZarvelAudioProcessor& p)
{
    const juce::ScopedLock sl (p.accountLock);
    return p.account;
}

/** A processor with nobody signed in, against the stand-in. */
class Account : public CloudJob
{
protected:
    // Signing out first removes any session file left behind by an earlier test. The assertion
    // stops the test early, because every later expectation about a missing file would mean
    // nothing if a stale file remained.
    void SetUp() override
    {
        CloudJob::SetUp();
        processor->signOut();
        ASSERT_FALSE (zvl::VeskSession::file().exists());
    }

    // Returns only once the request and its reply handling have finished on the worker. If waitFor
    // gives up, the assertion ends the test.
    void waitForWorkers()
    {
        ASSERT_TRUE (waitFor ([this] { return processor->shortWorkers.running() == 0; }));
    }

    // The email is fixed and the password defaults to the one the tests register with
    // service.addUser, so a default call signs in as a known user.
    void signIn (const juce::String& password = "secret")
    {
        processor->authRequest (service.baseUrl() + "/api/auth/login", "maker@vesk.example", password);
        waitForWorkers();
    }
};
} // namespace

// One row of the sign-in table. It holds the service rule for the login reply, the expected
// authState and authError, and the expected saved session.
struct SignInCase
{
    const char* name;
    juce::var rule;          // void: the stand-in's own answer for a known user
    int authState;
    juce::String error;
    juce::String savedToken; // empty: no session file; "*": the stand-in's own token
    juce::String savedEmail;
    bool endsAtADeadline = false;   // the rule never answers: the request's time-out ends it
};

// Makes gtest print a failing case by its name rather than as raw bytes.
void PrintTo (const SignInCase& c, std::ostream* out) { *out << c.name; }

class SignIn : public Account, public ::testing::WithParamInterface<SignInCase> {};

TEST_P (SignIn, SetsTheStateTheErrorAndTheSessionFile)
{
    const auto& c = GetParam();
    // Shortened deadlines let the request's time-out end the hanging case within the test's wait,
    // instead of after the 600 seconds the service would hang.
    if (c.endsAtADeadline)
        shortenDeadlines();
    // The user is added in every case, so the "accepted" case gets the service's own answer; a
    // rule overrides that answer for the same path.
    service.addUser ("maker@vesk.example", "secret");
    if (! c.rule.isVoid())
        service.addRule (c.rule);

    signIn();

    EXPECT_EQ (processor->authState.load(), c.authState);
    EXPECT_EQ (authErrorOf (*processor), c.error);

    const auto account = accountOf (*processor);
    // An empty savedToken means the sign-in must leave nothing behind.
    if (c.savedToken.isEmpty())
    {
        EXPECT_FALSE (zvl::VeskSession::file().exists());
        EXPECT_FALSE (account.signedIn);
    }
    else
    {
        // "*" can only be resolved after the reply, because the token is whatever the service
        // issued. The "tok-" prefix check confirms the token really came from the service.
        const auto sessionToken = c.savedToken == "*" ? account.token : c.savedToken;
        EXPECT_TRUE (sessionToken.startsWith ("tok-"));
        EXPECT_EQ (sessionBytes(), expectedSession (sessionToken, c.savedEmail));
        EXPECT_EQ (sessionMode(), 0600);
        EXPECT_TRUE (account.signedIn);
        EXPECT_EQ (account.token, sessionToken);
        EXPECT_EQ (account.email, c.savedEmail);
    }

    // Exactly one login must be sent. It carries no Authorization header, since no token exists
    // yet, and it sends a JSON body with the credentials exactly as given.
    const auto logins = service.requestsTo ("POST", "/api/auth/login");
    ASSERT_EQ (logins.size(), 1);
    EXPECT_FALSE (logins[0].hasHeader ("Authorization"));
    EXPECT_EQ (logins[0].header ("Content-Type"), "application/json");
    EXPECT_EQ (logins[0].json()["email"].toString(), "maker@vesk.example");
    EXPECT_EQ (logins[0].json()["password"].toString(), "secret");
}

// A 200 reply without a token shows the reply's error text if there is one, and "Sign-in failed."
// otherwise. A token containing CR LF is refused and nothing is saved. The final lambda names each
// instance after its case.
INSTANTIATE_TEST_SUITE_P (Replies, SignIn, ::testing::Values (
    SignInCase { "accepted", {}, 3, {}, "*", "maker@vesk.example" },
    SignInCase { "tokenWithoutUser", object ({ { "path", "/api/auth/login" }, { "json", object ({ { "token", "tok-bare" } }) } }), 3, {}, "tok-bare", "maker@vesk.example" },
    SignInCase { "wrongPassword", object ({ { "path", "/api/auth/login" }, { "status", 401 }, { "json", object ({ { "error", "Invalid email or password." } }) } }), 1, "Invalid email or password.", {}, {} },
    SignInCase { "okWithoutTokenButText", object ({ { "path", "/api/auth/login" }, { "json", object ({ { "error", "Verify your email first." } }) } }), 1, "Verify your email first.", {}, {} },
    SignInCase { "okWithoutToken", object ({ { "path", "/api/auth/login" }, { "json", object ({ { "token", "" } }) } }), 1, "Sign-in failed.", {}, {} },
    SignInCase { "serverError", object ({ { "path", "/api/auth/login" }, { "status", 500 }, { "raw", "oops" } }), 1, "Sign-in failed.", {}, {} },
    SignInCase { "unreachable", object ({ { "path", "/api/auth/login" }, { "action", "drop" } }), 1, "Couldn't reach VESK. Is the server running?", {}, {} },
    SignInCase { "acceptedButNeverAnswered", object ({ { "path", "/api/auth/login" }, { "action", "hang" }, { "hangSeconds", 600 } }), 1, "VESK didn't answer in time. Please try again.", {}, {}, true },
    SignInCase { "tokenThatBreaksHeaders", object ({ { "path", "/api/auth/login" }, { "json", object ({ { "token", "tok\r\nX-Evil: 1" } }) } }), 1, "Sign-in failed.", {}, {} }),
    [] (const auto& tested) { return std::string (tested.param.name); });

TEST_F (Account, ARefusedConnectionIsToldApartFromASlowService)
{
    // A port nobody listens on: the connection is refused at once.
    juce::StreamingSocket probe;
    // Asking for port 0 lets the system choose a free port. Closing the listener right away leaves
    // a port that refuses connections, which must produce the "couldn't reach" text rather than
    // the time-out text.
    ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
    const auto closedPort = probe.getBoundPort();
    probe.close();

    processor->authRequest ("http://127.0.0.1:" + juce::String (closedPort) + "/api/auth/login", "a@b.c", "pw");
    waitForWorkers();
    EXPECT_EQ (processor->authState.load(), 1);
    EXPECT_EQ (authErrorOf (*processor), "Couldn't reach VESK. Is the server running?");
}

TEST_F (Account, CreatingAnAccountSignsIn)
{
    // Registration goes through the same authRequest path. The service creates the user, and the
    // processor ends signed in as that email.
    processor->authRequest (service.baseUrl() + "/api/auth/register", "new@vesk.example", "pw");
    waitForWorkers();
    EXPECT_EQ (processor->authState.load(), 3);
    EXPECT_EQ (accountOf (*processor).email, "new@vesk.example");
    EXPECT_EQ (service.requestsTo ("POST", "/api/auth/register").size(), 1);
}

TEST_F (Account, ANewSignInClearsTheLastError)
{
    // A 401 whose JSON holds no error text falls back to "Sign-in failed.".
    service.addRule (object ({ { "path", "/api/auth/login" }, { "delayMs", 300 }, { "status", 401 }, { "json", object ({}) } }));
    processor->authRequest (service.baseUrl() + "/api/auth/login", "a@b.c", "x");
    waitForWorkers();
    EXPECT_EQ (authErrorOf (*processor), "Sign-in failed.");

    // The second reply is delayed by 300 ms, so the checks below run while that request is still
    // in flight. They show that authState moves to 2 and the old error is cleared as the request
    // starts, not when it ends.
    service.addRule (object ({ { "path", "/api/auth/login" }, { "delayMs", 300 }, { "status", 401 }, { "json", object ({}) } }));
    processor->authRequest (service.baseUrl() + "/api/auth/login", "a@b.c", "x");
    EXPECT_EQ (processor->authState.load(), 2);
    EXPECT_EQ (authErrorOf (*processor), "");
    // Lets the delayed request finish before teardown.
    waitForWorkers();
}

// tokenKnown decides whether the service recognises "tok-r". sessionKept and email give the
// session expected after the refresh.
struct RefreshCase
{
    const char* name;
    juce::var rule;
    bool tokenKnown;
    int authState;
    bool sessionKept;
    juce::String email;
};

void PrintTo (const RefreshCase& c, std::ostream* out) { *out << c.name; }

class Refresh : public Account, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P (Refresh, KeepsUpdatesOrEndsTheSession)
{
    const auto& c = GetParam();
    // Saves a session and loads it into the account under the lock, with authState set to 3, so
    // the processor starts as it would after a successful sign-in.
    zvl::VeskSession::save ("tok-r", "old@vesk.example");
    {
        const juce::ScopedLock sl (processor->accountLock);
        processor->account = zvl::VeskSession::load();
    }
    processor->authState = 3;
    if (c.tokenKnown)
        service.addToken ("tok-r", "new@vesk.example");
    if (! c.rule.isVoid())
        service.addRule (c.rule);
    // The file's bytes are captured here so the cases that must leave the session untouched can be
    // compared byte for byte.
    const auto before = sessionBytes();

    processor->refreshAccount();
    waitForWorkers();

    EXPECT_EQ (processor->authState.load(), c.authState);
    if (c.sessionKept)
    {
        // Only an accepted reply carries a new email, and only then is the file rewritten with
        // that email.
        EXPECT_EQ (sessionBytes(), c.email == "old@vesk.example" ? before : expectedSession ("tok-r", c.email));
        EXPECT_EQ (accountOf (*processor).email, c.email);
    }
    else
    {
        EXPECT_FALSE (zvl::VeskSession::file().exists());
        EXPECT_FALSE (accountOf (*processor).signedIn);
    }

    // The refresh sends one GET with the saved token as a Bearer header.
    const auto mes = service.requestsTo ("GET", "/api/auth/me");
    ASSERT_EQ (mes.size(), 1);
    EXPECT_EQ (mes[0].header ("Authorization"), "Bearer tok-r");
    EXPECT_EQ (mes[0].header ("Content-Type"), "application/json");
}

// An unknown token gets a 401, which ends the session and removes the file. A server error, a
// dropped connection or a reply that is not a JSON object all keep the session and state 3.
INSTANTIATE_TEST_SUITE_P (Replies, Refresh, ::testing::Values (
    RefreshCase { "accepted", {}, true, 3, true, "new@vesk.example" },
    RefreshCase { "unauthorized", {}, false, 1, false, {} },
    RefreshCase { "serverError", object ({ { "path", "/api/auth/me" }, { "status", 500 }, { "json", object ({}) } }), true, 3, true, "old@vesk.example" },
    RefreshCase { "unreachable", object ({ { "path", "/api/auth/me" }, { "action", "drop" } }), true, 3, true, "old@vesk.example" },
    RefreshCase { "notAnObject", object ({ { "path", "/api/auth/me" }, { "raw", "[1, 2]" } }), true, 3, true, "old@vesk.example" }),
    [] (const auto& tested) { return std::string (tested.param.name); });

// With no session saved, refreshAccount sends no request at all.
TEST_F (Account, RefreshWithoutASavedTokenSendsNothing)
{
    processor->refreshAccount();
    waitForWorkers();
    EXPECT_TRUE (service.requests().isEmpty());
}

TEST_F (Account, AnAnswerThatArrivesAfterSignOutChangesNothing)
{
    service.addUser ("maker@vesk.example", "secret");
    // The "pass" rule lets the service give its real answer, but only 400 ms after the request
    // arrives.
    service.addRule (object ({ { "path", "/api/auth/login" }, { "action", "pass" }, { "delayMs", 400 } }));

    processor->authRequest (service.baseUrl() + "/api/auth/login", "maker@vesk.example", "secret");
    // Waiting until the request reaches the service ensures that signOut happens while the answer
    // is still pending.
    ASSERT_TRUE (waitFor ([this] { return service.requestsTo ("POST", "/api/auth/login").size() == 1; }));
    processor->signOut();
    waitForWorkers();

    EXPECT_EQ (processor->authState.load(), 1);
    EXPECT_FALSE (zvl::VeskSession::file().exists());
    EXPECT_FALSE (accountOf (*processor).signedIn);
}

TEST_F (Account, ALateRefreshDoesNotUndoANewerSignIn)
{
    zvl::VeskSession::save ("tok-old", "old@vesk.example");
    service.addUser ("maker@vesk.example", "secret");
    // The old token is unknown: its refresh answers 401, but only after the new sign-in.
    service.addRule (object ({ { "path", "/api/auth/me" }, { "action", "pass" }, { "delayMs", 500 } }));

    processor->refreshAccount();
    ASSERT_TRUE (waitFor ([this] { return service.requestsTo ("GET", "/api/auth/me").size() == 1; }));
    signIn();

    EXPECT_EQ (processor->authState.load(), 3);
    EXPECT_TRUE (accountOf (*processor).signedIn);
    EXPECT_EQ (zvl::VeskSession::load().email, "maker@vesk.example");
}

TEST_F (Account, SignOutDeletesTheSessionEvenWhenThereIsNone)
{
    // Signing out with no file still succeeds and sets state 1; the second call checks that an
    // existing file is removed.
    processor->signOut();
    EXPECT_EQ (processor->authState.load(), 1);
    zvl::VeskSession::save ("tok-x", "x@vesk.example");
    processor->signOut();
    EXPECT_FALSE (zvl::VeskSession::file().exists());
}

TEST_F (Account, TheProcessorDoesNotWaitOutAHangingAccountRequest)
{
    // The service holds the request for 30 seconds, far longer than freezeMs.
    service.addRule (object ({ { "path", "/api/auth/login" }, { "action", "hang" }, { "hangSeconds", 30 } }));
    processor->authRequest (service.baseUrl() + "/api/auth/login", "a@b.c", "pw");
    ASSERT_TRUE (waitFor ([this] { return service.requestsTo ("POST", "/api/auth/login").size() == 1; }));

    // The processor goes on the message thread as the window closes: waiting out the request's
    // time-out there would freeze the window.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Destroying the processor must abandon the pending request rather than block until it times
    // out.
    processor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, vesk::test::freezeMs);
}

TEST_F (Account, AComposeReplyWithAUserRefreshesTheAccount)
{
    // token and email are the fixture's own signed-in credentials.
    zvl::VeskSession::save (token, email);
    service.addRule (object ({ { "path", "/api/compose" }, { "json", object ({ { "user", object ({ { "email", "renamed@vesk.example" } }) } }) } }));
    processor->authState = 3;
    {
        const juce::ScopedLock sl (processor->accountLock);
        processor->account = zvl::VeskSession::load();
    }

    runCompose();
    // Only the email changes; the token stays the same.
    EXPECT_EQ (sessionBytes(), expectedSession (token, "renamed@vesk.example"));
    EXPECT_EQ (processor->generationPhase.load(), 5);
}

TEST_F (Account, ASignInThatCannotBeSavedIsNotShownAsSignedIn)
{
    service.addUser ("maker@vesk.example", "secret");
    // A folder in the session file's place: the file cannot be written.
    ASSERT_TRUE (zvl::VeskSession::file().createDirectory());

    signIn();

    EXPECT_EQ (processor->authState.load(), 1);
    EXPECT_EQ (authErrorOf (*processor), "Couldn't save your sign-in on this computer.");
    EXPECT_FALSE (accountOf (*processor).signedIn);
    EXPECT_TRUE (BackendClient::authHeader().isEmpty());
    // Removes the folder so the next test's SetUp does not find something at the session path.
    zvl::VeskSession::file().deleteRecursively();
}
