// The theme, the fonts and the drawing helpers, checked on real renders.
#include <ui/Fonts.h>
#include <ui/Palette.h>
#include <ui/Theme.h>

#include <gtest/gtest.h>

namespace
{
// Paints a TextButton labelled "Go" through the theme at w x h (120 x 34 unless given) into a
// fresh image and returns it. The fill is `colour` and the text takes the palette's background
// colour. The theme is detached again before the button goes out of scope.
juce::Image renderButton (zvl::Theme& theme, juce::uint32 colour, int w = 120, int h = 34)
{
    juce::TextButton button ("Go");
    button.setLookAndFeel (&theme);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (zvl::palette::background));
    button.setBounds (0, 0, w, h);
    // Cleared to transparent, so any pixel the button leaves unpainted keeps alpha 0.
    juce::Image image (juce::Image::ARGB, w, h, true);
    {
        // Scoped so the Graphics context is gone before the look is detached and the image is
        // returned.
        juce::Graphics g (image);
        button.paintEntireComponent (g, false);
    }
    button.setLookAndFeel (nullptr);
    return image;
}

// Sum of the absolute red, green and blue differences, with alpha ignored, so it runs from 0 to
// 765. For example, (10, 20, 30) against (13, 18, 30) gives 3 + 2 + 0 = 5. The tolerances in the
// tests below are in these units.
int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}
} // namespace

TEST (Fonts, InterfaceAndLogoFacesAreTheEmbeddedOnesWhenTheNamedFacesAreMissing)
{
    // Halts the test where that face is installed, because the expected names below hold only when
    // the fonts fall back to the embedded faces.
    ASSERT_FALSE (juce::Font::findAllTypefaceNames().contains ("Avenir Next"));

    // Each row holds the font made, the face name it must report, and the height and bold flag it
    // was asked for.
    const struct { juce::Font font; const char* face; float height; bool bold; } cases[] = {
        { zvl::uiFont (13.5f, true), "Manrope", 13.5f, true },
        { zvl::uiFont (14.0f, false), "Manrope", 14.0f, false },
        { zvl::logoFont (30.0f, true), "Bebas Neue", 30.0f, true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.face);
        EXPECT_EQ (c.font.getTypefacePtr()->getName(), c.face);
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height);
        EXPECT_EQ (c.font.isBold(), c.bold);
        // A width over half the height shows the face has real glyphs for these letters: at 13.5
        // the string must be wider than 6.75.
        EXPECT_GT (c.font.getStringWidthFloat ("VESK"), 0.5f * c.height);
    }

    // Kerned captions keep the embedded face.
    EXPECT_EQ (zvl::uiFont (9.5f, true).withExtraKerningFactor (0.16f).getTypefacePtr()->getName(), "Manrope");
    // Bold is visibly heavier than plain.
    EXPECT_GT (zvl::uiFont (20.0f, true).getStringWidthFloat ("COMPOSE"), zvl::uiFont (20.0f, false).getStringWidthFloat ("COMPOSE"));
}

TEST (Fonts, LogoTypefaceIsTheFirstInstalledCandidate)
{
    // pickLogoTypeface follows its own ranking, not the order of the list it is given. Optima
    // comes first in two rows yet is never returned, lowercase "futura" matches nothing, and an
    // empty list gives the empty name.
    const struct { juce::StringArray installed; const char* expected; } cases[] = {
        { { "Optima", "Futura", "Arial" }, "Futura" },
        { { "Gill Sans", "Phosphate" }, "Phosphate" },
        { { "futura", "Helvetica" }, "" },
        { {}, "" },
        { { "Avenir Next Condensed", "Optima" }, "Avenir Next Condensed" },
    };
    for (auto& c : cases)
        EXPECT_EQ (zvl::pickLogoTypeface (c.installed), c.expected);

    // None of the candidates exists here, so titles use the embedded display face.
    EXPECT_EQ (zvl::logoTypeface(), "");
}

TEST (Fonts, WordmarkStaysInsideItsBand)
{
    for (float h : { 24.0f, 62.0f, 57.66f })
    {
        float width = 0.0f;
        // veskWordmark returns the outline and writes its width into `width`. That starts at 0, so
        // a call that left it unset fails the lower bound below.
        auto path = zvl::veskWordmark (h, width);
        auto bounds = path.getBounds();
        SCOPED_TRACE (h);
        EXPECT_GE (bounds.getX(), 0.0f);
        EXPECT_LE (bounds.getRight(), width + 0.001f);
        // The letters fill the middle 0.865 of the band: for h = 24 the top is at 1.62 and the
        // bottom at 22.38.
        EXPECT_NEAR (bounds.getY(), 0.0675f * h, 0.01f);
        EXPECT_NEAR (bounds.getBottom(), 0.9325f * h, 0.01f);
        // Four boxes of 0.6..1.0 H and three gaps of 0.36 H.
        EXPECT_GE (width, (4 * 0.6f + 3 * 0.36f) * h);
        // For h = 24 the width must lie between 3.48 x 24 = 83.52 and 5.08 x 24 = 121.92.
        EXPECT_LE (width, (4 * 1.0f + 3 * 0.36f) * h);
    }
}

