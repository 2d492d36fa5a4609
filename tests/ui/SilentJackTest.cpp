// The real application started with a JACK client library that does not answer (a stand-in,
// tests/fixtures/silentjack, first on its library path): the window shows, says so and plays
// through ALSA, and SIGTERM ends the process, even when the library holds the message thread.
// Each run has a display and a home of its own (tests/ui/jack_silent.py).
#include "AppDriving.h"
#include "TestSupport.h"

#include <app/DeviceWatch.h>
#include <app/JackProbe.h>
#include <app/StandaloneSettings.h>
#include <ui/EditorLayout.h>
#include <ui/Fonts.h>

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <csignal>

namespace
{
constexpr int editorWidth = 1280;
/** How far the pill's measured row may differ from the banner's width: the rounded corners and
    the edge pixels that are only partly covered. */
constexpr int pillSlack = 4;

struct SilentJackCase
{
    const char* name;      ///< of the case, and of its picture
    const char* libraries; ///< the stand-in's folder, or nullptr for the system's own library with no server
    const char* mode;
    bool window;         ///< the window is expected (the run waits for it)
    bool banner;         ///< a JACK banner shows on it
    bool waiting;        ///< that banner is the one of a server VESK waits for, not of JACK left out
    int exitCode;        ///< what SIGTERM ends the process with (a negative number: that signal)
    const char* held;    ///< the programs the library holds, one a line
};

/** The banner a case looks for: JACK left out, or a server chosen and waited for. */
juce::String noticeOf (const SilentJackCase& c)
{
    return c.waiting ? zvl::devicewatch::stoppedNotice (zvl::jackTypeName, {}) : zvl::jackLeftOutNotice();
}

/** Runs one case; `errors` gets what the application wrote to its standard error. */
/** What the JACK library prints, by default, when it finds no server. */
const char* const libraryLines[] = { "Cannot connect to server", "jack server is not running", "JackShmReadWritePtr" };

juce::var runSilentJack (const SilentJackCase& c, const juce::File& home, juce::String& output, juce::String& errors)
{
    const auto pill = zvl::noticePillBounds (editorWidth, zvl::uiFont (12.5f, true).getStringWidthFloat (noticeOf (c)));
    const auto result = vesk::test::freshDir ("silent-jack").getChildFile ("result.json");
    juce::StringArray command { "xvfb-run", "-a", "-s", "-screen 0 1400x900x24", "/usr/bin/python3",
                                vesk::test::sourceDir().getChildFile ("tests/ui/jack_silent.py").getFullPathName(),
                                "--app", vesk::test::appBinary().getFullPathName(), "--home", home.getFullPathName(),
                                "--out", result.getFullPathName(), "--mode", c.mode,
                                "--pill", juce::String (pill.getX()), juce::String (pill.getY()),
                                juce::String (pill.getWidth()), juce::String (pill.getHeight()) };
    if (c.libraries != nullptr)
        command.addArray ({ "--libdir", c.libraries });
    if (c.window)
        command.add ("--window");
    // Only a hang comes near this: every wait inside has its own cap.
    if (vesk::test::runCommand (command, &output, 280000) != 0)
        ADD_FAILURE() << "the run: " << output;

    errors = result.getSiblingFile ("application.stderr").loadFileAsString();
    const auto banner = result.getSiblingFile ("banner.png");
    if (banner.existsAsFile())
    {
        const auto kept = juce::File (VESK_BINARY_DIR).getChildFile ("test-artifacts").getChildFile (juce::String ("silent-jack-") + c.name + ".png");
        kept.getParentDirectory().createDirectory();
        banner.copyFileTo (kept);
    }
    return juce::JSON::parse (result);
}
} // namespace

