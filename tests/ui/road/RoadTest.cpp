// The whole road a user takes, in the real application on a display of its own, playing through a
// JACK server of its own, against the stand-in service: an account created by typing, a blueprint
// clicked together on the Build page, COMPOSE, the Output page and a hosted instrument, the
// exports, a remix and a regenerated stem, the project saved, the application closed as a window
// manager closes it and started again, the project opened. Everything is
// checked from outside: the stand-in's record of requests, the files, the exit, the screen.
// Every step's picture is kept under test-artifacts/road/.
#include "TestSupport.h"
#include "ui/AppDriving.h"
#include "ui/Snapshots.h"
#include "ui/road/RoadExportSteps.h"
#include "ui/road/RoadOutputSteps.h"
#include "ui/road/RoadPlan.h"

#include <engine/AudioToMidi.h>
#include <engine/StemState.h>
#include <model/BuildSpec.h>
#include <ui/EditorLayout.h>
#include <ui/Palette.h>
#include <ui/build/BuildLayout.h>
#include <ui/output/OutputPageLayout.h>
#include <ui/output/PianoRollModel.h>
#include <ui/output/StemStripLayout.h>

#include <gtest/gtest.h>

namespace
{
using vesk::test::at;
using vesk::test::Capture;
using vesk::test::step;

// The window is 1280 x 800; the pages start under the top bar.
constexpr int editorWidth = 1280, editorHeight = 800;
const auto editor = zvl::editorLayout (editorWidth, editorHeight);
const auto page = editor.pages;
const juce::Point<int> quiet (400, 20); // the top bar's empty middle: a click there only closes call-outs

// The stand-in's song: two seconds, which the Output page stages play in a loop and record whole.
constexpr double songSeconds = 2.0;
constexpr int serviceRate = 44100;

// What the user picks on the Build page.
constexpr int keyStepsDown = 2; // from the new blueprint's F in the key menu: G
const int key = zvl::BuildSpec().root + keyStepsDown;
constexpr int scale = 4;
constexpr int tempo = 104;
constexpr int genre = 5;
const juce::String customGenre ("Baile Funk");
constexpr int drumPart = zvl::snare, drumSound = 3;
constexpr int family = zvl::guitar, familySound = 2;
constexpr int moods[] { 1, 6 };
constexpr int sections[] { 0, 1, 2, 1 };
const juce::String lyrics ("neon rain on the avenue");
constexpr int vocalist = 2;
/** The stem stage 6 regenerates: one no other stage touches. */
constexpr int regeneratedStem = 5;
constexpr int remixPreset = 0;
const juce::String remixPrompt ("Make the melody darker");

// The checklist of a drum part or family, as the multi-picker lays it out: a header row with
// "All" and "Clear", then one row per option.
constexpr int checklistWidth = 270, checklistInset = 8, checklistHeader = 34, checklistPitch = 32;
// The call-out box puts its content this far inside its window (the framework's border).
constexpr int callOutBorder = 20;
juce::Point<int> checklistClear() { return { checklistWidth - checklistInset - 26, 6 + 14 }; }
juce::Point<int> checklistItem (int i) { return { checklistWidth / 2, checklistHeader + 4 + checklistPitch * i + 16 }; }

// JUCE's own file dialog (there is no platform one under Xvfb): its file-name box, from the
// dialog window's top-left corner at its standard 600 x 500.
const juce::Point<int> dialogFileBox (311, 438);

// A cap on waiting for the stand-in to log a request; a slowed application (under a sanitizer)
// can take over a minute to act on a click.
constexpr double requestWaitSeconds = 150.0;

/** The steps of the driver's script, built up stage by stage. */
struct Script
{
    juce::Array<juce::var> steps;