TEST (Fonts, CanvasAndCardPaintTheirGradients)
{
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    {
        juce::Graphics g (image);
        zvl::drawCanvas (g, { 0, 0, 200, 200 });
        // The card spans x 40..160 and y 40..140 with corner radius 12, painted over the canvas.
        zvl::drawCard (g, { 40.0f, 40.0f, 120.0f, 100.0f }, 12.0f, juce::Colour (zvl::palette::cardBody));
    }
    // The top and bottom rows of the canvas, at the middle column, must be within 3 of the
    // gradient's two end colours.
    EXPECT_LE (colourDistance (image.getPixelAt (100, 0), juce::Colour (zvl::palette::canvasTop)), 3);
    EXPECT_LE (colourDistance (image.getPixelAt (100, 199), juce::Colour (zvl::palette::background)), 3);
    // The card body runs from a lifted top to its own colour at the bottom.
    EXPECT_LE (colourDistance (image.getPixelAt (100, 136), juce::Colour (zvl::palette::cardBody)), 4);
    // Row 50 lies near the card's top and row 136 near its bottom edge at 140, so the top must be
    // the brighter.
    EXPECT_GT (image.getPixelAt (100, 50).getBrightness(), image.getPixelAt (100, 136).getBrightness());
    // The shadow darkens the canvas just below the card.
    EXPECT_LT (image.getPixelAt (100, 143).getBrightness(), image.getPixelAt (100, 160).getBrightness());
}

TEST (Fonts, SymbolsMissingFromTheFontsAreDrawn)
{
    const juce::String arrow = juce::String::fromUTF8 ("\xe2\x96\xbe"); // the File menu's drop-down mark
    // ASSERT, since the pixel count below only tells something if the mark is one the code draws
    // itself.
    ASSERT_TRUE (zvl::isDrawnSymbol (arrow[0]));
    EXPECT_FALSE (zvl::isDrawnSymbol ('A'));

    juce::Image image (juce::Image::ARGB, 100, 30, true);
    const auto font = zvl::uiFont (13.5f, true);
    const auto text = "File " + arrow;
    {
        juce::Graphics g (image);
        // Drawn left-justified from x 0, so the mark starts where the width of "File " ends.
        zvl::drawSymbolText (g, text, font, juce::Colours::white, { 0, 0, 100, 30 }, juce::Justification::centredLeft, false);
    }
    // The columns from the width of "File " up to the whole text's width hold only the mark.
    // Counting the pixels there with alpha over 100, across all 30 rows, a count above 4 shows the
    // mark was drawn rather than left blank.
    const auto symbolLeft = (int) font.getStringWidthFloat ("File ");
    const auto symbolRight = (int) zvl::symbolTextWidth (text, font);
    int lit = 0;
    for (int x = symbolLeft; x < symbolRight; ++x)
        for (int y = 0; y < 30; ++y)
            lit += image.getPixelAt (x, y).getAlpha() > 100 ? 1 : 0;
    EXPECT_GT (lit, 4);
}

TEST (Theme, SetsThePaletteOnTheFrameworkColourIds)
{
    zvl::Theme theme;
    // Each id with the ARGB value the theme must hold for it; a failure prints the id in hex.
    const struct { int id; juce::uint32 colour; } cases[] = {
        { juce::ResizableWindow::backgroundColourId, 0xFF0C0E11 }, { juce::Label::textColourId, 0xFFEEF1F5 },
        { juce::ComboBox::backgroundColourId, 0xFF1C2027 },        { juce::ComboBox::textColourId, 0xFFEEF1F5 },
        { juce::ComboBox::outlineColourId, 0xFF2A2F39 },           { juce::ComboBox::arrowColourId, 0xFF97A0AC },
        { juce::PopupMenu::backgroundColourId, 0xFF1C2027 },       { juce::PopupMenu::textColourId, 0xFFEEF1F5 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xFF12C98A }, { juce::PopupMenu::highlightedTextColourId, 0xFF0C0E11 },
        { juce::Slider::textBoxTextColourId, 0xFFEEF1F5 },         { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::TextEditor::backgroundColourId, 0xFF1C2027 },      { juce::TextEditor::outlineColourId, 0xFF2A2F39 },
        { juce::TextEditor::focusedOutlineColourId, 0xFF12C98A },  { juce::ScrollBar::thumbColourId, 0xFF2A2F39 },
    };
    for (auto& c : cases)
        EXPECT_EQ (theme.findColour (c.id).getARGB(), c.colour) << std::hex << c.id;
}

