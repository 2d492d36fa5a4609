/*
 * Gives the interface its look through two look-and-feel classes that share one palette and one
 * interface font. Theme draws scrollbars, buttons, popup menus, combo boxes, labels and sliders in
 * that palette. DefaultLook is installed as the framework's default, so it serves any component
 * without a look of its own. It redraws the alert box, placing the icon through alertIconArea in
 * the column the framework keeps free left of the text. Both send call-out backgrounds to the same
 * drawCallOutBackground. Most drawing clamps rectangles to a size of zero or more, so a tiny
 * component draws nothing rather than an inverted shape.
 */
#include "Theme.h"

#include "CallOutShadow.h"
#include "Fonts.h"
#include "Palette.h"

namespace zvl
{
namespace
{
// One text height shared by button, menu, combo box and label fonts, so that controls line up.
constexpr float controlFontHeight = 13.5f;
// How much a plain button brightens on hover and darkens when pressed, and how much lighter its
// gradient starts at the top.
constexpr float hoverLighten = 0.14f, pressDarken = 0.16f, gradientLift = 0.045f;
// The framework's message box keeps a column this wide free left of its text, whose first line
// starts this far down.
constexpr int alertTextColumn = 80, alertTextTop = 30;

// Curved joins and round ends, used for ticks, chevrons and knob arcs.
juce::PathStrokeType roundStroke (float width)
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// Keeps the position and raises a negative width or height to zero. For example, a button 0.8 px
// tall, reduced by 0.5 on each side, would be -0.2 tall and becomes 0.
juce::Rectangle<float> clampedSize (juce::Rectangle<float> r)
{
    return r.withWidth (juce::jmax (0.0f, r.getWidth())).withHeight (juce::jmax (0.0f, r.getHeight()));
}
} // namespace

// Colour ids for the widgets Theme draws with framework code. The slider text box outline is fully
// transparent, so no outline shows.
Theme::Theme()
{
    using namespace palette;
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (background));
    setColour (juce::Label::textColourId, juce::Colour (text));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (surface));
    setColour (juce::ComboBox::textColourId, juce::Colour (text));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (border));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (muted));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (surface));
    setColour (juce::PopupMenu::textColourId, juce::Colour (text));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (accent));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (background));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (text));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (surface));
    setColour (juce::TextEditor::outlineColourId, juce::Colour (border));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (accent));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (border));
}

Theme::~Theme() = default;

void Theme::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path, juce::Image& cachedImage)
{
    // Both looks call the same function, so a call-out looks the same whichever look ends up
    // drawing it.
    drawCallOutBackground (*this, box, g, path, cachedImage);
}

void DefaultLook::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path, juce::Image& cachedImage)
{
    drawCallOutBackground (*this, box, g, path, cachedImage);
}

juce::LookAndFeel_V4::ColourScheme Theme::paletteScheme()
{
    using namespace palette;
    // In the order of the V4 scheme: window, widget and menu backgrounds, outline, default text,
    // default fill, highlighted text and fill, menu text. Highlighted text uses the background
    // colour, to stand out against the accent fill.
    return { background, cardBody, surface, border, text, accent, background, accent, text };
}

void Theme::applyPaletteToDefaultLook()
{
    // Lives for the whole run: the framework keeps only a weak reference to its default look.
    static DefaultLook look;
    // Installs it only when it is not already the default, so repeated calls change nothing.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() != &look)
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
}

float Theme::buttonCornerRadius (float buttonHeight)
{
    static constexpr float maxRadius = 9.0f;
    // Half the height less one pixel, capped at 9. For example, a 24 px button gives 11.5, capped
    // to 9; a 12 px button gives 5.5; anything 1 px or less gives 0.
    return juce::jmin (juce::jmax (0.0f, buttonHeight - 1.0f) / 2.0f, maxRadius);
}