    void add (juce::var s) { steps.add (std::move (s)); }
    void click (juce::Point<int> p, double settle = 0.3) { add (step ({ { "do", "click" }, { "at", at (p) }, { "settle", settle } })); }
    void type (const juce::String& text) { add (step ({ { "do", "type" }, { "text", text } })); }
    void key (const juce::String& k, double settle = 0.3) { add (step ({ { "do", "key" }, { "key", k }, { "settle", settle } })); }
    void shot (const juce::String& name) { add (step ({ { "do", "shot" }, { "name", name } })); }
    /** A shot kept once the screen has stopped changing: for pictures compared pixel by pixel. */
    void steadyShot (const juce::String& name) { add (step ({ { "do", "shot" }, { "name", name }, { "steady", true } })); }
    /** A click in the call-out box that opened last (an untitled window), `p` from its content's
        top-left corner: the box puts its content a border inside its window. */
    void clickPopup (juce::Point<int> p)
    {
        add (step ({ { "do", "click" }, { "window", "^$" }, { "at", at (p + juce::Point<int> (callOutBorder, callOutBorder)) } }));
    }
    /** A click in the window titled `title`, `p` from its top-left corner. */
    void clickDialog (const juce::String& title, juce::Point<int> p)
    {
        add (step ({ { "do", "click" }, { "window", "^" + title + "$" }, { "at", at (p) } }));
    }
    void waitColour (juce::Point<int> p, juce::uint32 argb, int tolerance, const juce::String& name)
    {
        const juce::Colour c (argb);
        add (step ({ { "do", "waitcolour" }, { "at", at (p) }, { "colour", juce::Array<juce::var> { c.getRed(), c.getGreen(), c.getBlue() } },
                     { "tolerance", tolerance }, { "name", name } }));
    }
    /** A shot kept once `area` (screen coordinates from the editor's corner) differs from the
        earlier shot `from` in at least `pixels` pixels. */
    void waitChange (const juce::String& from, juce::Rectangle<int> area, int pixels, const juce::String& name)
    {
        add (step ({ { "do", "waitchange" }, { "from", from }, { "at", at (area.getPosition()) }, { "size", sizeOf (area) }, { "pixels", pixels },
                     { "name", name } }));
    }
    /** A shot kept once `area` looks as it did in the earlier shot `from` (or as it is at the cap). */
    void waitSame (const juce::String& from, juce::Rectangle<int> area, const juce::String& name)
    {
        add (step ({ { "do", "waitsame" }, { "from", from }, { "at", at (area.getPosition()) }, { "size", sizeOf (area) }, { "name", name } }));
    }
    /** A shot kept once the pixel at `p` is more than `tolerance` away from `argb`. */
    void waitColourGone (juce::Point<int> p, juce::uint32 argb, int tolerance, const juce::String& name)
    {
        waitColour (p, argb, tolerance, name);
        steps.getReference (steps.size() - 1).getDynamicObject()->setProperty ("unlike", true);
    }
    static juce::var sizeOf (juce::Rectangle<int> r) { return juce::Array<juce::var> { r.getWidth(), r.getHeight() }; }
    void waitRequests (const juce::String& method, const juce::String& path, int count, const juce::String& name)
    {
        add (step ({ { "do", "requests" }, { "method", method }, { "path", path }, { "count", count }, { "timeout", requestWaitSeconds }, { "name", name } }));
    }
};

/** Where the Build form's controls are on the screen as the form scrolls. The mouse wheel moves it
    44 pixels a step (the framework's 14 x 16 x 50/256), never past either end. */
class BuildForm
{
public:
    BuildForm() { setGenres ({}); }

    /** The form's layout with the custom genres' pills and the add pill after the built-in genres. */
    void setGenres (const juce::StringArray& custom)
    {
        auto texts = zvl::build::standardFormTexts();
        texts.grooves.addArray (custom);
        texts.grooves.add (juce::String (juce::CharPointer_UTF8 ("\xef\xbc\x8b Genre")));
        layout = zvl::build::formLayout (editorWidth - formScrollBarRoom, texts);
    }

    const zvl::build::FormLayout& form() const { return layout; }

    /** A new form is shown from its top. */
    void rebuilt() { offset = 0; }

    /** Where `r` is on the screen as the form is scrolled now. */
    juce::Rectangle<int> onScreen (juce::Rectangle<int> r) const
    {
        return r + juce::Point<int> (0, page.getY() + strip.viewport.getY() - offset);
    }

