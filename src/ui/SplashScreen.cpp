/*
 * Shows an opening splash over the window: it fades in, grows a wordmark, turns a spinner ring and
 * fills a progress bar for SplashScreen::duration seconds, then fades out, hides and calls onDone.
 * start resets the state and runs a timer, and each tick (or advance, which counts ticks instead
 * of reading the clock) passes elapsed seconds to showTime. showTime sets the opacity from
 * splashAlpha, repaints the whole splash or only its moving parts, and retunes the timer. While
 * fading, the splash keeps a snapshot of the parent beneath it so it can stay opaque and paint
 * that picture itself. Still content is cached as a background image and the grown wordmark as a
 * sprite, and a click ends the splash early; the About panel is built here too.
 */
#include "SplashScreen.h"

#include "Fonts.h"
#include "Palette.h"

namespace zvl
{
namespace
{
// Seconds from the first frame: fully in by 0.45 s, and the fade-out starts at 2.4 s and lasts
// 0.65 s, so alpha reaches zero at 3.05 s.
constexpr float fadeInEnd = 0.45f, fadeOutStart = 2.4f, fadeOutLength = 0.65f;
constexpr float wordmarkHeight = 62.0f, wordmarkGrowTime = 0.7f, wordmarkStartShare = 0.93f;
constexpr float progressWidth = 240.0f, progressMin = 3.0f;
// Thirty frames a second: each frame wakes the application twice (its timer, its paint), and at
// sixty that alone costs more than the drawing; the slow ring looks the same.
constexpr int frameMs = 33;
// A fade repaints the whole window on every frame, so it steps at twenty frames a second.
constexpr int fadeFrameMs = 50;
constexpr float captionKerning = 0.16f;

// Quadratic ease-out on 0..1: x = 0.5 gives 1 - 0.25 = 0.75, so motion is quick at first and slows
// into 1.
float easeOut (float x)
{
    const auto rest = 1.0f - x;
    return 1.0f - rest * rest;
}

// Paragraphs wrap at word boundaries within the width and are cut at the bottom of their area.
void drawParagraph (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<int> area)
{
    juce::GlyphArrangement glyphs;
    // The y given is the baseline, so the font's ascent is added to put the top of the first line
    // at the area's top.
    glyphs.addJustifiedText (font, text, (float) area.getX(), (float) area.getY() + font.getAscent(), (float) area.getWidth(),
                             juce::Justification::left);
    // The clip is undone when `state` leaves scope, so the cut at the area's bottom does not reach
    // later drawing.
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area);
    glyphs.draw (g);
}

juce::PathStrokeType roundStroke (float width)
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}
} // namespace

// Fade-in times fade-out squared. At t = 0.225 the fade-in is easeOut(0.5) = 0.75 and the fade-out
// is 1, giving 0.75. At t = 2.725 the fade-out is 1 - 0.5 = 0.5, giving 0.25. Before 2.4 s the
// fade-out term stays at 1, and a negative t gives a negative ease that the final limit holds at
// 0.
float splashAlpha (float t)
{
    const auto fadeIn = easeOut (juce::jmin (t / fadeInEnd, 1.0f));
    const auto out = 1.0f - juce::jlimit (0.0f, 1.0f, (t - fadeOutStart) / fadeOutLength);
    return juce::jlimit (0.0f, 1.0f, fadeIn * out * out);
}

// Grows linearly to 240 px over the splash's duration (120 px halfway), but never narrower than 3
// px, so the bar shows at t = 0.
float splashProgressWidth (float t)
{
    return juce::jmax (progressMin, progressWidth * juce::jlimit (0.0f, 1.0f, t / SplashScreen::duration));
}

// Starts at 93% of 62 px (57.66) and eases to 62 by 0.7 s. At t = 0.35: 62 * (0.93 + 0.07 * 0.75)
// = 60.915.
float splashWordmarkHeight (float t)
{
    return wordmarkHeight * (wordmarkStartShare + (1.0f - wordmarkStartShare) * easeOut (juce::jmin (t / wordmarkGrowTime, 1.0f)));
}