TEST (SilentJack, TheWindowShowsAndSigtermEndsTheApplicationWhateverTheLibraryDoes)
{
    ASSERT_TRUE (vesk::test::appBinary().existsAsFile());
    ASSERT_TRUE (vesk::test::appBinary().getSiblingFile (zvl::jackProbeName).existsAsFile());

    const SilentJackCase cases[] = {
        // The probe is held and killed; the application never calls the library and quits cleanly.
        { "hang", VESK_SILENT_JACK_DIR, "hang", true, true, false, 0, "vesk-jack-probe" },
        // No server: the library says so at once. JACK stays the choice, and the banner says
        // what is waited for: a server that is not running yet.
        { "none", VESK_SILENT_JACK_DIR, "none", true, true, true, 0, "" },
        // The probe hears an answer, then the library holds the application's message thread
        // before any window: the quit it cannot take ends the process all the same.
        { "hang-in-VESK", VESK_SILENT_JACK_DIR, "hang-in:VESK", false, false, false, -SIGTERM, "VESK" },
        // A library without jack_client_close, whose jack_client_open never returns: nobody can
        // ask it whether its server answers, so nobody calls it, and the banner says JACK is out.
        { "without-close", VESK_SILENT_JACK_WITHOUT_CLOSE_DIR, "hang", true, true, false, 0, "" },
        // The system's own library with no server: the banner of the server waited for, and none
        // of the library's lines about the missing server in the terminal.
        { "no-server", nullptr, "none", true, true, true, 0, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String output;
        const auto home = vesk::test::freshDir (juce::String ("silent-jack-home-") + c.name);
        const auto settingsFile = home.getChildFile (".config/VESK.settings");
        {
            // The user chose JACK at an earlier start.
            juce::PropertiesFile::Options options;
            juce::PropertiesFile settings (settingsFile, options);
            const auto device = juce::parseXML ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"\"/>");
            settings.setValue ("audioSetup", device.get());
            ASSERT_TRUE (settings.save());
        }
        juce::String errors;
        const auto result = runSilentJack (c, home, output, errors);
        ASSERT_TRUE (result.isObject()) << output;
        // Whatever the library does, the terminal holds none of its lines about a server that is
        // not there: the banner says what matters.
        for (auto* line : libraryLines)
            EXPECT_FALSE (errors.contains (line)) << errors;

        EXPECT_EQ (result["exitCode"], juce::var (c.exitCode)) << output;
        juce::StringArray held;
        if (auto* names = result["held"].getArray())
            for (auto& name : *names)
                held.add (name.toString());
        EXPECT_EQ (held.joinIntoString ("\n"), juce::String (c.held));

        if (c.window)
        {
            const auto pillWidth = zvl::noticePillBounds (editorWidth, zvl::uiFont (12.5f, true).getStringWidthFloat (noticeOf (c))).getWidth();
            const int run = result["pillRun"];
            if (c.banner)
                EXPECT_NEAR (run, pillWidth, pillSlack) << "the banner's pill, as wide as its text";
            else
                EXPECT_LT (run, pillWidth / 4) << "a banner showed with no reason for one";
            EXPECT_EQ ((int) result["pillOutside"], 0);
            // A clean quit saved the state, as a quit by SIGTERM always did, and kept the choice of
            // JACK for a start where the server answers.
            const auto saved = zvl::readStandaloneSettings (settingsFile);
            EXPECT_TRUE (saved.values["filterState"].isNotEmpty());
            ASSERT_EQ (saved.xmlValues.count ("audioSetup"), 1u);
            ASSERT_NE (saved.xmlValues.at ("audioSetup"), nullptr);
            EXPECT_EQ (saved.xmlValues.at ("audioSetup")->getStringAttribute ("deviceType"), "JACK");
        }
        std::printf ("%s: window after %s s, ended %.2f s after SIGTERM (exit %d)\n", c.name,
                     result["windowSeconds"].isVoid() ? "-" : juce::String ((double) result["windowSeconds"], 2).toRawUTF8(),
                     (double) result["quitSeconds"], (int) result["exitCode"]);
    }
}
