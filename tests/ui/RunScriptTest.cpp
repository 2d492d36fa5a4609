// The README's first command, scripts/run.sh, as a newcomer meets it: on a clean home and the build
// already made, it starts the stand-in service with an account ready and says which, the
// application signs in with that account and composes against it with no other step, and the
// stand-in goes when the application ends. The pictures are kept under the build tree
// (test-artifacts/run-script-*.png).
#include "AppDriving.h"
#include "Snapshots.h"
#include "TestSupport.h"

#include <ui/Palette.h>
#include <ui/build/BuildLayout.h>
#include <ui/output/OutputPageLayout.h>

#include <gtest/gtest.h>

#include <iostream>

#include <sys/stat.h>

namespace
{
using vesk::test::at;
using vesk::test::Capture;
using vesk::test::rgb;
using vesk::test::step;

/** The requests the stand-in recorded to `method` and a path starting with `path`. */
juce::Array<juce::var> recorded (const juce::var& records, const char* method, const char* path)
{
    juce::Array<juce::var> found;
    if (auto* all = records.getArray())
        for (auto& record : *all)
            if (record["method"] == method && record["path"].toString().startsWith (path))
                found.add (record);
    return found;
}

/** Starts the application through scripts/run.sh on `home` (a fresh one when not given) and
    drives it with `script` once the driver has signed in with the account the script printed. */
bool driveRunScript (Capture& capture, const juce::var& script, const juce::File& home = vesk::test::freshDir ("app-home"))
{
    const auto runScript = vesk::test::sourceDir().getChildFile ("scripts/run.sh");
    if (! runScript.existsAsFile())
        return false;
    return vesk::test::driveAppWith (capture, home, { "--run-script", runScript.getFullPathName() }, script, "run-script-", 280000);
}

/** The permission bits of `file`, or -1 when it cannot be looked at. */
int modeOf (const juce::File& file)
{
    struct stat status {};
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 ? (int) (status.st_mode & 07777) : -1;
}
} // namespace

TEST (RunScript, StartsTheStandInWithAnAccountTheApplicationComposesWithAndEndsItWithTheApplication)
{
    // The Output page starts under the 72 high top bar; its Remix button shows once the stems have
    // been separated, and the Drums strip's accent bar at full strength once its stem has arrived.
    static constexpr int barHeight = 72;
    const auto strip = zvl::build::stripLayout (1280, 800 - barHeight);
    const auto output = zvl::outputpage::layoutPage ({ 0, 0, 1280, 800 - barHeight }, 6);
    const auto remix = zvl::outputpage::layoutRemix (output.stemCard, 9);
    const auto onPage = [] (juce::Point<int> p) { return p + juce::Point<int> (0, barHeight); };
    const juce::Point<int> remixButton (remix.button.getX() + 8, remix.button.getCentreY());
    const juce::Point<int> drumsBar (output.strips[0].getX() + 2, output.strips[0].getCentreY());
    const juce::Array<juce::var> stemGreen { 0x12, 0xB7, 0x7E };

    juce::Array<juce::var> script {
        step ({ { "do", "click" }, { "at", at (onPage (strip.compose.getCentre())) } }),
        step ({ { "do", "waitcolour" }, { "at", at (onPage (drumsBar)) }, { "colour", stemGreen }, { "tolerance", 60 },
                { "name", "output-composed" } }),
        step ({ { "do", "waitcolour" }, { "at", at (onPage (remixButton)) }, { "colour", rgb (zvl::palette::accent) },
                { "tolerance", 80 }, { "name", "output-composed" } }),
        step ({ { "do", "requests" }, { "path", "/api/stems" }, { "method", "GET" }, { "name", "requests" } }),
        step ({ { "do", "quit" }, { "name", "quit" } }),
        step ({ { "do", "servicegone" }, { "name", "service-after" } }),
    };

    Capture capture;
    ASSERT_TRUE (driveRunScript (capture, script));

    // The account the script printed is the stand-in's own, and it was the one signed in with.
    const auto started = juce::JSON::parse (capture.dir.getChildFile ("run-script.json"));
    const auto account = started["account"].toString();
    const auto email = account.upToFirstOccurrenceOf (":", false, false);
    const auto password = account.fromFirstOccurrenceOf (":", false, false);
    EXPECT_EQ (email, "me@example.com");
    EXPECT_TRUE (password.isNotEmpty());
    const auto printed = capture.dir.getChildFile ("run-script.out").loadFileAsString();
    EXPECT_TRUE (printed.contains ("http://127.0.0.1:" + started["port"].toString())) << printed;
    std::cout << "[ run.sh ] account printed after " << (double) started["accountSeconds"] << " s, window after "
              << (double) started["windowSeconds"] << " s" << std::endl;

    const auto records = juce::JSON::parse (capture.dir.getChildFile ("requests.json"));
    const auto signIns = recorded (records, "POST", "/api/auth/login");
    ASSERT_EQ (signIns.size(), 1) << "one sign-in reached the stand-in";
    const auto signIn = juce::JSON::parse (signIns[0]["body"].toString());
    EXPECT_EQ (signIn["email"].toString(), email);
    EXPECT_EQ (signIn["password"].toString(), password);
    const auto composes = recorded (records, "POST", "/api/compose");
    ASSERT_EQ (composes.size(), 1) << "COMPOSE reached the stand-in";
    EXPECT_TRUE (composes[0]["headers"]["authorization"].toString().startsWith ("Bearer tok-")) << "as the account signed in";
    EXPECT_FALSE (recorded (records, "GET", "/api/stems").isEmpty()) << "the stems were separated";

    auto composed = capture.image ("output-composed");
    ASSERT_TRUE (composed.isValid());
    const auto bar = onPage (drumsBar), button = onPage (remixButton);
    EXPECT_LE (vesk::test::colourDistance (capture.at (composed, bar.x, bar.y), 0xff12b77e), 60) << "the Drums stem arrived";
    EXPECT_LE (vesk::test::colourDistance (capture.at (composed, button.x, button.y), zvl::palette::accent), 80) << "Remix button";

    // Closing the window ended the application and then the script, and the stand-in with them.
    const auto quit = juce::JSON::parse (capture.dir.getChildFile ("quit.json"));
    EXPECT_EQ ((int) quit["exitCode"], 0);
    const auto after = juce::JSON::parse (capture.dir.getChildFile ("service-after.json"));
    ASSERT_TRUE (after.isObject());
    EXPECT_EQ ((int) after["pid"], (int) started["standin"]) << "the stand-in was the script's own";
    EXPECT_GT ((int) after["pid"], 0);
    EXPECT_FALSE ((bool) after["running"]) << "the stand-in still runs";
    EXPECT_FALSE ((bool) after["answers"]) << "something still answers on the stand-in's port";
}