namespace
{
SpinnerStyle splashSpinner (float width)
{
    return { 0.44f * width, 0.22f, 0.5f, 0x14E6C069,
             16, 4, 104.0f, 0.7f, 0.5f, 1.8f, 2.2f, 2.4f, 0.12f, 0.55f, 0.4f,
             58.24f, 1.54f, 2.2f };
}

// The ring, wordmark and text are centred 12 px above the window's middle, while the progress
// track and the maker line are measured up from the bottom edge.
constexpr float centreLift = 12.0f;
constexpr float progressAboveBottom = 74.0f, progressHeight = 3.0f, progressRadius = 1.5f;
constexpr float makerAboveBottom = 44.0f;
// Until the wordmark has grown, the rows below it move too, so the whole splash repaints.
constexpr double movingLayoutSeconds = wordmarkGrowTime + 0.1;

// A 240 x 3 track centred across the width with its top 74 px above the bottom; in an 800 x 600
// window it starts at (280, 526).
juce::Rectangle<float> progressTrack (float width, float height)
{
    return { width / 2.0f - progressWidth / 2.0f, height - progressAboveBottom, progressWidth, progressHeight };
}
} // namespace

SplashScreen::SplashScreen()
{
    // The splash takes presses itself, so mouseDown can end it, and nothing beneath it gets them
    // while it is up.
    setInterceptsMouseClicks (true, false);
}

SplashScreen::~SplashScreen() = default;

// startedAt is reset so tick restarts the clock on the first frame. Opacity 0 with no snapshot
// leaves the splash see-through, and the timer starts at the fade rate.
void SplashScreen::start()
{
    ticks = 0;
    seconds = 0.0;
    finished = false;
    startedAt = notStarted;
    beneath = {};
    setOpacity (0.0f);
    setVisible (true);
    toFront (false);
    startTimer (fadeFrameMs);
}

void SplashScreen::finish()
{
    // The guard makes onDone run once even when a click and the end of time both arrive; the
    // images are freed because nothing draws them now.
    if (finished)
        return;
    finished = true;
    stopTimer();
    setVisible (false);
    background = {};
    wordmark = {};
    beneath = {};
    if (onDone)
        onDone();
}

void SplashScreen::tick()
{
    // The clock starts with the first frame, so time the application spends starting up before
    // it can paint does not eat into the splash.
    if (startedAt == notStarted)
        startedAt = clock();
    ++ticks;
    showTime (clock() - startedAt);
}

void SplashScreen::advance()
{
    // Time here is the tick count over ticksPerSecond, so each call moves it a fixed step whatever
    // the real clock says.
    ++ticks;
    showTime (ticks / ticksPerSecond);
}

void SplashScreen::showTime (double t)
{
    // Negative elapsed time is treated as zero.
    seconds = juce::jmax (0.0, t);
    const auto alpha = splashAlpha ((float) seconds);
    // Compared on the 0..255 scale: while fully shown both sides are 255, so only the moving parts
    // repaint, and a full repaint happens only when the visible alpha steps.
    if (juce::roundToInt (alpha * 255.0f) != juce::roundToInt (opacity * 255.0f))
    {
        // A fade begins: what lies beneath holds still for its length, so one picture of it serves.
        if (alpha < 1.0f && (opacity >= 1.0f || beneath.isNull()))
            captureBeneath();
        setOpacity (alpha);
        repaint();
    }
    else
    {
        repaintMovingParts();
    }

    // 50 ms whenever the splash is not fully opaque, 33 ms otherwise. The timer is restarted only
    // when the interval differs, and a stopped timer stays stopped.
    const auto interval = opacity < 1.0f ? fadeFrameMs : frameMs;
    if (isTimerRunning() && getTimerInterval() != interval)
        startTimer (interval);

    if (seconds >= duration && ! finished)
        finish();
}

void SplashScreen::setOpacity (float newOpacity)
{
    // At full opacity the snapshot is no longer drawn, so it is dropped, and the next fade
    // captures a fresh one.
    opacity = newOpacity;
    if (opacity >= 1.0f)
        beneath = {};

    // Fully shown, or faded over its picture of what lies beneath, it paints every pixel, so
    // nothing beneath it is painted; without that picture it is drawn see-through.
    const bool covers = opacity >= 1.0f || (beneath.isValid() && beneath.getBounds() == getLocalBounds());
    // Opaque only while every pixel is painted: a snapshot whose bounds differ from the splash's
    // own would leave gaps, so then it draws see-through.
    if (isOpaque() != covers)
        setOpaque (covers);
}

