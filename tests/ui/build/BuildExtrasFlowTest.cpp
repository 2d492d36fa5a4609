// The Build form's dice, custom genres, drum samples and audition in a real window under the
// test's X server: each flow through its handlers, with undo checked after every blueprint
// change; pictures of the add-genre panel, the samples menu, the samples message and a rolled die
// go to test-artifacts/ (extras-*.png).
#include "BuildPageTestAccess.h"
#include "TestSupport.h"
#include "ui/EditorTestAccess.h"

#include <model/CustomStores.h>
#include <model/DrumLibrary.h>
#include <model/SettingsFiles.h>
#include <ui/Palette.h>
#include <ui/build/AddGenrePanel.h>
#include <ui/build/CustomGenres.h>
#include <ui/build/DiceButton.h>
#include <ui/build/DrumInfoPanel.h>
#include <ui/build/DrumSamples.h>
#include <ui/build/GroovePill.h>

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

using A = EditorTestAccess;
using Content = zvl::BuildPage::Content;
using vesk::test::pillIsOn;

namespace
{
void saveArtifact (const juce::Image& image, const juce::String& name)
{
    auto dir = juce::File (VESK_BINARY_DIR).getChildFile ("test-artifacts");
    dir.createDirectory();
    auto file = dir.getChildFile ("extras-" + name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}

/** The newest desktop window of type T once it shows, or null. */
template <typename T>
T* waitForWindow()
{
    T* found = nullptr;
    vesk::test::pumpUntil ([&found]
    {
        found = nullptr;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = dynamic_cast<T*> (desktop.getComponent (i)))
                found = c;
        return found != nullptr && found->isShowing();
    });
    return found;
}

/** The top-level windows other than `except` that show now: menus have no public class. */
juce::Array<juce::Component*> otherWindows (juce::Component* except)
{
    juce::Array<juce::Component*> found;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != except && c->isShowing())
            found.add (c);
    return found;
}

template <typename T>
T* childOfType (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (child))
            return t;
        if (auto* deeper = childOfType<T> (*child))
            return deeper;
    }
    return nullptr;
}

juce::TextButton* buttonNamed (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;
        if (auto* deeper = buttonNamed (*child, text))
            return deeper;
    }
    return nullptr;
}

juce::MouseEvent releaseAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {})
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, false);
}