TEST (Theme, FontsAndMenuSizes)
{
    zvl::Theme theme;
    juce::Label label;
    // A large bold font on the label, which getLabelFont must not follow.
    label.setFont (juce::Font (20.0f, juce::Font::bold));
    const auto labelFont = theme.getLabelFont (label);
    EXPECT_FLOAT_EQ (labelFont.getHeight(), 13.5f);
    EXPECT_FALSE (labelFont.isBold());
    EXPECT_EQ (labelFont.getTypefacePtr()->getName(), "Manrope");
    EXPECT_FLOAT_EQ (theme.getPopupMenuFont().getHeight(), 13.5f);
    EXPECT_EQ (theme.getPopupMenuBorderSize(), 8);

    int w = 0, h = 0;
    // A separator (the `true`) comes out 60 x 11 whatever the standard height.
    theme.getIdealPopupMenuItemSize ({}, true, 24, w, h);
    EXPECT_EQ (w, 60);
    EXPECT_EQ (h, 11);

    const auto item = juce::String::fromUTF8 ("Open Project\xe2\x80\xa6");
    // A normal item is its text width rounded up plus 62. A standard height of 24 is raised to 30,
    // while 36 is kept.
    theme.getIdealPopupMenuItemSize (item, false, 24, w, h);
    EXPECT_EQ (w, (int) std::ceil (theme.getPopupMenuFont().getStringWidthFloat (item)) + 62);
    EXPECT_EQ (h, 30);
    theme.getIdealPopupMenuItemSize (item, false, 36, w, h);
    EXPECT_EQ (h, 36);

    EXPECT_FLOAT_EQ (zvl::Theme::buttonCornerRadius (20.0f), 9.0f);
    EXPECT_FLOAT_EQ (zvl::Theme::buttonCornerRadius (14.0f), 6.5f);
}

TEST (Theme, OnlyTheExactAccentGetsThePrimaryLook)
{
    zvl::Theme theme;
    auto primary = renderButton (theme, zvl::palette::accent);
    // A colour close to the accent but not equal to it, which must still get the ordinary flat
    // look.
    auto nearly = renderButton (theme, 0xFF12C98B);

    // Primary: accent at the left end, gold at the right end, no border.
    EXPECT_LE (colourDistance (primary.getPixelAt (6, 25), juce::Colour (zvl::palette::accent)), 40);
    // Column 113 is 6 pixels in from the right end of the 120-wide button, mirroring column 6 at
    // the left; the gradient gets wider tolerances than the flat case.
    EXPECT_LE (colourDistance (primary.getPixelAt (113, 25), juce::Colour (zvl::palette::gold)), 60);
    // Ordinary: one flat colour across, with the border colour on the edge.
    EXPECT_LE (colourDistance (nearly.getPixelAt (6, 25), nearly.getPixelAt (113, 25)), 3);
    // Row 0 at the middle column is the button's top edge, where the ordinary look's border must
    // show.
    EXPECT_LE (colourDistance (nearly.getPixelAt (60, 0), juce::Colour (zvl::palette::border)), 30);
}

TEST (Theme, ButtonTextUsesTheOffColourWhateverTheToggleState)
{
    zvl::Theme theme;
    juce::TextButton button ("X");
    button.setLookAndFeel (&theme);
    button.setClickingTogglesState (true);
    // Toggled on, with distinct on and off text colours, so whichever one the theme uses can be
    // counted in the pixels.
    button.setToggleState (true, juce::dontSendNotification);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (zvl::palette::surface));
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::red);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::blue);
    button.setBounds (0, 0, 60, 30);
    juce::Image image (juce::Image::ARGB, 60, 30, true);
    {
        juce::Graphics g (image);
        button.paintEntireComponent (g, false);
    }
    button.setLookAndFeel (nullptr);

    int red = 0, blue = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x)
        {
            auto c = image.getPixelAt (x, y);
            // A pixel counts as red or blue only when that channel is over 150 and the other is
            // under 80.
            red += c.getRed() > 150 && c.getBlue() < 80 ? 1 : 0;
            blue += c.getBlue() > 150 && c.getRed() < 80 ? 1 : 0;
        }
    EXPECT_GT (red, 5);
    // Not a single blue pixel: the on colour is never used, although the button is toggled.
    EXPECT_EQ (blue, 0);
}