void SplashScreen::captureBeneath()
{
    // Cleared first, so with no parent or an empty size it stays null and setOpacity then leaves
    // the splash see-through.
    beneath = {};
    auto* parent = getParentComponent();
    if (parent == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    // The flag makes paint return at once, so the parent's snapshot leaves the splash out; it is
    // restored when `hidden` goes.
    const juce::ScopedValueSetter<bool> hidden (hiddenForSnapshot, true);
    const bool wasOpaque = isOpaque();
    setOpaque (false); // so that the parent paints what it would show without us
    beneath = parent->createComponentSnapshot (getBounds(), true, 1.0f);
    setOpaque (wasOpaque);
}

// The clip for the fading layer: the spinner ring's bounds, a 560 x 160 box from 50 px above the
// centre to 110 px below it for the text, and the progress track grown by 1 px.
juce::RectangleList<int> SplashScreen::movingParts() const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const juce::Point<float> centre { w / 2.0f, h / 2.0f - centreLift };
    juce::RectangleList<int> parts (spinnerRingBounds (centre, splashSpinner (w)));
    // The wordmark, the concept line and the tagline below it, at their largest.
    static constexpr float textHalfWidth = 280.0f, above = 50.0f, below = 110.0f;
    parts.add (juce::Rectangle<float> (centre.x - textHalfWidth, centre.y - above, 2.0f * textHalfWidth, above + below)
                   .getSmallestIntegerContainer());
    parts.add (progressTrack (w, h).expanded (1.0f).getSmallestIntegerContainer());
    return parts;
}

void SplashScreen::repaintMovingParts()
{
    // For the first 0.8 s the wordmark grows and the text rows under it shift with its height, so
    // everything repaints.
    if (seconds < movingLayoutSeconds)
    {
        repaint();
        return;
    }

    // After that only the ring and the progress fill change between frames.
    const auto w = (float) getWidth(), h = (float) getHeight();
    repaint (spinnerRingBounds ({ w / 2.0f, h / 2.0f - centreLift }, splashSpinner (w)));
    repaint (progressTrack (w, h).expanded (1.0f).getSmallestIntegerContainer());
}

void SplashScreen::timerCallback()
{
    tick();
}

void SplashScreen::mouseDown (const juce::MouseEvent&)
{
    finish();
}

void SplashScreen::resized()
{
    // The background was painted at the old size, so it is rebuilt on the next paint. A snapshot
    // is retaken only mid-fade, and setOpacity re-checks whether the splash still covers its new
    // bounds.
    background = {};
    if (isVisible() && opacity < 1.0f && beneath.isValid())
        captureBeneath();
    setOpacity (opacity);
}

