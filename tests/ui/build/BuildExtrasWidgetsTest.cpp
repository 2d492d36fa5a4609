/*
 * Exercises four small Build-page widgets by calling their handlers and free helper functions
 * directly, with no window. The widgets are a die that rerolls only on a release inside its
 * bounds, the pip layout for each die face, a pill whose right-click or Ctrl-click goes to a menu
 * callback, and the add-genre panel with its layout, trimming and name-length limit. mouseAt
 * builds each mouse event by hand, so a handler can be driven at an exact point with an exact
 * modifier set.
 */
#include <ui/build/AddGenrePanel.h>
#include <ui/build/DiceButton.h>
#include <ui/build/DrumInfoPanel.h>
#include <ui/build/GroovePill.h>

#include <gtest/gtest.h>

#include <set>

namespace
{
// Builds a single, undragged click at the given point with full pressure, using the component as
// both event target and originator, and giving the same time for the event and its mouse-down.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {})
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, false);
}
} // namespace

TEST (DiceButton, StartsOnFiveAndRollsOnlyOnAReleaseInside)
{
    // A fixed seed makes the sequence of faces the same on every run.
    juce::Random random (5);
    zvl::DiceButton die (random);
    die.setSize (26, 26);
    EXPECT_EQ (die.getFace(), 5);
    int rolls = 0;
    die.onClick = [&] { ++rolls; };

    // Each point lies just outside the 26 by 26 die: x 26 is one past the last column, x -1 is
    // left of it, and y 30 is below it.
    for (auto outside : { juce::Point<float> (26.0f, 3.0f), { -1.0f, 3.0f }, { 3.0f, 30.0f } })
        die.mouseUp (mouseAt (die, outside));
    EXPECT_EQ (rolls, 0) << "a release after the pointer left does nothing";
    EXPECT_EQ (die.getFace(), 5);

    std::set<int> faces;
    for (int i = 0; i < 200; ++i)
    {
        // (25, 0) is the top-right pixel still inside, so every one of these releases counts as a
        // roll.
        die.mouseUp (mouseAt (die, { 25.0f, 0.0f }));
        faces.insert (die.getFace());
    }
    EXPECT_EQ (rolls, 200);
    // All six values turn up and no others, so rolls stay within 1 to 6.
    EXPECT_EQ (faces, (std::set<int> { 1, 2, 3, 4, 5, 6 }));
}

TEST (DiceButton, PipsPerFace)
{
    for (int face = 1; face <= 6; ++face)
        EXPECT_EQ ((int) zvl::dicePips (face).size(), face);
    // Faces outside 1 to 6 get no pips rather than an error.
    EXPECT_TRUE (zvl::dicePips (0).empty());
    EXPECT_TRUE (zvl::dicePips (7).empty());
    const auto six = zvl::dicePips (6);
    for (auto pip : six)
        EXPECT_TRUE (pip.x == 0.3f || pip.x == 0.5f || pip.x == 0.7f);
    EXPECT_EQ (std::count_if (six.begin(), six.end(), [] (auto p) { return p.y == 0.3f; }), 3) << "three columns of two";
}

TEST (GroovePill, PopupClicksAreTheRightButtonOrCtrl)
{
    using M = juce::ModifierKeys;
    // Shift does not turn a left click into a popup click, but Ctrl does.
    EXPECT_TRUE (zvl::isPopupClick (M (M::rightButtonModifier)));
    EXPECT_TRUE (zvl::isPopupClick (M (M::leftButtonModifier | M::ctrlModifier)));
    EXPECT_FALSE (zvl::isPopupClick (M (M::leftButtonModifier)));
    EXPECT_FALSE (zvl::isPopupClick (M (M::leftButtonModifier | M::shiftModifier)));

    zvl::GroovePill custom ("Zouk"), builtin ("Trap");
    custom.setSize (80, 28);
    builtin.setSize (80, 28);
    int menus = 0, clicks = 0;
    custom.onRightClick = [&] { ++menus; };
    custom.onClick = builtin.onClick = [&] { ++clicks; };

    custom.mouseDown (mouseAt (custom, { 4.0f, 4.0f }, M (M::leftButtonModifier | M::ctrlModifier)));
    custom.mouseDown (mouseAt (custom, { 4.0f, 4.0f }, M (M::rightButtonModifier)));
    EXPECT_EQ (menus, 2);
    // A popup gesture goes only to onRightClick and leaves the pill unpressed.
    EXPECT_FALSE (custom.isDown()) << "a popup click does not press the pill";

    builtin.mouseDown (mouseAt (builtin, { 4.0f, 4.0f }, M (M::rightButtonModifier)));
    // builtin never gets an onRightClick, so its right-click must leave the count at 2.
    EXPECT_EQ (menus, 2) << "a built-in pill opens no menu";
}

TEST (AddGenrePanel, LayoutAndSubmit)
{
    // In a 300 by 124 box the editor keeps 18 px margins (300 - 36 = 264), add sits flush right at
    // 300 - 18 - 88 = 194, and cancel sits 8 px left of it at 194 - 8 - 88 = 98.
    const auto layout = zvl::addGenreLayout ({ 0, 0, 300, 124 });
    EXPECT_EQ (layout.editor, juce::Rectangle<int> (18, 36, 264, 34));
    EXPECT_EQ (layout.cancel, juce::Rectangle<int> (98, 78, 88, 32));
    EXPECT_EQ (layout.add, juce::Rectangle<int> (194, 78, 88, 32));
    const auto tiny = zvl::addGenreLayout ({ 0, 0, 40, 30 });
    // A box smaller than the margins must still yield no negative widths.
    EXPECT_TRUE (tiny.editor.getWidth() >= 0 && tiny.add.getWidth() >= 0 && tiny.cancel.getWidth() >= 0);

    zvl::AddGenrePanel panel;
    EXPECT_EQ (panel.getWidth(), 300);
    EXPECT_EQ (panel.getHeight(), 124);
    juce::StringArray names;
    panel.onSubmit = [&] (const juce::String& name) { names.add (name); };

    panel.nameEditor.setText ("   ");
    panel.submit();
    panel.nameEditor.setText ("  Baile Funk  ");
    panel.addButton.triggerClick();
    panel.submit();
    // A whitespace-only name submits nothing, and the padded name arrives trimmed, only once,
    // across the button click and the later submit() call.
    EXPECT_EQ (names, juce::StringArray ({ "Baile Funk" }));

    panel.nameEditor.setText ({});
    // Typed input goes through the editor's limit, so 80 characters are cut to 60.
    panel.nameEditor.insertTextAtCaret (juce::String::repeatedString ("z", 80));
    EXPECT_EQ (panel.nameEditor.getText().length(), 60) << "the field stops at the longest allowed name";
}

TEST (DrumInfoPanel, SizeAndTexts)
{
    zvl::DrumInfoPanel panel;
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 300, 132));
    EXPECT_EQ (zvl::DrumInfoPanel::title, "About drum selections");
    EXPECT_TRUE (zvl::DrumInfoPanel::body.startsWith ("Selecting drums influences the generation."));
}