juce::Rectangle<float> alertIconArea (juce::Rectangle<int> alertBounds)
{
    // The icon sits whole in the column free left of the text rather than bleeding off the corner.
    static constexpr float iconSize = 44.0f, margin = 8.0f;
    const auto b = alertBounds.toFloat();
    const auto column = (float) alertTextColumn, top = (float) alertTextTop;
    // The icon takes the smallest of its own size, the column less both margins, and the height
    // below the text top. A 400 x 200 box gives min(44, 64, 162) = 44, placed 18 px in from the
    // left and 30 px down.
    const float size = juce::jmin (iconSize, column - 2.0f * margin, b.getHeight() - top - margin);
    // No icon area when the box is too short (38 px or less) or narrower than the text column.
    if (size <= 0.0f || b.getWidth() < column)
        return {};
    return { b.getX() + (column - size) / 2.0f, b.getY() + top, size, size };
}

DefaultLook::DefaultLook()
{
    setColourScheme (Theme::paletteScheme());
    // The framework's own default text also comes out in the interface font, at control height.
    setDefaultSansSerifTypeface (uiFont (controlFontHeight, false).getTypefacePtr());
}

void DefaultLook::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&, juce::TextLayout& textLayout)
{
    // As the framework draws the box, but with the icon whole and clear of the text, in the
    // palette, and its sign in the interface font.
    static constexpr float cornerSize = 4.0f, outlineWidth = 2.0f, signShare = 0.62f, warningCorner = 4.0f;
    // The triangle's sign sits in its wider lower part.
    static constexpr float warningSignDrop = 0.25f;
    static constexpr int belowText = 20;

    // The outline is stroked on the full bounds. The fill is then clipped 1 px inside it, so it
    // covers only the inner half of the outline's width and leaves the rest showing.
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, outlineWidth);

    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    int iconSpaceUsed = 0;
    const auto type = alert.getAlertType();
    const auto area = alertIconArea (bounds);
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        // The column is reserved whenever the type has an icon, even if none fits. The text then
        // starts in the same place either way.
        iconSpaceUsed = alertTextColumn;
        if (! area.isEmpty())
        {
            juce::Path icon;
            juce::Colour colour;
            juce::juce_wchar sign;
            if (type == juce::MessageBoxIconType::WarningIcon)
            {
                icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(), area.getBottom());
                icon = icon.createPathWithRoundedCorners (warningCorner);
                colour = juce::Colour (palette::gold);
                sign = '!';
            }
            else
            {
                icon.addEllipse (area);
                colour = juce::Colour (palette::accent);
                // Only the info icon shows 'i'; the question icon and any other type that is not a
                // warning show '?'.
                sign = type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
            }

            // The sign is cut out of the shape, so it shows the box's own background.
            juce::GlyphArrangement glyphs;
            auto signArea = area;
            if (type == juce::MessageBoxIconType::WarningIcon)
                signArea = signArea.withTrimmedTop (area.getHeight() * warningSignDrop);
            glyphs.addFittedText (uiFont (area.getHeight() * signShare, true), juce::String::charToString (sign), signArea.getX(),
                                  signArea.getY(), signArea.getWidth(), signArea.getHeight(), juce::Justification::centred, 1);
            glyphs.createPath (icon);
            // The glyph outlines are added to the icon path. With even-odd filling, where they
            // overlap the shape they leave holes instead of filling solid.
            icon.setUsingNonZeroWinding (false);
            g.setColour (colour);
            g.fillPath (icon);
        }
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text starts right of the reserved column and at the fixed text top. Its height leaves
    // room for the button row and 20 px beneath the text.
    const juce::Rectangle<int> text (bounds.getX() + iconSpaceUsed, alertTextTop, bounds.getWidth(),
                                     bounds.getHeight() - getAlertWindowButtonHeight() - belowText);
    textLayout.draw (g, text.toFloat());
}

void Theme::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height, bool isVertical,
                           int thumbStart, int thumbSize, bool isMouseOver, bool)
{
    static constexpr float thumbWidth = 6.0f;
    juce::ignoreUnused (bar);
    // Only a thumb is drawn, with no track: a 6 px bar with round ends, centred across the bar's
    // thickness.
    const auto thumb = isVertical
        ? juce::Rectangle<float> ((float) x + (float) width / 2.0f - thumbWidth / 2.0f, (float) thumbStart, thumbWidth, (float) thumbSize)
        : juce::Rectangle<float> ((float) thumbStart, (float) y + (float) height / 2.0f - thumbWidth / 2.0f, (float) thumbSize, thumbWidth);
    g.setColour (juce::Colour (isMouseOver ? palette::muted : palette::border));
    g.fillRoundedRectangle (thumb, thumbWidth / 2.0f);
}