void SplashScreen::drawWordmark (juce::Graphics& g, juce::Point<float> centre, float markHeight)
{
    // Stroking the mark's paths is the dearest part of a frame; once it has grown it no longer
    // changes, so it is drawn from an image made once.
    const bool grown = markHeight >= wordmarkHeight;
    // The sprite is made once, at the first grown frame, and then blitted at the current rounded
    // centre.
    if (grown && wordmark.isValid())
    {
        g.setOpacity (1.0f); // an image takes the alpha of the colour set last
        g.drawImageAt (wordmark, juce::roundToInt (centre.x) - wordmark.getWidth() / 2, juce::roundToInt (centre.y) - wordmark.getHeight() / 2);
        return;
    }

    float markWidth = 0.0f;
    auto mark = veskWordmark (markHeight, markWidth);
    const auto stroke = wordmarkStrokeWidth (markHeight);
    // The glow stroke is 5 px wider than the line, and the margin keeps its full width clear of
    // the sprite's edges.
    const auto margin = std::ceil (stroke + 5.0f);
    const auto paintMark = [&] (juce::Graphics& target, juce::Point<float> at)
    {
        auto placed = mark;
        placed.applyTransform (juce::AffineTransform::translation (at.x - markWidth / 2.0f, at.y - markHeight / 2.0f));
        target.setColour (juce::Colour (0x3812C98A));
        target.strokePath (placed, roundStroke (stroke + 5.0f));
        target.setColour (juce::Colour (palette::text));
        target.strokePath (placed, roundStroke (stroke));
    };

    if (! grown)
    {
        paintMark (g, centre);
        return;
    }

    // Both sizes are even, so half of each is exact: a markWidth of 301.3 with a margin of 9 gives
    // 2 * ceil(159.65) = 320.
    const auto spriteWidth = 2 * (int) std::ceil (markWidth / 2.0f + margin);
    const auto spriteHeight = 2 * (int) std::ceil (markHeight / 2.0f + margin);
    wordmark = juce::Image (juce::Image::ARGB, spriteWidth, spriteHeight, true);
    {
        juce::Graphics sprite (wordmark);
        // The sprite's centre falls where the mark's centre falls on screen, to the pixel.
        paintMark (sprite, { (float) (spriteWidth / 2) + (centre.x - (float) juce::roundToInt (centre.x)),
                             (float) (spriteHeight / 2) + (centre.y - (float) juce::roundToInt (centre.y)) });
    }
    g.setOpacity (1.0f);
    g.drawImageAt (wordmark, juce::roundToInt (centre.x) - spriteWidth / 2, juce::roundToInt (centre.y) - spriteHeight / 2);
}

void SplashScreen::paint (juce::Graphics& g)
{
    // Nothing is drawn while the parent is being snapshotted, or when fully transparent and not
    // covering.
    if (hiddenForSnapshot || (opacity <= 0.0f && ! isOpaque()))
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    const juce::Point<float> centre { w / 2.0f, h / 2.0f - centreLift };
    const auto cy = centre.y;
    const auto t = (float) seconds;
    const auto style = splashSpinner (w);
    const auto track = progressTrack (w, h);

    // Built once per size: the canvas, spinner glow, empty track and maker caption, which never
    // move; jmax guards a zero-size image.
    if (background.isNull())
    {
        background = juce::Image (juce::Image::RGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), false);
        juce::Graphics bg (background);
        drawCanvas (bg, getLocalBounds());
        drawSpinnerGlow (bg, centre, style);

        bg.setColour (juce::Colour (palette::border));
        bg.fillRoundedRectangle (track, progressRadius);

        bg.setColour (juce::Colour (palette::dimText));
        bg.setFont (uiFont (9.0f, true).withExtraKerningFactor (captionKerning));
        bg.drawText ("HALLOMIRE", juce::Rectangle<int> (0, (int) (h - makerAboveBottom), getWidth(), 14), juce::Justification::centred, false);
    }

    // Fading: the picture of what lies beneath, the still background over it at the splash's
    // opacity, and the moving parts through a layer no bigger than they are.
    const bool fading = opacity < 1.0f;
    // An opaque splash hides the parent's painting, so mid-fade it draws the snapshot of what lies
    // beneath itself.
    if (fading && isOpaque())
        g.drawImageAt (beneath, 0, 0);
    if (fading)
        g.setOpacity (opacity);
    g.drawImageAt (background, 0, 0);

    const juce::Graphics::ScopedSaveState state (g);
    if (fading)
    {
        // Clipping to the moving parts keeps the layer small, and the layer applies the opacity to
        // the ring, wordmark and text together as one picture.
        g.reduceClipRegion (movingParts());
        g.beginTransparencyLayer (opacity);
    }

    drawSpinnerRing (g, centre, t, style);
    const auto markHeight = splashWordmarkHeight (t);
    drawWordmark (g, centre, markHeight);

    // The concept line sits 22 px under the wordmark's current bottom, so it follows the growth;
    // the tagline sits 24 px below that.
    const auto conceptTop = (int) (cy + markHeight / 2.0f + 22.0f);
    g.setColour (juce::Colour (palette::gold));
    g.setFont (uiFont (12.0f, true).withExtraKerningFactor (captionKerning));
    g.drawText ("AURALYND", juce::Rectangle<int> (0, conceptTop, getWidth(), 18), juce::Justification::centred, false);

    g.setColour (juce::Colour (palette::muted));
    g.setFont (uiFont (14.5f, false));
    g.drawText ("Your decisions first. Music that starts with you.", juce::Rectangle<int> (0, conceptTop + 24, getWidth(), 22),
                juce::Justification::centred, false);

    // The fill takes the current progress width, with a gradient from accent to gold across it.
    const auto fill = track.withWidth (splashProgressWidth (t));
    g.setGradientFill (juce::ColourGradient (juce::Colour (palette::accent), fill.getX(), fill.getY(),
                                             juce::Colour (palette::gold), fill.getRight(), fill.getY(), false));
    g.fillRoundedRectangle (fill, progressRadius);

    // Closes the layer opened above; the saved state then restores the clip.
    if (fading)
        g.endTransparencyLayer();
}

