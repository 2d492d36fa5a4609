// The page backgrounds and cards are copied from cached images: the images must show what the
// surfaces' own painting shows, and a new image is made exactly when the size or look changes.
#include <ui/Fonts.h>
#include <ui/Palette.h>
#include <ui/SurfaceCache.h>

#include <gtest/gtest.h>

namespace
{
int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()), std::abs ((int) a.getAlpha() - (int) b.getAlpha()) });
}

/** The largest difference of any channel of any pixel between two images of one size. */
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            worst = std::max (worst, channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)));
    return worst;
}

juce::Image paintedWith (const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, 260, 220, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colour (zvl::palette::background));
    paint (g);
    return image;
}
} // namespace

TEST (SurfaceCache, CachedCardsAndCanvasLookLikeTheirOwnPainting)
{
    const auto body = juce::Colour (zvl::palette::cardBody);
    for (const auto bounds : { juce::Rectangle<float> (40.0f, 30.0f, 150.0f, 120.0f), juce::Rectangle<float> (20.5f, 10.25f, 90.0f, 40.0f),
                               juce::Rectangle<float> (0.0f, 0.0f, 260.0f, 64.0f) })
    {
        SCOPED_TRACE (bounds.toString());
        const auto direct = paintedWith ([&] (juce::Graphics& g) { zvl::paintCardSurface (g, bounds, 12.0f, body); });
        // Whatever colour the caller used last, the card is drawn whole.
        const auto cached = paintedWith ([&] (juce::Graphics& g)
        {
            g.setColour (juce::Colour (0x402A2F39));
            zvl::drawCard (g, bounds, 12.0f, body);
        });
        const auto again = paintedWith ([&] (juce::Graphics& g) { zvl::drawCard (g, bounds, 12.0f, body); });
        EXPECT_LE (largestDifference (direct, cached), 2);
        EXPECT_EQ (largestDifference (cached, again), 0);
    }

    const juce::Rectangle<int> area (10, 20, 200, 180);
    const auto direct = paintedWith ([&] (juce::Graphics& g) { zvl::paintCanvasSurface (g, area); });
    const auto cached = paintedWith ([&] (juce::Graphics& g)
    {
        g.setColour (juce::Colour (0x80FFFFFF));
        zvl::drawCanvas (g, area);
    });
    EXPECT_LE (largestDifference (direct, cached), 2);
}

TEST (SurfaceCache, TheSurfacesHaveThePixelsOfTheirPlainFills)
{
    // The canvas is drawn row by row: the same pixels as its gradient filled pixel by pixel.
    const juce::Rectangle<int> area (10, 20, 200, 180);
    const auto plainCanvas = paintedWith ([&] (juce::Graphics& g)
    {
        const auto x = (float) area.getCentreX();
        g.setGradientFill (juce::ColourGradient (juce::Colour (zvl::palette::canvasTop), x, (float) area.getY(),
                                                 juce::Colour (zvl::palette::background), x, (float) area.getBottom(), false));
        g.fillRect (area);
    });
    EXPECT_EQ (largestDifference (plainCanvas, paintedWith ([&] (juce::Graphics& g) { zvl::paintCanvasSurface (g, area); })), 0);

    // A card's shadows are drawn only along its rim, where an opaque body leaves them to be seen.
    const auto body = juce::Colour (zvl::palette::cardBody);
    for (const auto bounds : { juce::Rectangle<float> (40.0f, 30.0f, 150.0f, 120.0f), juce::Rectangle<float> (20.5f, 10.25f, 90.0f, 40.0f) })
    {
        SCOPED_TRACE (bounds.toString());
        const auto overWholeShadows = paintedWith ([&] (juce::Graphics& g)
        {
            g.setColour (juce::Colour (0x38000000));
            g.fillRoundedRectangle (bounds.getX() - 0.5f, bounds.getY() + 1.5f, bounds.getWidth() + 1.0f, bounds.getHeight() + 1.0f, 12.0f);
            g.setColour (juce::Colour (0x1F000000));
            g.fillRoundedRectangle (bounds.translated (0.0f, 5.0f), 12.0f);
            zvl::paintCardSurface (g, bounds, 12.0f, body);
        });
        // Where the card leaves the shadows out (inside its rim), whole shadows beneath change nothing.
        const auto card = paintedWith ([&] (juce::Graphics& g) { zvl::paintCardSurface (g, bounds, 12.0f, body); });
        const auto inner = bounds.reduced (12.0f + 2.0f).getSmallestIntegerContainer().reduced (1);
        for (int y = inner.getY(); y < inner.getBottom(); ++y)
            for (int x = inner.getX(); x < inner.getRight(); ++x)
                ASSERT_EQ (card.getPixelAt (x, y), overWholeShadows.getPixelAt (x, y)) << x << "," << y;
    }
}