void Theme::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& colour,
                                  bool isHighlighted, bool isDown)
{
    // Half a pixel in on each side, so that the 1 px outline falls on whole pixels.
    const auto b = clampedSize (button.getLocalBounds().toFloat().reduced (0.5f));
    const auto r = buttonCornerRadius ((float) button.getHeight());

    // An exact ARGB match: only a button coloured exactly the palette accent gets the glossy
    // style. It has a soft shadow 1.5 px down, a diagonal accent-to-gold gradient and a gloss over
    // its top 45%.
    if (colour.getARGB() == palette::accent)
    {
        static constexpr float glossShare = 0.45f, glossInset = 1.2f, glossRadiusShare = 0.8f;
        g.setColour (juce::Colour (palette::accent).withAlpha ((juce::uint8) 0x4C));
        g.fillRoundedRectangle (b.translated (0.0f, 1.5f), r);

        g.setGradientFill (juce::ColourGradient (juce::Colour (palette::accent), b.getX(), b.getY(),
                                                 juce::Colour (palette::gold), b.getRight(), b.getBottom(), false));
        g.fillRoundedRectangle (b, r);

        g.setColour (juce::Colour (0x24FFFFFF));
        g.fillRoundedRectangle (clampedSize (b.withHeight (glossShare * b.getHeight()).reduced (glossInset)), glossRadiusShare * r);

        // Hover and press are translucent layers over the gradient, so both can apply at once.
        if (isHighlighted)
        {
            g.setColour (juce::Colour (0x14FFFFFF));
            g.fillRoundedRectangle (b, r);
        }
        if (isDown)
        {
            g.setColour (juce::Colour (0x24000000));
            g.fillRoundedRectangle (b, r);
        }
        return;
    }

    // Pressed wins over hovered; a plain button gets only one of the two shifts.
    const auto base = isDown ? colour.darker (pressDarken) : isHighlighted ? colour.brighter (hoverLighten) : colour;
    // A vertical gradient, from slightly lighter at the top down to the base colour at the bottom.
    g.setGradientFill (juce::ColourGradient (base.brighter (gradientLift), 0.0f, b.getY(), base, 0.0f, b.getHeight() + 0.5f, false));
    g.fillRoundedRectangle (b, r);
    // A hovered plain button gets a translucent accent outline in place of the border colour.
    g.setColour (isHighlighted ? juce::Colour (palette::accent).withAlpha ((juce::uint8) 0x8C) : juce::Colour (palette::border));
    g.drawRoundedRectangle (b, r, 1.0f);
}

void Theme::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // Always drawn in the off text colour in the bold control font, whatever the button's toggle
    // state.
    drawSymbolText (g, button.getButtonText(), uiFont (controlFontHeight, true),
                    button.findColour (juce::TextButton::textColourOffId), button.getLocalBounds(),
                    juce::Justification::centred, false);
}