//==============================================================================
namespace
{
// A fixed 460 x 492 card whose paint lays out top-down by cutting strips off the inset area: a 38
// px header, a caption, a 36 px footer taken from the bottom, then the paragraphs.
class AboutPanel : public juce::Component
{
public:
    static constexpr int panelWidth = 460, panelHeight = 492;

    AboutPanel() { setSize (panelWidth, panelHeight); }
    ~AboutPanel() override = default;

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (palette::cardBody));
        g.setColour (juce::Colour (palette::border));
        g.drawRect (getLocalBounds(), 1);

        auto area = getLocalBounds().withTrimmedLeft (24).withTrimmedRight (24).withTrimmedTop (22).withTrimmedBottom (22);

        auto header = area.removeFromTop (38);
        drawBadge (g, header.removeFromLeft (38).toFloat());
        header.removeFromLeft (14);
        g.setColour (juce::Colour (palette::text));
        g.setFont (logoFont (25.0f, true).withExtraKerningFactor (0.06f));
        g.drawText ("VESK", header, juce::Justification::centredLeft, false);
        g.setColour (juce::Colour (palette::dimText));
        g.setFont (uiFont (12.5f, false));
        g.drawText ("v" + juce::String (VESK_VERSION), header, juce::Justification::centredRight, false);

        area.removeFromTop (18);
        g.setColour (juce::Colour (palette::gold));
        g.setFont (uiFont (12.5f, true).withExtraKerningFactor (captionKerning));
        g.drawText ("AURALYND (ALD)", area.removeFromTop (18), juce::Justification::centredLeft, false);

        // The footer is taken before the paragraphs, so the second paragraph gets whatever lies
        // between the first and the footer, and it is cut at that height.
        auto footer = area.removeFromBottom (36);
        g.setFont (uiFont (11.5f, true).withExtraKerningFactor (captionKerning));
        g.drawText (juce::String::fromUTF8 ("Auralynd\xe2\x84\xa2"), footer.removeFromTop (18), juce::Justification::centredLeft, false);
        g.setColour (juce::Colour (palette::dimText));
        g.setFont (uiFont (12.0f, false));
        g.drawText ("Human-led composition, by Hallomire.", footer, juce::Justification::centredLeft, false);

        area.removeFromTop (14);
        g.setColour (juce::Colour (palette::muted));
        const auto paragraphFont = uiFont (15.5f, false);
        drawParagraph (g, juce::String::fromUTF8 ("Auralynd (ALD) is the next evolution of AI in music\xe2\x80\x94putting human creativity first "
                                                  "from start to finish. Every decision begins with your input, giving you control over "
                                                  "the creative process while AI helps bring your musical vision to life."),
                       paragraphFont, area.removeFromTop (118));
        area.removeFromTop (12);
        drawParagraph (g, juce::String::fromUTF8 ("With ALD, creators shape the music from the very beginning by making intentional musical "
                                                  "decisions\xe2\x80\x94such as style, instrumentation, harmony, rhythm, sound design, structure, "
                                                  "and production direction. AI then works within those creative choices to help bring the "
                                                  "user's vision to life."),
                       paragraphFont, area);
    }

private:
    static constexpr float captionKerning = 0.16f;
};
} // namespace

// The caller owns the returned panel.
std::unique_ptr<juce::Component> makeAboutPanel()
{
    return std::make_unique<AboutPanel>();
}
} // namespace zvl
