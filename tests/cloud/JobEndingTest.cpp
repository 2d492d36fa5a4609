// However a job ends, it leaves nothing behind that only a finished job would clear, and the user
// learns why it ended. Against the stand-in service over real HTTP.
#include "CloudFixture.h"

#include <gtest/gtest.h>

using namespace vesk::test;

namespace
{
const juce::String signInAgain = "Your sign-in has ended. Please sign in again.";
const juce::String instrumentalReady = juce::CharPointer_UTF8 ("Instrumental ready \xe2\x80\x94 separating stems\xe2\x80\xa6");

/** What happens once the new song's separation is under way. */
enum class Midway
{
    nothing,
    signOut,      // the user signs out; the next stems poll goes without a token and is refused
    compose,      // COMPOSE again: the separating job is stopped for the new one
    shutdown,     // the processor goes away
};

struct SeparationEnding
{
    const char* name;
    juce::var config;   // stand-in settings for the song, or void
    juce::var rule;     // a scripted answer, or void
    Midway midway;
    Step end;           // phase and text once the job has ended
    bool degraded;      // the song plays on as a full mix and its card says the stems are unavailable
    bool endsAtADeadline = false;   // nothing but the stems poll's deadline ends the wait
};

void PrintTo (const SeparationEnding& c, std::ostream* out) { *out << c.name; }

const juce::var stemsHang = object ({ { "stemsPending", 100000 } });

juce::var refused (const char* method, const char* path)
{
    return object ({ { "method", method }, { "path", path }, { "times", -1 }, { "status", 401 },
                     { "json", object ({ { "error", "Please sign in." } }) } });
}

class SeparationEnds : public CloudJob, public ::testing::WithParamInterface<SeparationEnding> {};
} // namespace

TEST_P (SeparationEnds, LeavesNoSongSeparating)
{
    const auto& c = GetParam();
    if (c.endsAtADeadline)
        shortenDeadlines();
    if (! c.config.isVoid())
        service.configure (c.config);
    if (! c.rule.isVoid())
        service.addRule (c.rule);

    ASSERT_TRUE (processor->startCompose());

    if (c.midway != Midway::nothing)
    {
        ASSERT_TRUE (waitFor ([this] { return processor->separatingStems.load()
                                              && service.requestsTo ("GET", "/api/stems/").size() >= 1; }));
        switch (c.midway)
        {
            case Midway::signOut:
                processor->signOut();
                break;
            case Midway::compose:
                service.configure (object ({ { "stemsPending", 1 } }));
                ASSERT_TRUE (processor->startCompose());
                // The old song's separation is over, and it is no failure the new song should show.
                EXPECT_FALSE (processor->separatingStems.load());
                EXPECT_FALSE (processor->degradedStems.load());
                break;
            case Midway::shutdown:
                processor->backend->shutdown();
                break;
            case Midway::nothing:
                break;
        }
    }

    ASSERT_TRUE (waitFor ([this] { return ! processor->backend->isJobRunning(); }, 20000));

    EXPECT_EQ ((Step { processor->generationPhase.load(), processor->getStatusText() }), c.end);
    EXPECT_FALSE (processor->separatingStems.load());
    EXPECT_EQ (processor->degradedStems.load(), c.degraded);
    EXPECT_EQ (processor->stemsReady.load(), ! c.degraded);
    EXPECT_TRUE (processor->hasTrack.load());
    EXPECT_GT (fullMixLength(), 0);
}

INSTANTIATE_TEST_SUITE_P (Ways, SeparationEnds, ::testing::Values (
    SeparationEnding { "stemsRequestRefused", {}, refused ("POST", "/api/stems"), Midway::nothing, { 5, signInAgain }, true },
    SeparationEnding { "stemsPollRefused", {}, refused ("GET", "/api/stems/"), Midway::nothing, { 5, signInAgain }, true },
    SeparationEnding { "signedOutWhileSeparating", stemsHang, {}, Midway::signOut, { 5, signInAgain }, true },
    SeparationEnding { "stemsNeverDone", stemsHang, {}, Midway::nothing, { 4, "Generation complete." }, true, true },
    SeparationEnding { "composedAgain", stemsHang, {}, Midway::compose, { 4, "Generation complete." }, false },
    SeparationEnding { "shutDown", stemsHang, {}, Midway::shutdown, { 4, instrumentalReady }, true }),
    [] (const auto& tested) { return std::string (tested.param.name); });

TEST_F (CloudJob, ASignOutWhileNotesArePolledForStopsThePollerAndSaysSo)
{
    service.configure (object ({ { "notes", "none" } }));
    runCompose();
    ASSERT_TRUE (processor->stemsReady.load());

    // The poller is asking for the notes.
    const auto asked = service.requestsTo ("GET", "/api/stems/").size();
    ASSERT_TRUE (waitFor ([&] { return service.requestsTo ("GET", "/api/stems/").size() > asked; }));

    processor->signOut();
    waitForPoller();

    EXPECT_EQ (processor->generationPhase.load(), 5);
    EXPECT_EQ (processor->getStatusText(), signInAgain);

    // One refused request ended it.
    int withoutToken = 0;
    for (const auto& poll : service.requestsTo ("GET", "/api/stems/"))
        withoutToken += poll.hasHeader ("Authorization") ? 0 : 1;
    EXPECT_EQ (withoutToken, 1);

    // The song itself is untouched and can be worked on again.
    EXPECT_TRUE (processor->stemsReady.load());
    EXPECT_TRUE (processor->hasTrack.load());
    EXPECT_FALSE (processor->separatingStems.load());
}

TEST_F (CloudJob, ARegenerateAfterARemixIsNotShownAsARemix)
{
    runCompose();
    service.configure (object ({ { "stemsPending", 0 } }));
    processor->startRemix ("darker");
    record ([] {});
    ASSERT_TRUE (processor->stemsReady.load());

    ASSERT_TRUE (processor->startRegenerate (1));
    EXPECT_FALSE (processor->remixing.load());
    record ([] {});
}