    /** The screen point of `r`'s centre, the form scrolled first (as little as will do) when `r`
        is not in full view. */
    juce::Point<int> show (juce::Rectangle<int> r, Script& script)
    {
        const auto viewHeight = strip.viewport.getHeight();
        const auto maxOffset = juce::jmax (0, layout.height - viewHeight);
        const auto stepsFor = [] (int pixels) { return (pixels + wheelStep - 1) / wheelStep; };
        if (r.getY() < offset)
            wheel (script, 4, stepsFor (offset - juce::jmax (0, r.getY() - viewRoom)), maxOffset);
        else if (r.getBottom() > offset + viewHeight)
            wheel (script, 5, stepsFor (r.getBottom() + viewRoom - (offset + viewHeight)), maxOffset);
        return onScreen (r).getCentre();
    }

    /** Scrolls the form to its end, with a step to spare, so the place does not hang on every
        wheel step arriving. */
    void toEnd (Script& script)
    {
        const auto maxOffset = juce::jmax (0, layout.height - strip.viewport.getHeight());
        wheel (script, 5, maxOffset / wheelStep + 2, maxOffset);
    }

    /** How far the form is scrolled now. */
    int position() const { return offset; }

    /** Scrolls back to where the form was, from its top: down from the top when whole wheel steps
        reach it, else up from its end. */
    void returnTo (int target, Script& script)
    {
        const auto maxOffset = juce::jmax (0, layout.height - strip.viewport.getHeight());
        wheel (script, 4, offset / wheelStep + 2, maxOffset);
        if (target % wheelStep == 0)
        {
            wheel (script, 5, target / wheelStep, maxOffset);
            return;
        }
        toEnd (script);
        wheel (script, 4, (maxOffset - target) / wheelStep, maxOffset);
    }

private:
    static constexpr int formScrollBarRoom = 12, wheelStep = 44, viewRoom = 40;
    const zvl::build::StripLayout strip = zvl::build::stripLayout (editorWidth, page.getHeight());
    const juce::Point<int> wheelPoint { 640, 300 };
    zvl::build::FormLayout layout;
    int offset = 0;

