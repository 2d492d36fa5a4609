// The sign-in panel and the account refresh against the stand-in service over real HTTP.
#include "EditorTestAccess.h"
#include "TestSupport.h"
#include "cloud/StandIn.h"

#include <cloud/VeskSession.h>

#include <gtest/gtest.h>

using A = EditorTestAccess;

namespace
{
struct SignInFixture : ::testing::Test
{
    vesk::test::StandIn service;
    std::unique_ptr<ZarvelAudioProcessor> processor;
    std::unique_ptr<ZarvelAudioProcessorEditor> editor;

    // Any failed assertion here stops SetUp, so no test body runs against a service that did not
    // start.
    void SetUp() override
    {
        ASSERT_TRUE (service.isRunning());
        service.addUser ("maker@studio.example", "secret");
        processor = std::make_unique<ZarvelAudioProcessor>();
        vesk::test::standInJob (*processor, [] (BackendClient& b) { while (! b.exitRequested()) b.sleepUnlessExit (5); });
        editor = std::make_unique<ZarvelAudioProcessorEditor> (*processor);
        // With the editor's clock stopped, every tick comes from the test, which lets the refresh
        // test count ticks exactly.
        A::stopClock (*editor);
        A::tick (*editor);
    }

    void TearDown() override
    {
        // Modal windows are closed first, then the editor, then the processor; the editor is
        // destroyed before the processor it was built from.
        vesk::test::closeModalWindows();
        editor.reset();
        processor.reset();
    }

    /** Ticks the editor until `done` or the time runs out. */
    bool tickUntil (const std::function<bool()>& done)
    {
        // Each pump of the message loop ticks the editor once and then asks `done`; the result is
        // false if 10000 ms pass first.
        return vesk::test::pumpUntil ([&]
        {
            A::tick (*editor);
            return done();
        }, 10000);
    }
};
} // namespace

TEST_F (SignInFixture, TypedCredentialsSignInAndThePasswordIsNotKept)
{
    auto& panel = A::authPanel (*editor);
    ASSERT_TRUE (panel.isVisible());

    // The spaces around the address stay in the field (checked after the sign-out) but are gone
    // from the email the login request carries.
    panel.emailEditor.setText ("  maker@studio.example ");
    panel.passwordEditor.setText ("wrong");
    panel.submit();
    // A wrong password leaves authState at 1 with a message, and the panel stays open with its
    // button enabled for another try.
    ASSERT_TRUE (tickUntil ([&] { return processor->authState.load() == 1 && panel.message.isNotEmpty(); }));
    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (panel.submitButton.isEnabled());

    panel.passwordEditor.setText ("secret");
    panel.submit();
    ASSERT_TRUE (tickUntil ([&] { return ! panel.isVisible(); }));
    EXPECT_EQ (processor->authState.load(), 3);
    EXPECT_EQ (panel.passwordEditor.getText(), "");
    EXPECT_TRUE (A::button (*editor, "account").isVisible());

    // Two login requests: the wrong password first, then the right one, so index 1 is the one that
    // signed in.
    const auto logins = service.requestsTo ("POST", "/api/auth/login");
    ASSERT_EQ (logins.size(), 2);
    EXPECT_EQ (logins[1].json()["email"].toString(), "maker@studio.example");

    // The token lives in the session file, never on screen.
    const auto token = zvl::VeskSession::load().token;
    ASSERT_TRUE (token.isNotEmpty());
    EXPECT_FALSE (panel.message.contains (token));
    EXPECT_FALSE (A::button (*editor, "account").getButtonText().contains (token));

    // Sign out from the account menu: the panel returns, the session is gone.
    editor->accountMenuChosen (3);
    // One tick is enough for the panel to show again after the sign-out.
    A::tick (*editor);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_FALSE (zvl::VeskSession::file().exists());
    EXPECT_EQ (panel.emailEditor.getText(), "  maker@studio.example ");
}

TEST_F (SignInFixture, ANewRequestASignInAndASignOutLeaveNoOldMessage)
{
    auto& panel = A::authPanel (*editor);
    panel.emailEditor.setText ("maker@studio.example");
    panel.submit();
    A::tick (*editor);
    // This message is produced with the password field still empty.
    ASSERT_EQ (panel.message, "Enter your email and password.");

    // A slow answer, so the request is seen running.
    service.addRule (vesk::test::object ({ { "path", "/api/auth/login" }, { "delayMs", 600 }, { "action", "pass" } }));
    panel.passwordEditor.setText ("secret");
    panel.submit();
    A::tick (*editor);
    // The 600 ms delay keeps the request open across this tick, so authState 2 and the button's
    // busy label can be seen while it runs.
    ASSERT_EQ (processor->authState.load(), 2);
    EXPECT_EQ (panel.submitButton.getButtonText(), juce::String::fromUTF8 ("Working\xe2\x80\xa6"));
    EXPECT_EQ (panel.message, "") << "shown beside a running request";

    ASSERT_TRUE (tickUntil ([&] { return ! panel.isVisible(); }));
    EXPECT_EQ (panel.message, "");

    editor->accountMenuChosen (3);
    // Two ticks after the sign-out before the fresh panel is checked.
    A::tick (*editor, 2);
    ASSERT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.message, "") << "shown again on the fresh panel after Sign Out";
}