/** A 16-bit mono WAV of a short click. */
void writeWav (const juce::File& file)
{
    juce::AudioBuffer<float> buffer (1, 2400);
    buffer.clear();
    buffer.setSample (0, 10, 0.5f);
    file.getParentDirectory().createDirectory();
    std::unique_ptr<juce::OutputStream> stream (new juce::FileOutputStream (file));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

struct ExtrasWindow : ::testing::Test
{
    ZarvelAudioProcessor processor;
    std::unique_ptr<ZarvelAudioProcessorEditor> editor;

    /** Only the stores' files go: the settings folder also holds the session. */
    static void forgetStores()
    {
        zvl::customDrumsFile().deleteFile();
        zvl::customGroovesFile().deleteFile();
        zvl::resetCustomStoresForTesting();
    }

    void SetUp() override
    {
        forgetStores();
        vesk::test::standInJob (processor, [] (BackendClient& b) { while (! b.exitRequested()) b.sleepUnlessExit (5); });
        editor = std::make_unique<ZarvelAudioProcessorEditor> (processor);
        vesk::test::signIn (processor); // after the editor read the (absent) saved session
        A::stopClock (*editor);
        vesk::test::showPastSplash (*editor);
        // Call-out boxes close themselves while the process is not in front (with no window
        // manager the X focus follows the pointer) and when the titled editor window gets a
        // configure event, which a freshly mapped window still receives for a while.
        juce::Desktop::setMousePosition (editor->getScreenBounds().getCentre());
        pump (400);
        processor.commitUndo();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        vesk::test::closeModalWindows();
        editor.reset();
        pump();
        forgetStores();
    }

    static void pump (int ms = 40) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    /** Runs `open` until a popup menu shows, for up to a minute, and returns the windows then
        showing. A menu closes itself when its application is not the active one, which a loaded
        machine, or another test's window taking the focus on the shared display, can make it
        think for a while as the menu is appearing. */
    juce::Array<juce::Component*> openMenu (const std::function<void()>& open)
    {
        const auto menuShows = [this]
        {
            for (auto* window : otherWindows (editor.get()))
                if (dynamic_cast<juce::CallOutBox*> (window) == nullptr)
                    return true;
            return false;
        };
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 60000.0;
        while (juce::Time::getMillisecondCounterHiRes() < giveUpAt)
        {
            juce::Desktop::setMousePosition (editor->getScreenBounds().getCentre());
            // The focus set on the editor's window, as a window manager would, rather than left to
            // follow the pointer: the menu's own window appearing under the pointer then takes
            // nothing away from the application.
            if (auto* peer = editor->getPeer())
                peer->grabFocus();
            vesk::test::pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 1000);
            open();
            if (vesk::test::pumpUntil (menuShows))
                return otherWindows (editor.get());
            juce::PopupMenu::dismissAllActiveMenus();
            pump (200);
        }
        return {};
    }

    Content& form() { return *A::buildPage (*editor).getContent(); }

    juce::Image editorShot() { return editor->createComponentSnapshot (editor->getLocalBounds()); }

    /** The editor with another top-level window drawn where it is on the screen. */
    juce::Image composite (juce::Component& window)
    {
        auto image = editorShot();
        juce::Graphics g (image);
        const auto offset = window.getScreenPosition() - editor->getScreenPosition();
        g.drawImageAt (window.createComponentSnapshot (window.getLocalBounds()), offset.x, offset.y);
        return image;
    }

    /** Scrolls the form so that `c` shows in the viewport. */
    void reveal (juce::Component& c)
    {
        auto& viewport = zvl::BuildPageTestAccess::viewport (A::buildPage (*editor));
        viewport.setViewPosition (0, juce::jmax (0, c.getY() - 60));
        pump();
    }

    std::vector<int> grooveAfterUndo()
    {
        EXPECT_TRUE (processor.undoBlueprint());
        return processor.spec.groove;
    }
};
} // namespace

TEST_F (ExtrasWindow, EveryDieKeepsTheChoicesItOverwritesOneUndoAway)
{
    struct DieCase
    {
        std::unique_ptr<juce::Component> Content::*die;
        const char* tooltip;
    };
    const DieCase dice[] = {
        { &Content::drumsDice, "Randomize drum sounds" }, { &Content::instrumentsDice, "Randomize the instrument palette" },
        { &Content::grooveDice, "Randomize groove" },     { &Content::moodDice, "Randomize mood" },
        { &Content::melodyDice, "Randomize melody techniques" }, { &Content::harmonyDice, "Randomize harmony" },
    };
    for (auto& d : dice)
    {
        // Undo rebuilds the form, so each die is looked up on the form of the moment.
        auto* die = dynamic_cast<zvl::DiceButton*> ((form().*(d.die)).get());
        ASSERT_NE (die, nullptr) << d.tooltip;
        EXPECT_EQ (die->getTooltip(), d.tooltip);
        EXPECT_TRUE (die->isVisible());
        EXPECT_FALSE (die->getBounds().isEmpty());

        processor.spec.bpm += 1; // an edit not committed yet must survive the roll's undo too
        const auto before = processor.spec.toValueTree();
        for (int attempt = 0; attempt < 20 && processor.spec.toValueTree().isEquivalentTo (before); ++attempt)
            die->mouseUp (releaseAt (*die, { 3.0f, 3.0f }));
        ASSERT_FALSE (processor.spec.toValueTree().isEquivalentTo (before)) << d.tooltip;
        ASSERT_TRUE (processor.undoBlueprint());
        EXPECT_TRUE (processor.spec.toValueTree().isEquivalentTo (before)) << "one undo after " << d.tooltip;
        A::buildPage (*editor).rebuild();
    }
}