TEST (SurfaceCache, ANewImageOnlyForANewSizeOrLook)
{
    zvl::SurfaceCache cache (1024 * 1024);
    int made = 0;
    const auto make = [&made]
    {
        ++made;
        return juce::Image (juce::Image::ARGB, 4, 4, true);
    };
    const auto body = juce::Colour (zvl::palette::cardBody);
    const auto base = zvl::cardKey ({ 10.0f, 10.0f, 100.0f, 60.0f }, 12.0f, body, 1.0f);

    struct Case
    {
        const char* name;
        zvl::SurfaceKey key;
        bool rebuilds;
    };
    const Case cases[] = {
        { "the same card", base, false },
        { "moved by whole pixels", zvl::cardKey ({ 300.0f, 47.0f, 100.0f, 60.0f }, 12.0f, body, 1.0f), false },
        { "resized", zvl::cardKey ({ 10.0f, 10.0f, 101.0f, 60.0f }, 12.0f, body, 1.0f), true },
        { "taller", zvl::cardKey ({ 10.0f, 10.0f, 100.0f, 64.0f }, 12.0f, body, 1.0f), true },
        { "moved by half a pixel", zvl::cardKey ({ 10.5f, 10.0f, 100.0f, 60.0f }, 12.0f, body, 1.0f), true },
        { "another corner", zvl::cardKey ({ 10.0f, 10.0f, 100.0f, 60.0f }, 16.0f, body, 1.0f), true },
        { "another colour", zvl::cardKey ({ 10.0f, 10.0f, 100.0f, 60.0f }, 12.0f, body.brighter (0.1f), 1.0f), true },
        { "a sharper display", zvl::cardKey ({ 10.0f, 10.0f, 100.0f, 60.0f }, 12.0f, body, 2.0f), true },
        { "a canvas of the card's size", zvl::canvasKey ({ 10, 10, 100, 60 }, 1.0f), true },
    };
    for (const auto& c : cases)
    {
        cache.clear();
        made = 0;
        cache.get (base, make);
        cache.get (c.key, make);
        EXPECT_EQ (made, c.rebuilds ? 2 : 1) << c.name;
        EXPECT_EQ (base != c.key, c.rebuilds) << c.name;
    }

    // A canvas depends only on its size, not on where it is drawn.
    EXPECT_EQ (zvl::canvasKey ({ 0, 0, 1280, 800 }, 1.0f), zvl::canvasKey ({ 0, 52, 1280, 800 }, 1.0f));
    EXPECT_NE (zvl::canvasKey ({ 0, 0, 1280, 800 }, 1.0f), zvl::canvasKey ({ 0, 0, 1280, 801 }, 1.0f));
}

TEST (SurfaceCache, KeepsTheMostRecentlyUsedWithinItsBudget)
{
    // Room for the pixels of two 10 x 10 images.
    zvl::SurfaceCache cache (2 * 10 * 10 * 4);
    const auto make = [] { return juce::Image (juce::Image::ARGB, 10, 10, true, juce::SoftwareImageType()); };
    const auto a = zvl::canvasKey ({ 0, 0, 10, 10 }, 1.0f), b = zvl::canvasKey ({ 0, 0, 20, 10 }, 1.0f),
               c = zvl::canvasKey ({ 0, 0, 30, 10 }, 1.0f);
    cache.get (a, make);
    cache.get (b, make);
    cache.get (a, make); // a is now the more recent
    cache.get (c, make); // b goes
    EXPECT_EQ (cache.size(), 2u);
    const int before = cache.made();
    cache.get (a, make);
    EXPECT_EQ (cache.made(), before) << "a stayed";
    cache.get (b, make);
    EXPECT_EQ (cache.made(), before + 1) << "b was dropped";
    EXPECT_LE (cache.bytes(), (size_t) (2 * 10 * 10 * 4));

    // An image larger than the whole budget is still kept while it is the one in use.
    cache.get (zvl::canvasKey ({ 0, 0, 100, 100 }, 1.0f), [] { return juce::Image (juce::Image::ARGB, 100, 100, true, juce::SoftwareImageType()); });
    EXPECT_EQ (cache.size(), 1u);
}

TEST (CardSheen, TracesTheTopAndSidesButNeverCrossesTheCard)
{
    // A card as tall as a Build page card with a row of pills where its sheen ends.
    const juce::Rectangle<float> card (20.0f, 20.0f, 220.0f, 140.0f);
    const auto path = zvl::cardSheenPath (card, 12.0f);
    const auto bounds = path.getBounds();
    EXPECT_NEAR (bounds.getY(), card.getY() + 0.75f, 0.01f);
    EXPECT_NEAR (bounds.getBottom(), card.getY() + 0.45f * card.getHeight() - 0.75f, 0.05f);

    const auto image = paintedWith ([&] (juce::Graphics& g) { zvl::paintCardSurface (g, card, 12.0f, juce::Colour (zvl::palette::cardBody)); });
    // Across the middle of the card, the rows around the sheen's lower end differ only by the
    // body's gentle gradient: no line is drawn there.
    const int end = juce::roundToInt (bounds.getBottom());
    for (int y = end - 2; y <= end + 2; ++y)
        EXPECT_LE (channelDistance (image.getPixelAt (130, y), image.getPixelAt (130, y + 1)), 1) << "row " << y;
    // The top edge does carry the sheen: lighter than the body just beneath it.
    EXPECT_GT (image.getPixelAt (130, (int) card.getY() + 1).getBrightness(), image.getPixelAt (130, (int) card.getY() + 4).getBrightness());
}
