/*
 * Computes the rectangles for the editor's children, the sign-in card and the notice pill from a
 * window size, using arithmetic alone and keeping no state. The top bar's row of buttons is laid
 * out from right to left: takeGap and takeSlot each cut into one shared `right` edge, so the order
 * of the calls sets the order on screen. Once that edge reaches zero, every later slot shrinks to
 * nothing.
 */
#include "EditorLayout.h"

namespace zvl
{
namespace
{
constexpr int topBarHeight = 72;
constexpr int tabAreaWidth = 232, tabWidth = 104, tabHeight = 34, tabPitch = 112;
constexpr int rowButtonHeight = 30;
constexpr int badgeSide = 34, badgeLeft = 24;

// Takes a slot of up to `slotWidth` from the right end of [left, right) and centres a button in it.
juce::Rectangle<int> takeSlot (int& right, int left, int slotWidth, int buttonWidth, int y)
{
    // The slot shrinks to whatever room is left and never goes below zero. A button wider than its
    // slot overhangs both sides equally; a button narrower than its slot is centred, so a 60-wide
    // button in a 64-wide slot sits 2 pixels in.
    const auto slot = juce::jmin (slotWidth, juce::jmax (0, right - left));
    right -= slot;
    return { right + (slot - buttonWidth) / 2, y, buttonWidth, rowButtonHeight };
}

void takeGap (int& right, int left, int gap)
{
    right -= juce::jmin (gap, juce::jmax (0, right - left));
}
} // namespace

EditorLayout editorLayout (int w, int h)
{
    EditorLayout l;
    const auto bar = juce::jmin (h, topBarHeight);
    l.barHeight = bar;

    const auto tabArea = juce::jmin (w, tabAreaWidth);
    // The tabs are 104 wide on a pitch of 112 and span 216 of the 232-pixel area, so (232 - 216) /
    // 2 = 8 pixels are left on each side. The area stays pinned to the right edge even when w is
    // narrower than it.
    const auto tabX = (w - tabAreaWidth) + (tabAreaWidth - 2 * tabWidth - (tabPitch - tabWidth)) / 2;
    const auto tabY = (bar - tabHeight) / 2;
    l.buildTab = { tabX, tabY, tabWidth, tabHeight };
    l.outputTab = { tabX + tabPitch, tabY, tabWidth, tabHeight };

    const auto rowY = (bar - rowButtonHeight) / 2;
    auto right = w - tabArea;
    takeGap (right, 0, 12);
    l.aboutButton = takeSlot (right, 0, 64, 60, rowY);
    takeGap (right, 0, 8);
    l.fileButton = takeSlot (right, 0, 58, 58, rowY);
    takeGap (right, 0, 6);
    l.undoButton = takeSlot (right, 0, 34, 34, rowY);
    takeGap (right, 0, 10);
    l.accountButton = takeSlot (right, 0, 112, 112, rowY);

    l.pages = { 0, bar, w, h - bar };
    l.cover = { 0, 0, w, h };

    const auto slotWidth = juce::jmin (badgeSide, w - 2 * badgeLeft);
    const auto badgeX = badgeLeft + (slotWidth - badgeSide) / 2;
    l.badgeSlot = juce::Rectangle<int> (badgeX, (bar - badgeSide) / 2, badgeSide, badgeSide).toFloat();
    return l;
}

AuthLayout authLayout (int w, int h)
{
    static constexpr int cardWidth = 400, cardHeight = 430, inset = 34, fieldWidth = 332;
    AuthLayout l;
    l.card = { (w - cardWidth) / 2, (h - cardHeight) / 2, cardWidth, cardHeight };
    const auto cx = l.card.getX(), cy = l.card.getY();
    l.email = { cx + inset, cy + 150, fieldWidth, 40 };
    l.password = { cx + inset, cy + 222, fieldWidth, 40 };
    l.message = { cx + inset, cy + 272, fieldWidth, 18 };
    l.submit = { cx + inset, cy + 298, fieldWidth, 46 };
    l.mode = { cx + inset, cy + 354, fieldWidth, 28 };
    return l;
}

juce::Rectangle<int> noticePillBounds (int editorWidth, float textWidth)
{
    static constexpr int padding = 44, margin = 80, top = 60, height = 30;
    // The pill is the text's width plus 44, capped so that 80 pixels of the window stay free; it
    // is centred across the width.
    const auto p = juce::jmin ((int) textWidth + padding, editorWidth - margin);
    return { (int) ((float) (editorWidth - p) / 2.0f), top, p, height };
}
} // namespace zvl