TEST_F (ExtrasWindow, TheGrooveDieLightsExactlyOnePillNeverTheAddPill)
{
    ASSERT_EQ (zvl::genres::NameCheck::accepted, zvl::genres::addCustomGenre ("Zouk", processor.spec));
    A::buildPage (*editor).rebuild();
    auto& f = form();
    for (int roll = 0; roll < 40; ++roll)
    {
        f.randomizeGroove();
        int on = 0;
        for (int i = 0; i < f.grooveCount; ++i)
            on += pillIsOn (*f.groovePills[i]) ? 1 : 0;
        ASSERT_EQ (on, 1);
        ASSERT_FALSE (pillIsOn (*f.groovePills.getLast()));
        ASSERT_EQ (processor.spec.groove.size(), 1u);
    }
}

TEST_F (ExtrasWindow, RandomizeEverythingIsOneUndoStepAndSyncsTheFoundation)
{
    processor.spec.arrangement = { 3, 3 };
    processor.spec.lyrics = "stay";
    const auto before = processor.spec.toValueTree();
    zvl::DiceButton* die = nullptr;
    for (auto* child : A::buildPage (*editor).getChildren()) // the page's own die, not a card's
        if (auto* d = dynamic_cast<zvl::DiceButton*> (child))
            die = d;
    ASSERT_NE (die, nullptr);
    EXPECT_EQ (die->getTooltip(), "Randomize everything");
    die->mouseUp (releaseAt (*die, { 3.0f, 3.0f }));

    auto& f = form();
    EXPECT_EQ (f.keyBox.getSelectedId(), processor.spec.root + 1);
    EXPECT_EQ ((int) f.tempoSlider.getValue(), processor.spec.bpm);
    for (int s = 0; s < f.scalePills.size(); ++s)
        EXPECT_EQ (pillIsOn (*f.scalePills[s]), s == processor.spec.scale);
    EXPECT_EQ (processor.spec.arrangement, (std::vector<int> { 3, 3 }));
    EXPECT_EQ (processor.spec.lyrics, "stay");
    for (int p = 0; p < zvl::numDrumParts; ++p)
        EXPECT_EQ (f.drumPickers[p]->getSelection(), processor.spec.drum[(size_t) p]);

    saveArtifact (editorShot(), "die-rolled");
    ASSERT_TRUE (processor.undoBlueprint());
    EXPECT_TRUE (processor.spec.toValueTree().isEquivalentTo (before));
}