    /** Wheel `steps` steps up (button 4) or down (button 5). */
    void wheel (Script& script, int button, int steps, int maxOffset)
    {
        script.add (step ({ { "do", "scroll" }, { "at", at (wheelPoint) }, { "button", button }, { "count", steps } }));
        offset = juce::jlimit (0, maxOffset, offset + (button == 5 ? steps : -steps) * wheelStep);
    }
};

juce::Point<int> onPage (juce::Point<int> p)
{
    return p + page.getPosition();
}

const auto buildStrip = zvl::build::stripLayout (editorWidth, page.getHeight());

/** Where COMPOSE shows its accent while the Build page is uncovered. */
juce::Point<int> composeStart()
{
    return onPage ({ buildStrip.compose.getX() + 12, buildStrip.compose.getCentreY() });
}

/** The Build form's visible part. */
juce::Rectangle<int> formArea()
{
    return { 0, page.getY() + buildStrip.viewport.getY(), buildStrip.viewport.getWidth(), buildStrip.viewport.getHeight() };
}

/** Stage 2: the blueprint, clicked and typed together on the Build page. Returns where the Mood
    card's pills are on the screen while its die is rolled and undone. */
juce::Rectangle<int> buildSteps (Script& s, BuildForm& form)
{
    const auto& l = form.form();
    s.click (quiet);
    s.waitColour (composeStart(), zvl::palette::accent, 80, "build-page");

    // Key from its menu, scale, and a tempo typed into the readout.
    s.click (form.show (l.keyBox, s), 0.8);
    for (int i = 0; i < keyStepsDown; ++i)
        s.key ("Down");
    s.key ("Return");
    s.click (form.show (l.scalePills[(size_t) scale], s));
    s.add (step ({ { "do", "doubleclick" }, { "at", at (form.show (l.bpmReadout, s)) } }));
    s.type (juce::String (tempo));
    s.key ("Return");

    // Only option `option` of a multi-picker, chosen in its checklist.
    const auto pickOnly = [&s] (juce::Point<int> picker, int option, const juce::String& shotName)
    {
        s.click (picker, 0.8);
        s.clickPopup (checklistClear());
        s.clickPopup (checklistItem (option));
        s.shot (shotName);
        s.click (quiet);
    };

    // A drum sound, then auditioned; an instrument family turned on and its sound picked.
    pickOnly (form.show (l.drumPickers[(size_t) drumPart], s), drumSound, "build-drum-checklist");
    s.click (form.show (l.auditionButtons[(size_t) drumPart], s));
    s.click (form.show (l.familyPills[(size_t) family], s));
    pickOnly (form.show (l.instPickers[(size_t) family], s), familySound, "build-family-checklist");

    // A genre instead of the first one, then a custom genre typed into the add panel.
    s.click (form.show (l.groovePills[(size_t) genre], s));
    s.click (form.show (l.groovePills[0], s));
    s.click (form.show (l.groovePills.back(), s), 0.8);
    s.type (customGenre);
    s.shot ("build-add-genre");
    s.key ("Return");
    form.setGenres ({ customGenre });
    s.click (quiet);
    s.shot ("build-genres");

    for (auto mood : moods)
        s.click (form.show (form.form().moodPills[(size_t) mood], s));
    s.shot ("build-moods");

    s.click (form.show (form.form().clearButton, s));
    for (auto section : sections)
        s.click (form.show (form.form().sectionButtons[(size_t) section], s));
    s.click (form.show (form.form().lyricsEditor, s));
    s.type (lyrics);
    s.click (form.show (form.form().vocalistPills[(size_t) vocalist], s));
    s.shot ("build-filled");

    // One die rolled and undone: the Mood card's pills change and come back.
    const auto die = form.show (form.form().dice[zvl::build::moodCard], s);
    const auto dieView = form.position();
    juce::Rectangle<int> moodPills;
    for (auto& r : form.form().moodPills)
        moodPills = moodPills.isEmpty() ? r : moodPills.getUnion (r);
    moodPills = form.onScreen (moodPills);
    s.steadyShot ("build-die-before");
    s.click (die, 0.8);
    s.waitChange ("build-die-before", moodPills, 201, "build-die-rolled");
    s.steadyShot ("build-die-rolled");
    // The undo builds the form anew, shown from its top: back to the Mood card to look.
    s.click (editor.undoButton.getCentre(), 0.8);
    form.rebuilt();
    form.returnTo (dieView, s);
    s.waitSame ("build-die-before", moodPills, "build-die-undone");
    return moodPills;
}

/** The form at its top and at its end, the mouse out of the way; it is left at its top. With
    `sameAs`, each shot is kept once the form looks as in that earlier pair of shots. */
void formShots (Script& s, BuildForm& form, const juce::String& name, const juce::String& sameAs = {})
{
    s.click (quiet);
    for (auto* end : { "-top", "-end" })
    {
        if (juce::String (end) == "-top")
            form.returnTo (0, s);
        else
            form.toEnd (s);
        if (sameAs.isEmpty())
            s.steadyShot (name + end);
        else
            s.waitSame (sameAs + end, formArea(), name + end);
    }
    form.returnTo (0, s);
}

/** What stage 2 left in a brief. */
void expectBriefOfTheClicks (const juce::var& brief)
{
    ASSERT_TRUE (brief.isObject());
    EXPECT_EQ (brief["key"].toString(), zvl::keyNames[key]);
    EXPECT_EQ (brief["scale"].toString(), zvl::scaleNames[scale]);
    EXPECT_EQ ((int) brief["bpm"], tempo);
    EXPECT_EQ (vesk::test::stringsOf (brief["grooves"]), (juce::StringArray { zvl::builtinGrooves[genre], customGenre }));
    EXPECT_EQ (brief["drums"][juce::Identifier (zvl::drumPartNames[drumPart])].toString(), zvl::drumLabel (drumPart, drumSound));

    juce::StringArray familySounds;
    for (auto& entry : *brief["instruments"].getArray())
        if (entry["family"].toString() == zvl::instFamilyNames[family])
            familySounds = vesk::test::stringsOf (entry["sounds"]);
    EXPECT_EQ (familySounds, juce::StringArray (zvl::instOptions (family)[familySound])) << "the family turned on, with its sound";

    // The moods clicked on join or leave the new blueprint's.
    auto moodOn = zvl::BuildSpec().mood;
    for (auto mood : moods)
        moodOn[(size_t) mood] = ! moodOn[(size_t) mood];
    juce::StringArray expectedMoods, expectedSections;
    for (int m = 0; m < zvl::numMoods; ++m)
        if (moodOn[(size_t) m])
            expectedMoods.add (zvl::moodNames[m]);
    for (auto section : sections)
        expectedSections.add (zvl::sectionNames[section]);
    EXPECT_EQ (vesk::test::stringsOf (brief["mood"]), expectedMoods);
    EXPECT_EQ (vesk::test::stringsOf (brief["arrangement"]), expectedSections);
    EXPECT_EQ (brief["lyrics"].toString(), lyrics);
    EXPECT_EQ (brief["voiceGender"].toString(), zvl::build::voiceGenderFor (vocalist));
}

/** The edited stem's notes as the application shows them: the stand-in's, snapped to the
    blueprint's key and scale. */
std::vector<zvl::pianoroll::Note> editedStemNotes()
{
    juce::MidiMessageSequence notes;
    for (const auto& n : vesk::road::OutputSong().editedStemNotes)
    {
        notes.addEvent (juce::MidiMessage::noteOn (1, n.note, n.velocity), n.start);
        notes.addEvent (juce::MidiMessage::noteOff (1, n.note), n.end);
    }
    zvl::AudioToMidi::snapToScale (notes, key, scale);
    return zvl::pianoroll::notesFromSequence (notes);
}

/** The bodies of the requests the stand-in received with this method and path, in order. */
juce::Array<juce::var> bodiesOf (const juce::var& records, const juce::String& method, const juce::String& path)
{
    juce::Array<juce::var> bodies;
    if (auto* list = records.getArray())
        for (auto& record : *list)
            if (record["method"].toString() == method && record["path"].toString() == path)
                bodies.add (juce::JSON::parse (record["body"].toString()));
    return bodies;
}

int pixelsThatDiffer (const Capture& capture, const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int differ = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            differ += vesk::test::colourDistance (capture.at (a, x, y), capture.at (b, x, y).getARGB()) > 30 ? 1 : 0;
    return differ;
}
} // namespace