void Theme::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    static constexpr float radius = 11.0f, highlightCut = 0.6f;
    // The menu body is inset 2 px from the window edge on every side.
    const auto m = clampedSize (juce::Rectangle<float> (2.0f, 2.0f, (float) width - 4.0f, (float) height - 4.0f));
    // Without a compositor the menu window is opaque and its rounded corners would show garbage.
    if (! juce::Desktop::canUseSemiTransparentWindows())
        g.fillAll (juce::Colour (palette::background));
    g.setGradientFill (juce::ColourGradient (juce::Colour (palette::raisedSurface), 0.0f, m.getY(),
                                             juce::Colour (palette::surface), 0.0f, m.getBottom(), false));
    g.fillRoundedRectangle (m, radius);

    // The highlight lights the menu's top rim only: drawn whole, its lower edge would cross the
    // first row of a short menu, under its text.
    auto top = m.reduced (1.0f);
    // The rim keeps the top 40% of the body's height, less 2 px. The clip below then shows only
    // its upper arc. For example, a 200 px menu has a 196 px body; the rim is 194 − 117.6 = 76.4
    // px tall, and only its top 8 px are drawn.
    top = clampedSize (top.withHeight (top.getHeight() - highlightCut * m.getHeight()));
    {
        const juce::Graphics::ScopedSaveState rim (g);
        // The clip is the menu's border height, the same 8 px that getPopupMenuBorderSize returns.
        g.reduceClipRegion (0, 0, width, getPopupMenuBorderSize());
        g.setColour (juce::Colour (0x0DFFFFFF));
        g.drawRoundedRectangle (top, radius, 1.0f);
    }

    g.setColour (juce::Colour (palette::border));
    g.drawRoundedRectangle (m.reduced (0.5f), radius, 1.0f);
}

void Theme::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                               bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                               const juce::String& shortcutText, const juce::Drawable*, const juce::Colour* textColour)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    if (isSeparator)
    {
        g.setColour (juce::Colour (0xB22A2F39));
        // A 1 px line across the middle of the row, inset 14 px from each side.
        g.fillRect (x + 14, y + h / 2, juce::jmax (0, w - 28), 1);
        return;
    }

    // Disabled items never show the accent highlight, even under the mouse.
    if (isActive && isHighlighted)
    {
        g.setColour (juce::Colour (palette::accent));
        g.fillRoundedRectangle (juce::Rectangle<int> (x + 6, y + 1, juce::jmax (0, w - 12), juce::jmax (0, h - 2)).toFloat(), 7.0f);
    }

    // Disabled items are dimmed. Highlighted ones use the background colour against the accent
    // fill. Otherwise the item's own colour is used if given, else plain text.
    const auto colour = ! isActive ? juce::Colour (palette::dimText)
                      : isHighlighted ? juce::Colour (palette::background)
                      : textColour != nullptr ? *textColour : juce::Colour (palette::text);

    auto content = juce::Rectangle<int> (x + 16, y + 1, juce::jmax (0, w - 32), juce::jmax (0, h - 2));
    // The tick column is always taken, up to 18 px, so text lines up whether or not an item is
    // ticked.
    auto tickColumn = content.removeFromLeft (juce::jmin (18, content.getWidth()));

    if (isTicked)
    {
        static constexpr int box = 11;
        // The tick sits in an 11 px box, centred in the tick column and in the row.
        const auto left = (float) (tickColumn.getX() + (tickColumn.getWidth() - box) / 2);
        const auto top = (float) (y + 1 + (h - 2 - box) / 2);
        juce::Path tick;
        tick.startNewSubPath (left, top + 6.5f);
        tick.lineTo (left + 4.5f, top + 11.0f);
        tick.lineTo (left + 11.0f, top);
        g.setColour (colour);
        g.strokePath (tick, roundStroke (1.8f));
    }

    if (hasSubMenu)
    {
        // The chevron's 16 px comes off the right before the shortcut's. A shortcut therefore sits
        // left of the arrow.
        auto arrow = content.removeFromRight (juce::jmin (16, content.getWidth()));
        const auto cx = (float) arrow.getCentreX();
        const auto cy = (float) (y + 1 + (h - 2) / 2);
        juce::Path chevron;
        chevron.startNewSubPath (cx - 2.0f, cy - 4.0f);
        chevron.lineTo (cx + 2.5f, cy);
        chevron.lineTo (cx - 2.0f, cy + 4.0f);
        g.setColour (colour.withAlpha ((juce::uint8) 0xD9));
        g.strokePath (chevron, roundStroke (1.5f));
    }

    if (shortcutText.isNotEmpty())
    {
        // Up to 56 px for the shortcut, in a smaller, fainter font, right-aligned.
        auto shortcut = content.removeFromRight (juce::jmin (56, content.getWidth()));
        g.setColour (colour.withAlpha ((juce::uint8) 0x8C));
        g.setFont (uiFont (11.0f, false));
        g.drawText (shortcutText, shortcut, juce::Justification::centredRight, true);
    }

    // The label gets whatever width is left after the tick, arrow and shortcut.
    drawSymbolText (g, text, getPopupMenuFont(), colour, content, juce::Justification::centredLeft, true);
}