TEST (Theme, MessageBoxIconsSitWholeInTheBoxAndClearOfTheText)
{
    // Message boxes have no owner's look: the default one draws them, and the framework's own
    // drawing lets a large icon bleed off the box's corner and under the first words of the text.
    zvl::Theme::applyPaletteToDefaultLook();
    // Message boxes draw through the framework's default look, so it must now be a DefaultLook
    // carrying the palette.
    auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
    ASSERT_NE (dynamic_cast<zvl::DefaultLook*> (&look), nullptr);
    EXPECT_EQ (look.findColour (juce::AlertWindow::backgroundColourId).getARGB(), zvl::palette::cardBody);

    // The icon area must end at or left of x 80. A pixel within 40 of the icon's colour, by
    // colourDistance, counts as part of the icon.
    static constexpr int textColumn = 80, iconTolerance = 40;
    const struct { juce::MessageBoxIconType type; juce::uint32 colour; } cases[] = {
        { juce::MessageBoxIconType::WarningIcon, zvl::palette::gold },
        { juce::MessageBoxIconType::InfoIcon, zvl::palette::accent },
        { juce::MessageBoxIconType::QuestionIcon, zvl::palette::accent },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE ((int) c.type);
        juce::AlertWindow box ("Replace File?", "\"road-mix.wav\" already exists. Do you want to replace it?", c.type);
        box.addButton ("Replace", 1);
        box.addButton ("Cancel", 0);
        // The checks below need the box to reach past x 80.
        ASSERT_GT (box.getWidth(), textColumn);

        juce::Image image (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
        {
            juce::Graphics g (image);
            box.paintEntireComponent (g, false);
        }

        // The area is computed from the box bounds inset by 1, and must then fit inside an inset
        // of 2.
        const auto area = zvl::alertIconArea (box.getLocalBounds().reduced (1));
        ASSERT_FALSE (area.isEmpty());
        EXPECT_TRUE (box.getLocalBounds().reduced (2).toFloat().contains (area)) << "whole inside the box";
        EXPECT_LE (area.getRight(), (float) textColumn) << "left of the text";

        // Grown by one pixel and rounded outwards, so antialiased edge pixels of the icon count as
        // inside.
        const auto around = area.expanded (1.0f).getSmallestIntegerContainer();
        int inside = 0, outside = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (colourDistance (image.getPixelAt (x, y), juce::Colour (c.colour)) <= iconTolerance)
                    ++(around.contains (x, y) ? inside : outside);
        // At least a quarter of the area's pixels must be in the icon colour, and no pixel of that
        // colour may appear anywhere else in the painted box.
        EXPECT_GT (inside, (int) (area.getWidth() * area.getHeight()) / 4) << "the icon is drawn";
        EXPECT_EQ (outside, 0) << "nothing of it elsewhere";
    }

    // A box too narrow or too low for an icon gets none rather than one that spills out.
    EXPECT_TRUE (zvl::alertIconArea ({ 0, 0, 60, 200 }).isEmpty());
    // A box 60 wide or 36 high gets no area. A box of 400 x 60 may get one, but it must stay
    // inside the box.
    EXPECT_TRUE (zvl::alertIconArea ({ 0, 0, 400, 36 }).isEmpty());
    const auto low = zvl::alertIconArea ({ 0, 0, 400, 60 });
    EXPECT_TRUE (juce::Rectangle<float> (0.0f, 0.0f, 400.0f, 60.0f).contains (low));
}

TEST (Theme, AShortMenusTopHighlightStaysAboveItsFirstRow)
{
    // A header and one item: 76 high with the 8-pixel border. Below the border the background is
    // its top-to-bottom gradient alone, darkening downwards; a highlight line crossing the first
    // row would lighten a pixel on the way.
    zvl::Theme theme;
    static constexpr int width = 200, height = 76;
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        theme.drawPopupMenuBackground (g, width, height);
    }
    const auto border = theme.getPopupMenuBorderSize();
    // Columns 24, 100 and 176 are checked over rows 9 to 67, inside the 8-pixel border. Each pixel
    // must be no brighter than the one above it, with 0.002 of slack for rounding in the gradient.
    for (const int x : { 24, width / 2, width - 24 })
        for (int y = border + 1; y < height - border; ++y)
            EXPECT_LE (image.getPixelAt (x, y).getBrightness(), image.getPixelAt (x, y - 1).getBrightness() + 0.002f)
                << "lighter at " << x << ", " << y;
}