TEST (Road, AUserDoesTheWholeJobInTheRealWindow)
{
    ASSERT_TRUE (vesk::test::appBinary().existsAsFile());
    const auto dropTarget = vesk::road::dropTargetProgram();
    ASSERT_TRUE (dropTarget.existsAsFile());
    const vesk::road::ExportFiles exports (vesk::test::freshDir ("road-exports"));
    const auto home = vesk::test::freshDir ("road-home");
    const juce::String email ("road@studio.example"), password ("long road 17");
    const auto projectName = juce::String ("road-song.vesk");

    const auto& strip = buildStrip;
    const auto output = zvl::outputpage::layoutPage ({ 0, 0, page.getWidth(), page.getHeight() }, zvl::numStems);
    const auto remix = zvl::outputpage::layoutRemix (output.stemCard, 9);
    const auto stripControls = zvl::layoutStemStrip (output.strips[0].getWidth(), output.strips[0].getHeight());
    const auto inStrip = [&] (int stem, juce::Rectangle<int> r) { return onPage (r.getCentre() + output.strips[(size_t) stem].getPosition()); };
    // The Remix button shows in its accent once the stems are in and no job runs.
    const auto remixButton = onPage ({ remix.button.getX() + 8, remix.button.getCentreY() });
    const auto compose = onPage (strip.compose.getCentre());

    Script s;
    BuildForm form;
    const auto moodPills = buildSteps (s, form);

    // Stage 3: COMPOSE, the overlay, the Output page.
    // The pointer rests on COMPOSE first: under load a press can reach the page before the move does.
    s.add (step ({ { "do", "hover" }, { "at", at (compose) } }));
    s.click (compose, 0.1);
    s.waitColourGone (composeStart(), zvl::palette::accent, 200, "compose-overlay");
    s.waitRequests ("POST", "/api/compose", 1, "requests-composed");
    s.waitColour (remixButton, zvl::palette::accent, 80, "output-page");

    // Stages 3 and 4: the Output page played, shaped and edited; an instrument hosted and heard.
    vesk::road::OutputSong song;
    song.bpm = tempo;
    song.seconds = songSeconds;
    song.editedStemNotes = editedStemNotes();
    s.steps.addArray (vesk::road::outputPageSteps (song));

    // Stage 5: the exports through the dialogs, and the mix dragged out.
    s.steps.addArray (vesk::road::exportSteps (exports, dropTarget));

    // Stage 6: a remix with a preset, then one stem regenerated.
    s.click (onPage (remix.chips[(size_t) remixPreset].getCentre()));
    s.waitRequests ("POST", "/api/remix", 1, "requests-remix");
    s.waitRequests ("POST", "/api/stems", 2, "requests-remix-stems");
    s.waitColour (remixButton, zvl::palette::accent, 80, "remixed");
    s.click (inStrip (regeneratedStem, stripControls.regen));
    s.waitRequests ("POST", "/api/compose", 2, "requests-regenerate");
    s.waitColour (remixButton, zvl::palette::accent, 80, "regenerated");
    // The regenerate says it worked, in the notice under the top bar, which goes by itself.
    // Looked at above its text, which is drawn in the page's colour.
    const auto pill = zvl::noticePillBounds (editorWidth, 0.0f);
    const juce::Point<int> notice (pill.getCentreX(), pill.getY() + 3);
    s.waitColour (notice, zvl::palette::accent, 40, "regenerated-notice");

    // The project saved through the save dialog, typed; the form's top and end as they were,
    // pictured once the notice has gone.
    s.click (editor.buildTab.getCentre(), 0.8);
    s.waitColourGone (notice, zvl::palette::accent, 40, "notice-gone");
    formShots (s, form, "blueprint-saved");
    s.click (editor.fileButton.getCentre(), 0.8);
    s.key ("Up");
    s.key ("Return");
    s.clickDialog ("Save VESK project", dialogFileBox);
    s.key ("ctrl+a");
    s.type (projectName);
    s.shot ("save-dialog");
    s.key ("Return");
    s.add (step ({ { "do", "waitfile" }, { "path", home.getChildFile (projectName).getFullPathName() } }));

    // Closed as a window manager closes it, started again with the same home: still signed in.
    s.add (step ({ { "do", "quit" }, { "name", "quit" } }));
    s.add (step ({ { "do", "relaunch" }, { "name", "relaunched" } }));

    // A new project first, so that opening the saved one has something to change.
    s.click (quiet);
    s.click (editor.fileButton.getCentre(), 0.8);
    s.key ("Down");
    s.key ("Return");
    s.shot ("new-project-question");
    s.key ("Return");
    s.shot ("new-project");
    s.click (editor.fileButton.getCentre(), 0.8);
    s.key ("Down");
    s.key ("Down");
    s.key ("Return");
    s.clickDialog ("Open VESK project", dialogFileBox);
    s.key ("ctrl+a");
    s.type (projectName);
    s.shot ("open-dialog");
    s.key ("Return", 0.8);
    form.rebuilt();
    formShots (s, form, "blueprint-opened", "blueprint-saved");

    // The opened blueprint composed again: its brief must be the first one's.
    s.add (step ({ { "do", "hover" }, { "at", at (compose) } }));
    s.click (compose);
    s.waitRequests ("POST", "/api/compose", 3, "requests-reopened");
    s.waitColour (remixButton, zvl::palette::accent, 80, "output-page-reopened");
    s.add (step ({ { "do", "quit" }, { "name", "quit-again" } }));

    Capture capture;
    const juce::String config ("{\"seconds\": " + juce::String (songSeconds) + ", \"stemSeconds\": " + juce::String (songSeconds)
                               + ", \"sampleRate\": " + juce::String (serviceRate) + "}");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto drove = vesk::test::driveAppWith (capture, home, { "--jack", "--loop-report", "--sign-up", email + ":" + password, "--standin-config", config },
                                                 juce::var (s.steps), "road/", 560000);
    std::cout << "[ road ] " << juce::roundToInt ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0) << " s" << std::endl;
    capture.dir.getChildFile ("steps.log").copyFileTo (juce::File (VESK_BINARY_DIR).getChildFile ("test-artifacts/road/steps.log"));
    ASSERT_TRUE (drove) << "the driver stopped early; see test-artifacts/road/";

    // Stage 1: the account was created by typing, and no sign-in was needed after the restart.
    const auto records = juce::JSON::parse (capture.dir.getChildFile ("requests-reopened.json"));
    ASSERT_TRUE (records.isArray());
    const auto registered = bodiesOf (records, "POST", "/api/auth/register");
    ASSERT_EQ (registered.size(), 1);
    EXPECT_EQ (registered[0]["email"].toString(), email);
    EXPECT_EQ (registered[0]["password"].toString(), password);
    EXPECT_TRUE (bodiesOf (records, "POST", "/api/auth/login").isEmpty()) << "still signed in after the restart";

    // Stage 2: the brief is what was clicked.
    const auto composed = bodiesOf (records, "POST", "/api/compose");
    ASSERT_EQ (composed.size(), 3);
    expectBriefOfTheClicks (composed[0]);

    // Stage 6: the preset's remix, the one stem regenerated, the reopened blueprint.
    const auto remixes = bodiesOf (records, "POST", "/api/remix");
    ASSERT_EQ (remixes.size(), 1);
    EXPECT_EQ (remixes[0]["prompt"].toString(), remixPrompt);
    EXPECT_EQ (composed[1]["regenerateStem"].toString(), juce::String (zvl::stemNames[(size_t) regeneratedStem]));
    EXPECT_EQ (juce::JSON::toString (composed[2]), juce::JSON::toString (composed[0])) << "the reopened project's brief";

    // Stages 3 to 5, checked by their own rules.
    vesk::road::expectOutputPage (capture, song);
    vesk::road::expectMessageThreadKeptUp (capture);
    vesk::road::expectExports (capture, exports, vesk::road::addedNote, tempo, songSeconds, songSeconds);

    // The form of the opened project looks as it did when it was saved.
    for (auto* end : { "-top", "-end" })
    {
        const auto saved = capture.image (juce::String ("blueprint-saved") + end), opened = capture.image (juce::String ("blueprint-opened") + end);
        ASSERT_TRUE (saved.isValid() && opened.isValid());
        EXPECT_EQ (pixelsThatDiffer (capture, saved, opened, formArea()), 0) << "the form's" << end;
    }

    // The overlay covered the page while the song was composed: COMPOSE lost its accent under it.
    const auto buildPage = capture.image ("build-page"), overlay = capture.image ("compose-overlay");
    ASSERT_TRUE (buildPage.isValid() && overlay.isValid());
    const auto composeAt = composeStart();
    EXPECT_LE (vesk::test::colourDistance (capture.at (buildPage, composeAt.x, composeAt.y), zvl::palette::accent), 80);
    EXPECT_GT (vesk::test::colourDistance (capture.at (overlay, composeAt.x, composeAt.y), zvl::palette::accent), 200)
        << "the overlay";

    for (auto* quit : { "quit", "quit-again" })
    {
        const auto result = juce::JSON::parse (capture.dir.getChildFile (juce::String (quit) + ".json"));
        std::cout << "[ road ] " << quit << ": exit " << (int) result["exitCode"] << " after " << (double) result["seconds"] << " s" << std::endl;
        EXPECT_EQ ((int) result["exitCode"], 0) << quit << ": a clean exit, no crash";
        // The close is handled on the message thread, which does all of the quit's waiting.
        EXPECT_LT ((double) result["seconds"] * 1000.0, vesk::test::freezeMs) << quit << ": the process ended within the freeze bound of the close";
    }

    // The die changed the Mood card's pills and the undo brought them back.
    const auto before = capture.image ("build-die-before"), rolled = capture.image ("build-die-rolled"),
               undone = capture.image ("build-die-undone");
    ASSERT_TRUE (before.isValid() && rolled.isValid() && undone.isValid());
    EXPECT_GT (pixelsThatDiffer (capture, before, rolled, moodPills), 200) << "the die changed the moods";
    EXPECT_EQ (pixelsThatDiffer (capture, before, undone, moodPills), 0) << "the undo brought them back";
}