TEST (RunScript, AnInterruptedRunEndsTheApplicationAndThenTheStandIn)
{
    // Ctrl-C in the terminal reaches the script: the application it started quits as closing its
    // window does, and the stand-in goes with it.
    juce::Array<juce::var> script {
        step ({ { "do", "interrupt" }, { "name", "interrupted" } }),
        step ({ { "do", "servicegone" }, { "name", "service-after-interrupt" } }),
    };

    Capture capture;
    ASSERT_TRUE (driveRunScript (capture, script));

    const auto interrupted = juce::JSON::parse (capture.dir.getChildFile ("interrupted.json"));
    ASSERT_TRUE (interrupted.isObject());
    EXPECT_GT ((int) interrupted["app"], 0) << "the script had started the application";
    EXPECT_FALSE ((bool) interrupted["appRunning"]) << "the application outlived the script";
    EXPECT_EQ ((int) interrupted["exitCode"], 0) << "the application quit as closing its window does";
    const auto after = juce::JSON::parse (capture.dir.getChildFile ("service-after-interrupt.json"));
    ASSERT_TRUE (after.isObject());
    EXPECT_GT ((int) after["pid"], 0);
    EXPECT_FALSE ((bool) after["running"]) << "the stand-in still runs";
    EXPECT_FALSE ((bool) after["answers"]) << "something still answers on the stand-in's port";
}