void Theme::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& name)
{
    // Centred in its row, as an item's text is: at the row's foot it would leave an empty band
    // above the name at the top of the menu.
    g.setColour (juce::Colour (palette::dimText));
    g.setFont (uiFont (11.5f, true));
    g.drawText (name, juce::Rectangle<int> (area.getX() + 16, area.getY(), juce::jmax (0, area.getWidth() - 32), juce::jmax (0, area.getHeight() - 1)),
                juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0x992A2F39));
    // A faint 1 px rule along the row's foot, inset 12 px from each side.
    g.fillRect (area.getX() + 12, area.getBottom() - 1, area.getWidth() - 24, 1);
}

juce::Font Theme::getPopupMenuFont()
{
    return uiFont (controlFontHeight, false);
}

void Theme::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardItemHeight, int& idealWidth, int& idealHeight)
{
    static constexpr int separatorWidth = 60, separatorHeight = 11, minItemHeight = 30, textPadding = 62;
    if (isSeparator)
    {
        idealWidth = separatorWidth;
        idealHeight = separatorHeight;
        return;
    }
    idealHeight = juce::jmax (standardItemHeight, minItemHeight);
    // The measured text width, rounded up, plus fixed room for the insets, tick column and arrow.
    // For example, text measuring 100.3 px gives 101 + 62 = 163.
    idealWidth = (int) std::ceil (symbolTextWidth (text, getPopupMenuFont())) + textPadding;

    // A section header is measured with a standard height of -1 and then grown by half of what
    // is returned here; two thirds of a row make it exactly one row, where the full row would
    // leave an empty band above its text.
    if (standardItemHeight < 0)
        idealHeight = minItemHeight * 2 / 3;
}

int Theme::getPopupMenuBorderSize()
{
    // The inset the menu keeps around its items. drawPopupMenuBackground also uses it as the
    // height of the rim's clip.
    return 8;
}

void Theme::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    static constexpr float radius = 6.0f;
    // Inset by half a pixel, so the 1 px outline lands on whole pixels.
    const auto b = clampedSize (juce::Rectangle<float> (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (palette::comboTop), 0.0f, 0.0f,
                                             juce::Colour (palette::surface), 0.0f, (float) height, false));
    g.fillRoundedRectangle (b, radius);
    // isMouseOver(true) counts children too, so the outline changes while the mouse is anywhere
    // over the box.
    g.setColour (box.isMouseOver (true) ? juce::Colour (0x9912C98A) : juce::Colour (palette::border));
    g.drawRoundedRectangle (b, radius, 1.0f);

    // The chevron is centred 14 px from the right edge and at half the height.
    const auto cx = (float) width - 14.0f, cy = (float) height / 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (cx - 4.0f, cy - 2.0f);
    chevron.lineTo (cx, cy + 2.5f);
    chevron.lineTo (cx + 4.0f, cy - 2.0f);
    g.setColour (juce::Colour (palette::muted));
    g.strokePath (chevron, roundStroke (1.4f));
}

juce::Font Theme::getComboBoxFont (juce::ComboBox&)
{
    return uiFont (controlFontHeight, false);
}

juce::Font Theme::getLabelFont (juce::Label&)
{
    return uiFont (controlFontHeight, false);
}