TEST_F (SignInFixture, AServerErrorShownBeforeASignInIsGoneAfterTheSignOut)
{
    auto& panel = A::authPanel (*editor);
    panel.emailEditor.setText ("maker@studio.example");
    panel.passwordEditor.setText ("wrong");
    panel.submit();
    ASSERT_TRUE (tickUntil ([&] { return panel.message == "Invalid email or password."; }));

    // The same wrong password again: the message goes while the request runs and comes back.
    service.addRule (vesk::test::object ({ { "path", "/api/auth/login" }, { "delayMs", 600 }, { "action", "pass" } }));
    // The password field still holds "wrong", so this repeats the refused sign-in, slowed by the
    // rule above.
    panel.submit();
    A::tick (*editor);
    EXPECT_EQ (panel.message, "");
    ASSERT_TRUE (tickUntil ([&] { return panel.message == "Invalid email or password."; }));

    panel.passwordEditor.setText ("secret");
    panel.submit();
    ASSERT_TRUE (tickUntil ([&] { return ! panel.isVisible(); }));
    editor->accountMenuChosen (3);
    A::tick (*editor, 2);
    ASSERT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.message, "");
}

TEST_F (SignInFixture, CreatingAnAccountUsesTheRegisterPath)
{
    auto& panel = A::authPanel (*editor);
    panel.modeButton.triggerClick();
    // The mode switch reaches `registerMode` through the message loop, so the test pumps until it
    // is set.
    ASSERT_TRUE (vesk::test::pumpUntil ([&panel] { return panel.registerMode; }));
    panel.emailEditor.setText ("new@studio.example");
    panel.passwordEditor.setText ("pw");
    panel.submit();
    ASSERT_TRUE (tickUntil ([&] { return ! panel.isVisible(); }));
    EXPECT_EQ (service.requestsTo ("POST", "/api/auth/register").size(), 1);
    EXPECT_EQ (service.requestsTo ("POST", "/api/auth/login").size(), 0);
}

TEST_F (SignInFixture, SignedInAccountIsRefreshedEvery360Ticks)
{
    auto& panel = A::authPanel (*editor);
    panel.emailEditor.setText ("maker@studio.example");
    panel.passwordEditor.setText ("secret");
    panel.submit();
    ASSERT_TRUE (tickUntil ([&] { return ! panel.isVisible(); }));
    // The ticks that saw the sign-in already count; run the counter up to just before its turn,
    // and let whatever the sign-in itself asked of the service arrive first.
    A::tick (*editor, 359 - A::accountTicks (*editor));
    // Waits 300 ms so that account checks from the sign-in itself reach the service before the
    // baseline is counted.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    const auto before = service.requestsTo ("GET", "/api/auth/me").size();
    ASSERT_EQ (A::accountTicks (*editor), 359);
    A::tick (*editor);
    EXPECT_TRUE (vesk::test::pumpUntil ([&] { return service.requestsTo ("GET", "/api/auth/me").size() == before + 1; }));
}

TEST_F (SignInFixture, AStoredSessionIsCheckedAtStartAndARejectedTokenSignsOut)
{
    ASSERT_TRUE (zvl::VeskSession::save ("stale-token", "maker@studio.example"));
    editor.reset();
    editor = std::make_unique<ZarvelAudioProcessorEditor> (*processor);
    A::stopClock (*editor);
    A::tick (*editor);
    EXPECT_TRUE (A::button (*editor, "account").isVisible()) << "shown before the service has answered";

    // The stand-in does not know the token: the refresh signs the user out.
    ASSERT_TRUE (tickUntil ([&] { return A::authPanel (*editor).isVisible(); }));
    EXPECT_EQ (A::authPanel (*editor).message, "Your sign-in has ended. Please sign in again.") << "the panel says why it is back";
    EXPECT_FALSE (A::button (*editor, "account").isVisible());
    EXPECT_GE (service.requestsTo ("GET", "/api/auth/me").size(), 1);
}
