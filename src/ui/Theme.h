#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zvl
{
/** The program's look: a dark palette with a green accent and a gold second accent. */
class Theme : public juce::LookAndFeel_V4
{
public:
    Theme();
    ~Theme() override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive, bool isHighlighted,
                            bool isTicked, bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    int getPopupMenuBorderSize() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;

    /** The framework's own colour scheme in this palette. */
    static juce::LookAndFeel_V4::ColourScheme paletteScheme();

    /** Makes `DefaultLook` the framework's default look (the application window's title bar and
        its options button, the file dialogs and every message box), so nothing on screen looks
        stock. */
    static void applyPaletteToDefaultLook();

    /** The corner radius of a button of this bounds height (inset by half a pixel, capped at 9). */
    static float buttonCornerRadius (float buttonHeight);
};

/** The look of whatever has none of its own: the framework's look in the palette and the
    interface font, with message-box icons drawn whole and clear of the text (the framework's own
    let a large icon bleed off the box's corner and under the text's first words). */
class DefaultLook : public juce::LookAndFeel_V4
{
public:
    DefaultLook();

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
};

/** Where a message box of these bounds draws its icon: whole, inside the box, in the column the
    box keeps free left of its text, level with the text's first line. Empty when the box is too
    small for one. */
juce::Rectangle<float> alertIconArea (juce::Rectangle<int> alertBounds);
} // namespace zvl