TEST (RunScript, ASecondRunOpensSignedInWithTheAccountItPrintedBefore)
{
    // Each run starts a stand-in of its own. The account it keeps in the user's data folder, with
    // the sessions it issued, is what lets the second run take the session VESK saved in the first:
    // the window opens signed in with nothing typed, and COMPOSE goes through as that account.
    static constexpr int barHeight = 72;
    const auto strip = zvl::build::stripLayout (1280, 800 - barHeight);
    const auto output = zvl::outputpage::layoutPage ({ 0, 0, 1280, 800 - barHeight }, 6);
    const auto onPage = [] (juce::Point<int> p) { return p + juce::Point<int> (0, barHeight); };
    const juce::Point<int> drumsBar (output.strips[0].getX() + 2, output.strips[0].getCentreY());
    const juce::Array<juce::var> stemGreen { 0x12, 0xB7, 0x7E };
    const juce::Point<int> quietSpot { 400, 20 };

    juce::Array<juce::var> script {
        step ({ { "do", "quit" }, { "name", "first-quit" } }),
        step ({ { "do", "relaunch" }, { "name", "second-run" } }),
        // The splash fades in over the signed-in window and a click ends it: one on a quiet spot
        // of the top bar, so that COMPOSE is not the click it takes.
        step ({ { "do", "click" }, { "at", at (quietSpot) } }),
        step ({ { "do", "click" }, { "at", at (onPage (strip.compose.getCentre())) } }),
        step ({ { "do", "waitcolour" }, { "at", at (onPage (drumsBar)) }, { "colour", stemGreen }, { "tolerance", 60 },
                { "name", "second-composed" } }),
        step ({ { "do", "requests" }, { "path", "/api/stems" }, { "method", "GET" }, { "name", "second-requests" } }),
        step ({ { "do", "quit" }, { "name", "second-quit" } }),
        step ({ { "do", "servicegone" }, { "name", "second-service-after" } }),
    };

    const auto home = vesk::test::freshDir ("app-home");
    Capture capture;
    ASSERT_TRUE (driveRunScript (capture, script, home));

    // Both runs printed the same account, and the second one's stand-in was a new process.
    const auto first = juce::JSON::parse (capture.dir.getChildFile ("run-script.json"));
    const auto second = juce::JSON::parse (capture.dir.getChildFile ("second-run.json"));
    ASSERT_TRUE (second.isObject());
    EXPECT_TRUE (first["account"].toString().startsWith ("me@example.com:")) << first["account"].toString();
    EXPECT_EQ (second["account"].toString(), first["account"].toString()) << "the password printed the first time stays";
    EXPECT_NE ((int) second["standin"], (int) first["standin"]);
    EXPECT_EQ ((int) juce::JSON::parse (capture.dir.getChildFile ("first-quit.json"))["exitCode"], 0);

    // Nobody signed in the second time: the saved session was refreshed and composed with.
    const auto records = juce::JSON::parse (capture.dir.getChildFile ("second-requests.json"));
    EXPECT_TRUE (recorded (records, "POST", "/api/auth/login").isEmpty()) << "the second run was signed in by hand";
    EXPECT_FALSE (recorded (records, "GET", "/api/auth/me").isEmpty()) << "the saved session was looked at";
    const auto composes = recorded (records, "POST", "/api/compose");
    ASSERT_EQ (composes.size(), 1) << "COMPOSE reached the second stand-in";
    const auto bearer = composes[0]["headers"]["authorization"].toString();
    EXPECT_FALSE (recorded (records, "GET", "/api/stems").isEmpty()) << "the stems were separated";

    // The account is kept in the user's own data folder, for the user's eyes only, and the session
    // composed with is one it keeps.
    const auto folder = home.getChildFile (".local/share/VESK");
    const auto kept = folder.getChildFile ("standin-account.json");
    ASSERT_TRUE (kept.existsAsFile());
    EXPECT_EQ (modeOf (kept), 0600);
    EXPECT_EQ (modeOf (folder), 0700);
    const auto account = juce::JSON::parse (kept);
    const auto password = first["account"].toString().fromFirstOccurrenceOf (":", false, false);
    EXPECT_EQ (account["users"]["me@example.com"].toString(), password);
    ASSERT_TRUE (bearer.startsWith ("Bearer ")) << bearer;
    EXPECT_EQ (account["sessions"][juce::Identifier (bearer.fromFirstOccurrenceOf ("Bearer ", false, false))].toString(),
               "me@example.com")
        << "the session composed with is not among those kept";

    auto composed = capture.image ("second-composed");
    ASSERT_TRUE (composed.isValid());
    const auto bar = onPage (drumsBar);
    EXPECT_LE (vesk::test::colourDistance (capture.at (composed, bar.x, bar.y), 0xff12b77e), 60) << "the Drums stem arrived";

    const auto after = juce::JSON::parse (capture.dir.getChildFile ("second-service-after.json"));
    ASSERT_TRUE (after.isObject());
    EXPECT_EQ ((int) after["pid"], (int) second["standin"]);
    EXPECT_FALSE ((bool) after["running"]) << "the second stand-in still runs";
}