void Theme::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float minPos, float maxPos,
                              juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only plain horizontal sliders get this look; every other style is drawn by the framework's
    // V4 code.
    if (style != juce::Slider::LinearHorizontal)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, pos, minPos, maxPos, style, slider);
        return;
    }

    static constexpr float trackHeight = 4.0f, thumbDiameter = 14.0f;
    const auto cy = (float) y + (float) height / 2.0f;
    const auto track = juce::Rectangle<float> ((float) x, cy - trackHeight / 2.0f, (float) width, trackHeight);
    g.setColour (juce::Colour (palette::background));
    g.fillRoundedRectangle (track, 2.0f);
    g.setColour (juce::Colour (palette::border));
    g.drawRoundedRectangle (track.reduced (0.3f), 2.0f, 1.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (palette::sliderFillStart), (float) x, cy,
                                             juce::Colour (palette::accent), pos, cy, false));
    // The fill runs from the left end to the thumb position; with the thumb at the left end the
    // width is clamped to zero.
    g.fillRoundedRectangle (clampedSize (track.withWidth (pos - (float) x)), 2.0f);

    // A 14 px thumb is centred on the slider position, with a dark copy 1 px lower as its shadow.
    const auto thumb = juce::Rectangle<float> (thumbDiameter, thumbDiameter).withCentre ({ pos, cy });
    g.setColour (juce::Colour (0x59000000));
    g.fillEllipse (thumb.translated (0.0f, 1.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (palette::text), 0.0f, thumb.getY(),
                                             juce::Colour (palette::muted), 0.0f, thumb.getBottom(), false));
    g.fillEllipse (thumb);
    g.setColour (juce::Colour (palette::accent));
    g.drawEllipse (thumb, 1.6f);
}

void Theme::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float startAngle,
                              float endAngle, juce::Slider&)
{
    static constexpr float knobShare = 0.62f, lineShare = 0.11f, minLine = 2.5f;
    const auto bounds = clampedSize (juce::Rectangle<int> (x, y, width, height).toFloat().reduced (3.0f));
    const auto cx = bounds.getCentreX(), cy = bounds.getCentreY();
    // The knob fits the smaller side after a 3 px inset. A 60 x 60 slider gives a radius of 27, an
    // arc radius of 26 and a line width of max(2.97, 2.5) = 2.97.
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    const auto arcRadius = radius - 1.0f;
    const auto lw = juce::jmax (lineShare * radius, minLine);
    // The value angle interpolates linearly between the start and end angles by the slider's 0 to
    // 1 position.
    const auto angle = startAngle + pos * (endAngle - startAngle);

    juce::Path track;
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
    g.setColour (juce::Colour (palette::knobTrack));
    g.strokePath (track, roundStroke (lw));

    juce::Path value;
    value.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, startAngle, angle, true);
    g.setColour (juce::Colour (palette::accent).withAlpha ((juce::uint8) 0x33));
    // A wider, faint stroke under the value arc gives it a glow.
    g.strokePath (value, roundStroke (lw + 3.0f));
    g.setColour (juce::Colour (palette::accent));
    g.strokePath (value, roundStroke (lw));

    // The knob's radius is 62% of the whole: 16.74 px in the 60 px example.
    const auto k = knobShare * radius;
    const auto knob = juce::Rectangle<float> (2.0f * k, 2.0f * k).withCentre ({ cx, cy });
    g.setGradientFill (juce::ColourGradient (juce::Colour (palette::raisedSurface), 0.0f, knob.getY(),
                                             juce::Colour (palette::knobBottom), 0.0f, knob.getBottom(), false));
    g.fillEllipse (knob);
    g.setColour (juce::Colour (0x47000000));
    g.drawEllipse (knob, 1.0f);
    g.setColour (juce::Colour (0x0DFFFFFF));
    g.drawEllipse (knob.reduced (0.6f), 1.0f);

    // Angles run clockwise from twelve o'clock, so 0 points straight up: (0, −1).
    const juce::Point<float> direction (std::sin (angle), -std::cos (angle));
    const auto outer = juce::Point<float> (cx, cy) + direction * (0.92f * k);
    g.setColour (juce::Colour (palette::text));
    // The pointer runs from 34% to 92% of the knob's radius, with a small dot at its outer end.
    g.drawLine (juce::Line<float> (juce::Point<float> (cx, cy) + direction * (0.34f * k), outer), 2.1f);
    g.setColour (juce::Colour (palette::lightAccent));
    g.fillEllipse (juce::Rectangle<float> (3.0f, 3.0f).withCentre (outer));
}
} // namespace zvl