TEST_F (ExtrasWindow, AddingAndRemovingGenresThroughThePillsAndPanel)
{
    auto& f = form();
    ASSERT_EQ (f.grooveCount, 26);
    ASSERT_EQ (f.groovePills.size(), 27);
    EXPECT_EQ (f.groovePills.getLast()->getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xef\xbc\x8b Genre")));

    reveal (*f.groovePills.getLast());
    // A call-out closes itself whenever its application stops being the active one, which a
    // loaded machine can make it think for a moment; the panel is then opened again.
    for (int attempt = 0; attempt < 3 && form().grooveCount == 26; ++attempt)
    {
        juce::Desktop::setMousePosition (editor->getScreenBounds().getCentre());
        form().groovePills.getLast()->triggerClick();
        juce::Component::SafePointer<juce::CallOutBox> box (waitForWindow<juce::CallOutBox>());
        if (box == nullptr)
            continue;
        juce::Component::SafePointer<zvl::AddGenrePanel> panel (childOfType<zvl::AddGenrePanel> (*box));
        ASSERT_NE (panel, nullptr);
        vesk::test::pumpUntil ([&panel] { return panel == nullptr || panel->nameEditor.hasKeyboardFocus (false); });
        if (panel == nullptr)
            continue;
        EXPECT_TRUE (panel->nameEditor.hasKeyboardFocus (false)) << "the field takes the focus";
        panel->nameEditor.insertTextAtCaret ("  Baile Funk ");
        pump();
        if (box == nullptr || panel == nullptr)
            continue;
        saveArtifact (composite (*box), "add-genre-panel");
        panel->addButton.triggerClick();
        // The click is delivered as a message, so a loaded machine may take a while to get to it.
        vesk::test::pumpUntil ([this, &panel] { return form().grooveCount == 27 || panel == nullptr; });
    }

    auto& g = form();
    ASSERT_EQ (g.grooveCount, 27);
    ASSERT_EQ (g.groovePills.size(), 28);
    auto* pill = dynamic_cast<zvl::GroovePill*> (g.groovePills[26]);
    ASSERT_NE (pill, nullptr);
    EXPECT_EQ (pill->getButtonText(), "Baile Funk");
    EXPECT_TRUE (pillIsOn (*pill));
    EXPECT_EQ (pill->getTooltip(), juce::String (juce::CharPointer_UTF8 ("Custom genre \xe2\x80\x94 right-click to remove.")));
    EXPECT_EQ (zvl::customGroovesFile().loadFileAsString(), "Baile Funk");
    EXPECT_EQ (processor.spec.groove, (std::vector<int> { 0, 26 }));

    // A refused name (the same genre in other letters) adds nothing.
    g.addGroove ("baile funk");
    EXPECT_EQ (form().grooveCount, 27);

    // Ctrl-click opens the remove menu; removing re-indexes the selection and the undo steps.
    processor.commitUndo();
    g.groovePills[3]->triggerClick();
    pump();
    processor.commitUndo();
    EXPECT_EQ (processor.spec.groove, (std::vector<int> { 0, 26, 3 }));
    reveal (*pill);
    const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
    const auto menus = openMenu ([&] { pill->mouseDown (releaseAt (*pill, { 4.0f, 4.0f }, mods)); });
    ASSERT_FALSE (menus.isEmpty());
    {
        // The genre's name heads the menu in a row as high as the item below it, with no empty
        // band above the name.
        auto& menu = *menus.getLast();
        saveArtifact (composite (menu), "remove-genre-menu");
        juce::Array<juce::Component*> rows;
        for (auto* child : menu.getChildren())
            if (child->isVisible())
                rows.add (child);
        ASSERT_EQ (rows.size(), 2) << "the header and \"Remove genre\"";
        EXPECT_EQ (rows[0]->getHeight(), rows[1]->getHeight());
        EXPECT_EQ (rows[0]->getBottom(), rows[1]->getY());
    }
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the remove menu opened";
    pump();

    form().removeGroove ("Baile Funk");
    EXPECT_EQ (processor.spec.groove, (std::vector<int> { 0, 3 }));
    EXPECT_EQ (form().grooveCount, 26);
    EXPECT_EQ (zvl::customGroovesFile().getSize(), 0);
    for (auto& snapshot : processor.undoStack)
    {
        zvl::BuildSpec s;
        s.fromValueTree (snapshot);
        for (auto index : s.groove)
            EXPECT_LT (index, 26) << "no undo step points past the genres";
    }
    EXPECT_EQ (grooveAfterUndo(), (std::vector<int> { 0 }));
}

TEST_F (ExtrasWindow, SamplesMenuFolderMessageAndConfirmedRemoval)
{
    auto& f = form();
    const auto folder = vesk::test::freshDir ("kit");
    for (auto* name : { "Kick Boom.wav", "snare crack.wav", "sub/808 long.wav" })
        writeWav (folder.getChildFile (name));

    reveal (f.samplesButton);
    EXPECT_TRUE (f.samplesButton.isVisible());
    auto menus = openMenu ([&f] { f.samplesButton.triggerClick(); });
    ASSERT_FALSE (menus.isEmpty()) << "the samples menu";
    saveArtifact (composite (*menus.getLast()), "samples-menu-empty");
    juce::PopupMenu::dismissAllActiveMenus();
    pump();

    f.addSamplesFolder (folder);
    auto* message = waitForWindow<juce::AlertWindow>();
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getName(), "Drum samples");
    saveArtifact (composite (*message), "samples-message");
    vesk::test::closeModalWindows();

    const auto builtins = zvl::builtinDrumSoundCount (zvl::kick);
    EXPECT_EQ (f.drumPickers[zvl::kick]->options.size(), builtins + 1);
    EXPECT_EQ (f.drumPickers[zvl::kick]->options[builtins], "Kick Boom");
    EXPECT_EQ (processor.spec.drumCount[zvl::kick], builtins);

    menus = openMenu ([&f] { f.samplesButton.triggerClick(); });
    ASSERT_FALSE (menus.isEmpty());
    saveArtifact (composite (*menus.getLast()), "samples-menu");
    juce::PopupMenu::dismissAllActiveMenus();
    pump();

    // The user sample auditions from its file.
    processor.spec.drum[zvl::kick] = { builtins };
    f.drumPickers[zvl::kick]->setSelection ({ 3, builtins });
    processor.spec.drum[zvl::kick] = { 3, builtins };
    processor.previewPos = -1;
    f.auditionButtons[zvl::snare]->triggerClick();
    vesk::test::pumpUntil ([this] { return processor.previewPos.load() == 0; });
    EXPECT_EQ (processor.previewPos.load(), 0);

    // Removal asks first; cancelling changes nothing.
    f.samplesMenuChosen (zvl::drumsamples::removeAllItem);
    auto* question = waitForWindow<juce::AlertWindow>();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getName(), "Drum samples");
    saveArtifact (composite (*question), "samples-remove-question");
    ASSERT_NE (buttonNamed (*question, "Cancel"), nullptr);
    juce::Component::SafePointer<juce::AlertWindow> cancelled (question);
    buttonNamed (*question, "Cancel")->triggerClick();
    vesk::test::pumpUntil ([&cancelled] { return cancelled == nullptr || ! cancelled->isShowing(); });
    EXPECT_EQ (zvl::drumsamples::customSampleCount (zvl::customDrumStore()), 3);

    f.samplesMenuChosen (zvl::drumsamples::removeAllItem);
    question = waitForWindow<juce::AlertWindow>();
    ASSERT_NE (question, nullptr);
    const auto stepsBefore = processor.undoStack.size();
    buttonNamed (*question, "Remove")->triggerClick();
    vesk::test::pumpUntil ([] { return zvl::drumsamples::customSampleCount (zvl::customDrumStore()) == 0; });
    EXPECT_EQ (zvl::drumsamples::customSampleCount (zvl::customDrumStore()), 0);
    EXPECT_EQ (processor.spec.drum[zvl::kick], (std::vector<int> { 3 }));
    EXPECT_EQ (f.drumPickers[zvl::kick]->options.size(), builtins);
    EXPECT_EQ (zvl::customDrumsFile().getSize(), 0);
    EXPECT_EQ (processor.undoStack.size(), stepsBefore + 1) << "an undo step first";
    for (auto& snapshot : processor.undoStack)
    {
        zvl::BuildSpec s;
        s.fromValueTree (snapshot);
        for (int p = 0; p < zvl::numDrumParts; ++p)
            for (auto index : s.drum[(size_t) p])
                EXPECT_LT (index, zvl::builtinDrumSoundCount (p)) << "no undo step selects a sample that is gone";
    }
}

TEST_F (ExtrasWindow, InfoPanelAndAReplacedFormClosesItsQuestion)
{
    auto& f = form();
    reveal (f.drumsInfoButton);
    f.drumsInfoButton.triggerClick();
    auto* box = waitForWindow<juce::CallOutBox>();
    ASSERT_NE (box, nullptr);
    auto* info = childOfType<zvl::DrumInfoPanel> (*box);
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->getWidth(), 300);
    EXPECT_EQ (info->getHeight(), 132);
    saveArtifact (composite (*box), "drums-info");

    zvl::customDrumStore()[zvl::kick].push_back ({ "k", "/nowhere/k.wav" });
    f.samplesMenuChosen (zvl::drumsamples::removeAllItem);
    ASSERT_NE (waitForWindow<juce::AlertWindow>(), nullptr);
    A::buildPage (*editor).rebuild(); // an undo or an opened project replaces the form
    vesk::test::pumpUntil ([] { return vesk::test::openModalWindows() == 0; });
    EXPECT_EQ (vesk::test::openModalWindows(), 0);
    EXPECT_EQ (zvl::customDrumStore()[zvl::kick].size(), 1u) << "the closed question removed nothing";
}
