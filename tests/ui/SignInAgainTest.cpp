// What the top bar's error line and the sign-in panel say across sign-outs and sign-ins, in the
// real editor window against the stand-in service over HTTP; pictures under test-artifacts/
// (sign-in-again-*.png).
#include "StripsInEditorFixture.h"

#include <gtest/gtest.h>

using A = EditorTestAccess;
using vesk::test::object;

namespace
{
const juce::String signInAgain = "Your sign-in has ended. Please sign in again.";
const juce::String requestRefused = "VESK refused the request. Please try again.";
const juce::String password = "secret";

juce::var refused (const char* method, const char* path, int status, const char* error)
{
    return object ({ { "method", method }, { "path", path }, { "status", status }, { "json", object ({ { "error", error } }) } });
}

enum class Failure
{
    composeRefused,   // the compose request is refused
    notePollRefused,  // the song arrived; the poll for its notes is refused
};

enum class Then
{
    serviceEndsSignIn, // the service no longer knows the sign-in when the account is checked
    userSignsOut,      // the user signs out from the account menu
    staysSignedIn,     // nobody signs out
};

struct Sequence
{
    const char* name;
    Failure failure;
    int status;              // what the failing request is answered with
    const char* reply;       // the service's error text in that answer
    Then then;
    juce::String errorLine;  // the top bar once the job has failed
    juce::String panelText;  // the sign-in panel's message when it comes back
};

struct SignInAgain : vesk::test::StripsInEditor
{
    /** Runs the failure without ticking the editor, so that its next tick is the one that sees it. */
    void fail (const Sequence& s)
    {
        if (s.failure == Failure::composeRefused)
        {
            service.addRule (refused ("POST", "/api/compose", s.status, s.reply));
            ASSERT_TRUE (processor->startCompose());
        }
        else
        {
            service.configure (object ({ { "notes", "none" } }));
            runCompose();
            ASSERT_TRUE (processor->stemsReady.load());
            const auto asked = service.requestsTo ("GET", "/api/stems/").size();
            ASSERT_TRUE (waitFor ([&] { return service.requestsTo ("GET", "/api/stems/").size() > asked; }));
            // Only the note poller asks now, and one refusal ends it.
            service.addRule (refused ("GET", "/api/stems/", s.status, s.reply));
        }
        ASSERT_TRUE (waitFor ([&] { return processor->generationPhase.load() == 5 && ! processor->backend->isJobRunning(); }, 20000));
        waitForPoller();
        service.configure (object ({ { "notes", "with" } }));
    }
};
} // namespace

TEST_F (SignInAgain, TheErrorLineAndThePanelFollowTheSignIn)
{
    const Sequence sequences[] = {
        { "job-401", Failure::composeRefused, 401, "Please sign in.", Then::serviceEndsSignIn, requestRefused, signInAgain },
        { "note-poll-401", Failure::notePollRefused, 401, "Please sign in.", Then::serviceEndsSignIn, requestRefused, signInAgain },
        { "job-503-sign-out", Failure::composeRefused, 503, "Model overloaded.", Then::userSignsOut, "Model overloaded.", "" },
        { "job-503-new-job", Failure::composeRefused, 503, "Model overloaded.", Then::staysSignedIn, "Model overloaded.", "" },
    };
    service.addUser (email, password);
    auto& panel = A::authPanel (*editor);

    for (const auto& s : sequences)
    {
        SCOPED_TRACE (s.name);
        fail (s);
        if (HasFatalFailure())
            return;
        if (s.then == Then::serviceEndsSignIn)
            service.addRule (refused ("GET", "/api/auth/me", 401, "Unauthorized"));

        A::tick (*editor);
        EXPECT_EQ (A::errorText (*editor), s.errorLine);
        vesk::test::saveArtifact (editor->createComponentSnapshot (editor->getLocalBounds()),
                                  juce::String ("sign-in-again-") + s.name + "-failed");

        if (s.then == Then::userSignsOut)
            editor->accountMenuChosen (3);
        if (s.then != Then::staysSignedIn)
        {
            // A refused job has the account checked at once; the panel says why it is back.
            ASSERT_TRUE (tickUntil ([&] { return panel.isVisible(); }));
            A::tick (*editor);
            EXPECT_EQ (panel.message, s.panelText);
            EXPECT_FALSE (A::button (*editor, "account").isVisible());
            if (s.then == Then::serviceEndsSignIn)
            {
                EXPECT_EQ (A::errorText (*editor), signInAgain) << "the check found the sign-in ended";
            }
            vesk::test::saveArtifact (editor->createComponentSnapshot (editor->getLocalBounds()),
                                      juce::String ("sign-in-again-") + s.name + "-panel");

            panel.emailEditor.setText (email);
            panel.passwordEditor.setText (password);
            panel.submit();
            ASSERT_TRUE (tickUntil ([&] { return ! panel.isVisible(); }));
            EXPECT_EQ (A::errorText (*editor), "") << "gone once signed in again";
            EXPECT_EQ (panel.message, "");
        }
        else
        {
            EXPECT_FALSE (panel.isVisible());
        }

        // A new job: its overlay runs without the old error beside it, and the song arrives.
        ASSERT_TRUE (A::errorText (*editor).isEmpty() || s.then == Then::staysSignedIn);
        editor->composeRequest();
        ASSERT_TRUE (tickUntil ([&] { return A::overlay (*editor).isVisible(); }));
        EXPECT_EQ (A::errorText (*editor), "") << "gone once a job starts";
        ASSERT_TRUE (tickUntil ([&] { return processor->generationPhase.load() == 4 && ! processor->backend->isJobRunning(); }));
        waitForPoller();
        A::tick (*editor);
        EXPECT_EQ (A::errorText (*editor), "");
        EXPECT_FALSE (panel.isVisible());
    }
}

TEST_F (SignInAgain, AJobRefusedWhileTheAccountStillHoldsSaysSoAndKeepsTheSignIn)
{
    // The service turns the compose down with 401, but the account check that follows is answered 200.
    service.addUser (email, password);
    service.addRule (refused ("POST", "/api/compose", 401, "Please sign in."));
    const auto checks = service.requestsTo ("GET", "/api/auth/me").size();
    ASSERT_TRUE (processor->startCompose());
    ASSERT_TRUE (waitFor ([&] { return processor->generationPhase.load() == 5 && ! processor->backend->isJobRunning(); }, 20000));

    A::tick (*editor);
    EXPECT_EQ (A::errorText (*editor), requestRefused);

    // The check has been answered and its worker is done.
    ASSERT_TRUE (tickUntil ([&] { return service.requestsTo ("GET", "/api/auth/me").size() > checks
                                         && processor->shortWorkers.running() == 0; }));
    A::tick (*editor);
    EXPECT_EQ (processor->authState.load(), 3) << "still signed in";
    EXPECT_FALSE (A::authPanel (*editor).isVisible());
    EXPECT_TRUE (A::button (*editor, "account").isVisible());
    EXPECT_EQ (A::errorText (*editor), requestRefused) << "the line does not say the sign-in has ended";
    vesk::test::saveArtifact (editor->createComponentSnapshot (editor->getLocalBounds()), "sign-in-again-job-401-still-signed-in");

    // Trying again works, and the line goes with the new job.
    editor->composeRequest();
    ASSERT_TRUE (tickUntil ([&] { return processor->generationPhase.load() == 4 && ! processor->backend->isJobRunning(); }));
    waitForPoller();
    A::tick (*editor);
    EXPECT_EQ (A::errorText (*editor), "");
}
