// The Build page and its form as components, without a window unless a test needs the keyboard
// focus or a call-out box: every control writes its field, the form follows a replaced
// blueprint, and pop-ups of a replaced form stay harmless.
#include "BuildPageTestAccess.h"
#include "TestSupport.h"
#include "ui/EditorTestAccess.h"

#include <model/CustomStores.h>
#include <model/DrumLibrary.h>
#include <ui/Palette.h>
#include <ui/ProjectFile.h>

#include <gtest/gtest.h>

using A = EditorTestAccess;
using P = zvl::BuildPageTestAccess;
using Content = zvl::BuildPage::Content;
using vesk::test::pillIsOn;

namespace
{
// Runs the message loop for ms milliseconds, so posted messages such as call-out closes and timer
// callbacks get delivered.
void pump (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Each test gets a fresh processor and page; the custom stores are reset before the page is built,
// so earlier tests' additions cannot show up in its options.
struct PageFixture : ::testing::Test
{
    ZarvelAudioProcessor processor;
    std::unique_ptr<zvl::BuildPage> page;
    int changes = 0;

    void SetUp() override
    {
        zvl::resetCustomStoresForTesting();
        page = std::make_unique<zvl::BuildPage> (processor);
        page->setSize (1280, 728);
    }

    void TearDown() override
    {
        // The page goes first, and the pump then lets any call-outs it closed finish closing
        // before the next test.
        page.reset();
        pump(); // call-outs closed by the page finish closing
    }

    // A rebuild replaces the Content object, so tests fetch it through form() each time rather
    // than holding a reference across page->rebuild().
    Content& form() { return *page->getContent(); }

    /** Counts the form's change notifications from now on. */
    void countChanges()
    {
        changes = 0;
        // Only the current form's onChange is replaced, so after a rebuild countChanges must be
        // called again, as the rebuild tests do.
        form().onChange = [this] { ++changes; };
    }
};
} // namespace

// Checks the default blueprint: key F (root 5), 145 BPM, scale 1, families 0, 2 and 4 on with
// their pickers active, and a limit readout of 734 out of 1024.
TEST_F (PageFixture, DefaultBlueprintShows)
{
    auto& f = form();
    EXPECT_EQ (f.keyBox.getText(), "F");
    EXPECT_EQ (f.tempoSlider.getValue(), 145.0);
    EXPECT_EQ (f.bpmReadout.value, 145);
    for (int i = 0; i < f.scalePills.size(); ++i)
        EXPECT_EQ (pillIsOn (*f.scalePills[i]), i == 1) << "Phrygian only";
    for (int i = 0; i < zvl::numInstrumentFamilies; ++i)
    {
        const auto on = i == 0 || i == 2 || i == 4;
        EXPECT_EQ (pillIsOn (*f.familyPills[i]), on) << i;
        EXPECT_EQ (f.instPickers[i]->isActive(), on) << i;
    }
    EXPECT_TRUE (pillIsOn (*f.moodPills[0]));
    EXPECT_FALSE (pillIsOn (*f.moodPills[1]));
    EXPECT_TRUE (pillIsOn (*f.melodyPills[0]));
    EXPECT_TRUE (pillIsOn (*f.melodyPills[15]));
    EXPECT_FALSE (pillIsOn (*f.melodyPills[1]));
    EXPECT_TRUE (pillIsOn (*f.harmonyPills[0]));
    // The order label joins the section names with this padded separator.
    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    EXPECT_EQ (f.orderLabel.getText(), "Intro" + dot + "Verse" + dot + "Hook" + dot + "Verse" + dot + "Bridge" + dot + "Hook" + dot + "Outro");
    EXPECT_EQ (f.lyricsCountLabel.getText(), "0 characters");
    EXPECT_TRUE (pillIsOn (*f.vocalistPills[0]));
    EXPECT_EQ (f.groovePills.size(), zvl::allGrooves().size() + 1) << "the genres, then the add pill";
    EXPECT_TRUE (pillIsOn (*f.groovePills[0]));
    EXPECT_EQ (P::limitLabel (*page).getText(), "Selection Limit = 734 / 1024");
    // The form's height is whatever formLayout gives for its width and its current texts; 1268 is
    // the width the form gets inside the 1280-wide page.
    EXPECT_EQ (f.getHeight(), zvl::build::formLayout (1268, f.currentTexts()).height);
    EXPECT_EQ (f.getWidth(), 1268);
    // Building the page leaves each drum part's count at its built-in sound count.
    for (int part = 0; part < zvl::numDrumParts; ++part)
        EXPECT_EQ (processor.spec.drumCount[(size_t) part], zvl::builtinDrumSoundCount (part));
}

TEST_F (PageFixture, EveryShownControlHasAHandler)
{
    auto& f = form();
    for (auto* b : { &f.samplesButton, &f.drumsInfoButton })
        EXPECT_TRUE (b->isVisible() && b->onClick != nullptr) << b->getButtonText();
    for (auto* b : f.auditionButtons)
        EXPECT_TRUE (b->isVisible() && b->onClick != nullptr);
}

TEST_F (PageFixture, EveryControlWritesItsFieldAndNotifiesOnce)
{
    // Each case pairs a user-like action on one control with a check that reads both the spec and
    // the form.
    struct Case
    {
        const char* name;
        std::function<void (Content&)> act;
        std::function<bool (const zvl::BuildSpec&, Content&)> check;
    };
    // The cases run in order against one form and spec, so each starts from the previous one's
    // result. For example, "genre off" expects {0} only because "genre" added 5, and "section"
    // expects 8 entries because it appends Hook to the seven-section default arrangement.
    const std::vector<Case> cases {
        { "key", [] (Content& f) { f.keyBox.setSelectedId (1, juce::sendNotificationSync); },
          [] (auto& s, auto&) { return s.root == 0; } },
        { "tempo slider", [] (Content& f) { f.tempoSlider.setValue (220.0, juce::sendNotificationSync); },
          [] (auto& s, Content& f) { return s.bpm == 220 && f.bpmReadout.value == 220; } },
        { "tempo typed", [] (Content& f) { f.bpmReadout.openEditor(); f.bpmReadout.getEditor()->setText ("40"); f.bpmReadout.commit(); },
          [] (auto& s, Content& f) { return s.bpm == 40 && f.tempoSlider.getValue() == 40.0; } },
        { "scale", [] (Content& f) { f.scalePills[4]->onClick(); },
          [] (auto& s, Content& f) { return s.scale == 4 && pillIsOn (*f.scalePills[4]) && ! pillIsOn (*f.scalePills[1]); } },
        { "selected scale again", [] (Content& f) { f.scalePills[1]->onClick(); },
          [] (auto& s, Content& f) { return s.scale == 1 && pillIsOn (*f.scalePills[1]); } },
        { "family on", [] (Content& f) { f.familyPills[1]->onClick(); },
          [] (auto& s, Content& f) { return s.instOn[1] && pillIsOn (*f.familyPills[1]) && f.instPickers[1]->isActive(); } },
        { "family off keeps its sounds", [] (Content& f) { f.familyPills[0]->onClick(); },
          [] (auto& s, Content& f) { return ! s.instOn[0] && s.instSel[0] == std::vector<int> { 0 } && ! f.instPickers[0]->isActive(); } },
        { "genre", [] (Content& f) { f.groovePills[5]->onClick(); },
          [] (auto& s, auto&) { return s.groove == std::vector<int> { 0, 5 }; } },
        { "genre off", [] (Content& f) { f.groovePills[5]->onClick(); },
          [] (auto& s, Content& f) { return s.groove == std::vector<int> { 0 } && ! pillIsOn (*f.groovePills[5]); } },
        { "only genre stays", [] (Content& f) { f.groovePills[0]->onClick(); },
          [] (auto& s, Content& f) { return s.groove == std::vector<int> { 0 } && pillIsOn (*f.groovePills[0]); } },
        { "mood", [] (Content& f) { f.moodPills[2]->onClick(); },
          [] (auto& s, Content& f) { return s.mood[2] && pillIsOn (*f.moodPills[2]); } },
        { "mood off", [] (Content& f) { f.moodPills[0]->onClick(); },
          [] (auto& s, auto&) { return ! s.mood[0]; } },
        { "melody", [] (Content& f) { f.melodyPills[3]->onClick(); },
          [] (auto& s, auto&) { return s.melody[3]; } },
        { "harmony", [] (Content& f) { f.harmonyPills[4]->onClick(); },
          [] (auto& s, auto&) { return s.harmony[4]; } },
        { "section", [] (Content& f) { f.sectionButtons[2]->onClick(); },
          [] (auto& s, auto&) { return s.arrangement.back() == 2 && s.arrangement.size() == 8; } },
        { "clear", [] (Content& f) { f.clearButton.onClick(); },
          [] (auto& s, Content& f) { return s.arrangement.empty() && f.orderLabel.getText().startsWith ("(empty"); } },
        { "auto", [] (Content& f) { f.autoButton.onClick(); },
          [] (auto& s, auto&) { return s.arrangement == zvl::BuildSpec::defaultArrangement(); } },
        { "vocalist", [] (Content& f) { f.vocalistPills[2]->onClick(); },
          [] (auto& s, Content& f) { return s.voiceGender == "female" && pillIsOn (*f.vocalistPills[2]) && ! pillIsOn (*f.vocalistPills[0]); } },
        { "vocalist any", [] (Content& f) { f.vocalistPills[0]->onClick(); },
          [] (auto& s, auto&) { return s.voiceGender.isEmpty(); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        countChanges();
        c.act (form());
        EXPECT_TRUE (c.check (processor.spec, form()));
        // Every action, including the tempo ones that update both slider and readout, must notify
        // exactly once.
        EXPECT_EQ (changes, 1);
    }
}

TEST_F (PageFixture, ClearThenHookAndTheLyricsCount)
{
    auto& f = form();
    f.clearButton.onClick();
    f.sectionButtons[2]->onClick();
    // After a clear, one section shows as its bare name with no separators.
    EXPECT_EQ (f.orderLabel.getText(), "Hook");

    countChanges();
    f.lyricsEditor.setText (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"), true);
    // The lyrics change is reported asynchronously, so the loop is pumped until the notification
    // arrives.
    ASSERT_TRUE (vesk::test::pumpUntil ([this] { return changes > 0; }));
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (processor.spec.lyrics, juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"));
    // The string built from these bytes counts as one character, and the singular label is used.
    EXPECT_EQ (f.lyricsCountLabel.getText(), "1 character");
}

TEST_F (PageFixture, PickersWriteTheirSelections)
{
    auto& f = form();
    // The picker's checklist opens only while the page is on the desktop.
    page->addToDesktop (0);
    page->setVisible (true);

    countChanges();
    auto* list = f.drumPickers[0]->openChecklist();
    ASSERT_NE (list, nullptr);
    list->toggle (3);
    // Drum picker 0 starts at {0}, so toggling option 3 gives {0, 3}.
    EXPECT_EQ (processor.spec.drum[0], (std::vector<int> { 0, 3 }));
    list->clearAll();
    EXPECT_TRUE (processor.spec.drum[0].empty()) << "no option 0 forced";
    // Each of the two checklist edits notifies once.
    EXPECT_EQ (changes, 2);

    auto* instruments = f.instPickers[2]->openChecklist();
    ASSERT_NE (instruments, nullptr);
    instruments->selectAll();
    EXPECT_EQ ((int) processor.spec.instSel[2].size(), zvl::instOptions (2).size());
    EXPECT_EQ (changes, 3);

    // Family 1 is off by default, so its instrument picker refuses to open.
    EXPECT_EQ (f.instPickers[1]->openChecklist(), nullptr) << "an inactive picker never opens";
    page->removeFromDesktop();
}

TEST_F (PageFixture, KeyWithNoSelectionWritesNothing)
{
    countChanges();
    // Id 0 means no key is selected; the spec keeps F and no notification fires.
    form().keyBox.setSelectedId (0, juce::sendNotificationSync);
    EXPECT_EQ (processor.spec.root, 5);
    EXPECT_EQ (changes, 0);
}

TEST_F (PageFixture, TempoOutsideTheRangeIsBroughtIntoItWhenTheFormIsBuilt)
{
    // Stored tempos are clamped to the 40 to 220 range when the form is built: 300 shows as 220,
    // 12 as 40, and 90 stays as it is.
    for (auto [stored, shown] : { std::pair { 300, 220 }, std::pair { 12, 40 }, std::pair { 90, 90 } })
    {
        processor.spec.bpm = stored;
        page->rebuild();
        // The clamped value is written back into the spec, not only shown.
        EXPECT_EQ (processor.spec.bpm, shown);
        EXPECT_EQ (form().tempoSlider.getValue(), (double) shown);
        EXPECT_EQ (form().bpmReadout.value, shown);
        EXPECT_EQ ((int) processor.spec.toBrief()["bpm"], shown) << "COMPOSE sends what the screen shows";
    }
}

TEST_F (PageFixture, ChecklistLeftOpenAcrossARebuildDoesNothing)
{
    page->addToDesktop (0);
    page->setVisible (true);
    auto* list = form().drumPickers[0]->openChecklist();
    ASSERT_NE (list, nullptr);
    // The rebuild may delete the old form's checklist, so the list is used only if it still
    // exists.
    juce::Component::SafePointer<juce::Component> safeList (list);

    page->rebuild();
    countChanges();
    if (safeList != nullptr)
    {
        list->toggle (2);
        list->selectAll();
        list->getItem (1)->onClick();
    }
    // Whatever the stale checklist does, the new blueprint keeps its drum selection {0} and no
    // notification fires.
    EXPECT_EQ (processor.spec.drum[0], std::vector<int> { 0 });
    EXPECT_EQ (changes, 0);
    EXPECT_TRUE (vesk::test::pumpUntil ([] { return vesk::test::openChecklists().isEmpty(); })) << "closed by the rebuild";
    page->removeFromDesktop();
}

TEST_F (PageFixture, FocusedTempoEditorGoesWithoutCommittingOverTheReplacedBlueprint)
{
    page->addToDesktop (0);
    page->setVisible (true);
    pump();
    auto& readout = form().bpmReadout;
    readout.openEditor();
    auto* editor = readout.getEditor();
    ASSERT_NE (editor, nullptr);
    // Focus can move to another test's window on a shared display; the outcome must be the same
    // whichever way the editor goes.
    editor->grabKeyboardFocus();
    pump();
    editor->setText ("60");

    // The spec is changed behind the form, and the rebuild must then show 100.
    processor.spec.bpm = 100; // as undo would leave it
    page->rebuild();
    pump();
    EXPECT_EQ (processor.spec.bpm, 100);
    EXPECT_EQ (form().bpmReadout.value, 100);
    page->removeFromDesktop();
}

TEST_F (PageFixture, TempoReadoutCommitsAndCancels)
{
    auto& r = form().bpmReadout;
    std::vector<int> reported;
    r.onChange = [&reported] (int t) { reported.push_back (t); };

    r.openEditor();
    r.getEditor()->setText ("300");
    r.commit();
    // Commit clamps 300 to 220 and closes the editor.
    EXPECT_EQ (r.value, 220);
    EXPECT_EQ (r.getEditor(), nullptr);
    // With no editor open, commit reports nothing.
    r.commit(); // a focus loss after Return adds nothing

    r.openEditor();
    r.getEditor()->setText ("95");
    r.cancel();
    // cancel reports nothing and leaves the value as it was.
    EXPECT_EQ (r.value, 220) << "Escape keeps the old value";

    r.openEditor();
    r.commit(); // Return on the old value still reports it
    r.openEditor();
    r.getEditor()->setText ("");
    r.commit();
    // Reports come in order: 220 from the clamp, 220 again from committing unchanged text, then 40
    // from empty text.
    EXPECT_EQ (reported, (std::vector<int> { 220, 220, 40 }));
}

TEST_F (PageFixture, PressOnTheCardBackgroundCommitsTheTypedTempo)
{
    page->addToDesktop (0);
    page->setVisible (true);
    pump();
    auto& f = form();
    auto& readout = f.bpmReadout;
    readout.openEditor();
    ASSERT_NE (readout.getEditor(), nullptr);
    readout.getEditor()->setText ("95");

    // A point of the Foundation card's own background, on none of its controls.
    juce::Point<int> background { -1, -1 };
    const auto card = f.cardBounds[0];
    // Scans the first card from its bottom upwards in 4 px steps for a point where the form
    // itself, not a child control, is hit.
    for (int y = card.getBottom() - 4; y > card.getY() && background.x < 0; y -= 4)
        for (int x = card.getX() + 4; x < card.getRight() && background.x < 0; x += 4)
            if (f.getComponentAt (x, y) == &f)
                background = { x, y };
    ASSERT_GE (background.x, 0);

    // Pressed and released through the window's peer, the way the windowing system's events come in.
    auto* peer = page->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto at = page->getLocalPoint (&f, background).toFloat();
    const auto now = juce::Time::currentTimeMillis();
    // Sending the press and release through the peer runs the real mouse dispatch, including focus
    // changes, instead of calling a handler directly.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now + 20);
    ASSERT_TRUE (vesk::test::pumpUntil ([&readout] { return readout.getEditor() == nullptr; }));
    EXPECT_EQ (readout.value, 95);
    EXPECT_EQ (processor.spec.bpm, 95);
    EXPECT_EQ (f.tempoSlider.getValue(), 95.0);

    // A later double-click starts from the committed tempo.
    readout.openEditor();
    EXPECT_EQ (readout.getEditor()->getText(), "95");
    readout.cancel();
    page->removeFromDesktop();
}

TEST_F (PageFixture, MultiPickerSelection)
{
    zvl::MultiPicker picker;
    int calls = 0;
    picker.onChange = [&calls] { ++calls; };
    picker.options = { "a", "b", "c", "d" };
    picker.setSelection ({ 3, 1, 3 });
    // setSelection sorts and removes duplicates ({3, 1, 3} becomes {1, 3}) without notifying.
    EXPECT_EQ (picker.getSelection(), (std::vector<int> { 1, 3 }));
    EXPECT_EQ (calls, 0);

    zvl::MultiPicker::Checklist list (picker);
    list.selectAll();
    list.selectAll();
    EXPECT_EQ (picker.getSelection(), (std::vector<int> { 0, 1, 2, 3 }));
    // selectAll notifies on every call, even when the second call changes nothing.
    EXPECT_EQ (calls, 2);
    // The checklist is 54 px plus 32 px per option.
    EXPECT_EQ (list.getHeight(), 54 + 4 * 32);

    picker.setActive (false);
    // An inactive picker and a picker with no options both refuse to open a checklist.
    EXPECT_EQ (picker.openChecklist(), nullptr);
    picker.setActive (true);
    picker.options.clear();
    EXPECT_EQ (picker.openChecklist(), nullptr);
}

TEST_F (PageFixture, MeterGlidesAndRests)
{
    auto& meter = P::meter (*page);
    meter.displayed = 92.0f;
    meter.target = 40.0f;
    std::vector<int> shown;
    int ticks = 0;
    // The tick cap stops the loop if step() never reports rest.
    while (meter.step() && ticks < 100)
    {
        shown.push_back (juce::roundToInt (meter.displayed));
        ++ticks;
    }
    ASSERT_GE (shown.size(), 2u);
    // From 92 toward 40, the 52-point gap shrinks by about 10 on the first step and the remaining
    // gap of about 42 by about 9 on the next.
    EXPECT_EQ (shown[0], 82);
    EXPECT_EQ (shown[1], 73);
    EXPECT_EQ (shown.back(), 40);
    // At 33 ms per tick, the whole glide takes under a second.
    EXPECT_LT (ticks * 33, 1000);
    EXPECT_FALSE (meter.step()) << "within 0.15 nothing moves";

    processor.spec.melody.fill (true);
    page->refreshMeter();
    EXPECT_EQ (meter.target, (float) processor.spec.humanInputPercent());
    // Turning on every melody option raises the percentage enough that the limit label turns red.
    EXPECT_EQ (P::limitLabel (*page).findColour (juce::Label::textColourId).getARGB(), zvl::palette::red);
}

TEST_F (PageFixture, MeterKeepsAClockOnlyWhileItGlides)
{
    auto& meter = P::meter (*page);
    // The meter glides on its own clock, so pumping is enough for it to come to rest.
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return ! meter.isGliding(); })) << "a glide comes to rest";
    EXPECT_NEAR (meter.displayed, meter.target, 0.15f);

    // A move of 0.1 is within the 0.15 rest band, so no glide starts.
    meter.setTarget (meter.displayed + 0.1f);
    EXPECT_FALSE (meter.isGliding()) << "nothing to glide";
    // The new target is picked far from the displayed value, so a glide must start.
    meter.setTarget (meter.displayed > 50.0f ? 10.0f : 90.0f);
    EXPECT_TRUE (meter.isGliding());
    ASSERT_TRUE (vesk::test::pumpUntil ([&] { return ! meter.isGliding(); }));
    EXPECT_NEAR (meter.displayed, meter.target, 0.15f);

    // The page hands its percentage to the meter, which glides to it by itself.
    meter.displayed = meter.target > 50.0f ? 0.0f : 100.0f;
    page->refreshMeter();
    EXPECT_EQ (meter.target, (float) processor.spec.humanInputPercent());
    EXPECT_TRUE (meter.isGliding());
}

TEST_F (PageFixture, DroppedSamplesBecomeOptionsOnce)
{
    auto dir = vesk::test::freshDir ("dropped-samples");
    auto wav = dir.getChildFile ("snare tight.wav");
    // Text content with a .wav name is enough for the drop to accept it here.
    ASSERT_TRUE (wav.replaceWithText ("not really audio"));
    auto& f = form();
    const auto before = f.drumPickers[zvl::snare]->options.size();
    f.resized();

    countChanges();
    ASSERT_TRUE (f.isInterestedInFileDrag ({ wav.getFullPathName() }));
    f.fileDragEnter ({ wav.getFullPathName() }, 10, 10);
    EXPECT_TRUE (f.dropHover);
    f.filesDropped ({ wav.getFullPathName() }, 10, 10);
    EXPECT_FALSE (f.dropHover);
    EXPECT_EQ (f.drumPickers[zvl::snare]->options.size(), before + 1);
    // The new option takes the file name without its extension.
    EXPECT_EQ (f.drumPickers[zvl::snare]->options[before], "snare tight");
    EXPECT_EQ (changes, 1);

    f.filesDropped ({ wav.getFullPathName() }, 10, 10);
    // Dropping the same file again adds no option and sends no notification.
    EXPECT_EQ (changes, 1) << "nothing new, no notification";
    EXPECT_EQ (f.drumPickers[zvl::snare]->options.size(), before + 1);
}

TEST_F (PageFixture, InfoButtonOpensANewPanelEachTime)
{
    page->addToDesktop (0);
    page->setVisible (true);
    page->showInfluenceInfo();
    auto* first = P::infoBox (*page);
    ASSERT_NE (first, nullptr);
    ASSERT_EQ (first->getNumChildComponents(), 1);
    // The single child is the influence panel, 580 by 724.
    EXPECT_EQ (first->getChildComponent (0)->getWidth(), 580);
    EXPECT_EQ (first->getChildComponent (0)->getHeight(), 724);
    page->showInfluenceInfo();
    // Calling the method again while a box is open still leaves a box showing.
    EXPECT_NE (P::infoBox (*page), nullptr);
    page->removeFromDesktop();
}

//==============================================================================
namespace
{
struct EditorPageFixture : vesk::test::EditorWithBuildPage
{
    Content& form() { return *page().getContent(); }

    // Scrolls the form down and asserts that it moved, so a later position of 0 proves a reset to
    // the top.
    void scrollDown()
    {
        P::viewport (page()).setViewPosition (0, 900);
        ASSERT_GT (P::viewport (page()).getViewPositionY(), 0);
    }
};
} // namespace

TEST_F (EditorPageFixture, UndoOpenAndNewShowTheReplacedBlueprintFromTheTop)
{
    form().scalePills[4]->onClick();
    form().tempoSlider.setValue (99.0, juce::sendNotificationSync);
    // One undo step records both the scale and the tempo change, so one undo restores the defaults
    // of scale 1 and 145 BPM.
    processor.commitUndo();
    scrollDown();

    editor->undo();
    EXPECT_EQ (processor.spec.scale, 1);
    EXPECT_TRUE (pillIsOn (*form().scalePills[1]));
    EXPECT_FALSE (pillIsOn (*form().scalePills[4]));
    EXPECT_EQ (form().tempoSlider.getValue(), 145.0);
    EXPECT_EQ (P::viewport (page()).getViewPositionY(), 0);

    zvl::BuildSpec saved;
    saved.bpm = 100;
    saved.root = 0;
    saved.lyrics = "hello";
    saved.voiceGender = "male";
    const auto file = vesk::test::freshDir ("form-open").getChildFile ("song.vesk");
    ASSERT_TRUE (zvl::writeProjectTree (saved.toValueTree(), file));
    scrollDown();
    editor->openProjectFile (file);
    // Root 0 shows as C, and voiceGender "male" selects vocalist pill 1.
    EXPECT_EQ (form().keyBox.getText(), "C");
    EXPECT_EQ (form().tempoSlider.getValue(), 100.0);
    EXPECT_EQ (form().lyricsEditor.getText(), "hello");
    EXPECT_EQ (form().lyricsCountLabel.getText(), "5 characters");
    EXPECT_TRUE (pillIsOn (*form().vocalistPills[1]));
    EXPECT_EQ (P::viewport (page()).getViewPositionY(), 0);

    scrollDown();
    // A new project brings back key F, empty lyrics and the "any" vocalist.
    editor->newProjectConfirmed (true);
    EXPECT_EQ (form().keyBox.getText(), "F");
    EXPECT_EQ (form().lyricsEditor.getText(), "");
    EXPECT_TRUE (pillIsOn (*form().vocalistPills[0]));
    EXPECT_EQ (P::viewport (page()).getViewPositionY(), 0);
}

TEST_F (EditorPageFixture, SavedStateLoadedBehindTheEditorRebuildsTheForm)
{
    ZarvelAudioProcessor other;
    other.spec.bpm = 123;
    other.spec.scale = 6;
    juce::MemoryBlock state;
    other.getStateInformation (state);

    const auto* before = page().getContent();
    // Loading state behind the editor only replaces the spec; the form changes once the editor's
    // tick notices it.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    A::tick (*editor);
    // A new Content object means the form was rebuilt rather than updated in place.
    EXPECT_NE (page().getContent(), before);
    EXPECT_EQ (form().tempoSlider.getValue(), 123.0);
    EXPECT_TRUE (pillIsOn (*form().scalePills[6]));

    const auto* after = page().getContent();
    // Later ticks with no further state change must keep the same form.
    A::tick (*editor, 3);
    EXPECT_EQ (page().getContent(), after) << "no rebuild without a new replacement";
}
