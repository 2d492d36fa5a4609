/*
 * Supplies the editor's fonts and draws its painted surfaces, brand marks, spinner and vector
 * symbols. Fonts use an installed face when one is found, and otherwise a typeface embedded in the
 * binary; each face, and each check of the installed fonts, is made once per run. Canvases and
 * cards are painted once into software images at the display's physical pixel scale, kept in the
 * shared surface cache, and drawn back at that scale by drawCached. At one pixel per pixel the
 * canvas is instead filled row by row from a one-pixel column. drawSymbolText cuts text into runs,
 * drawing certain characters as paths and measuring them exactly as symbolTextWidth does.
 */
#include "Fonts.h"

#include "Palette.h"
#include "SurfaceCache.h"

#include <VeskFonts.h>

#include <cmath>
#include <functional>

namespace zvl
{
namespace
{
// This is the preferred UI face when it is installed; otherwise uiFont falls back to the embedded
// face.
const juce::String uiTypefaceName { "Avenir Next" };

juce::Typeface::Ptr loadEmbedded (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
}

// Loaded on first use and kept for the whole run: every font made from them shares one face.
const juce::Typeface::Ptr& embeddedUiFace (bool bold)
{
    // Both weights load on the first call, whichever one is asked for, because control passes both
    // declarations. The references returned stay valid for the rest of the run.
    static const juce::Typeface::Ptr regular = loadEmbedded (VeskFonts::ManropeRegular_ttf, VeskFonts::ManropeRegular_ttfSize);
    static const juce::Typeface::Ptr heavy = loadEmbedded (VeskFonts::ManropeBold_ttf, VeskFonts::ManropeBold_ttfSize);
    return bold ? heavy : regular;
}

const juce::Typeface::Ptr& embeddedLogoFace()
{
    static const juce::Typeface::Ptr face = loadEmbedded (VeskFonts::BebasNeueBold_otf, VeskFonts::BebasNeueBold_otfSize);
    return face;
}

bool uiTypefaceInstalled()
{
    // The list of installed fonts is scanned once per run, so a face installed later is not seen
    // until the next start.
    static const bool installed = juce::Font::findAllTypefaceNames().contains (uiTypefaceName);
    return installed;
}

// The height is set on a font built from the shared face, so every size reuses the one typeface
// already loaded.
juce::Font fontFromFace (const juce::Typeface::Ptr& face, float height)
{
    return juce::Font (face).withHeight (height);
}
} // namespace

juce::Font uiFont (float height, bool bold)
{
    // With the installed face, bold is requested through the style flag; the fallback picks the
    // separate bold file instead.
    if (uiTypefaceInstalled())
        return juce::Font (uiTypefaceName, height, bold ? juce::Font::bold : juce::Font::plain);
    return fontFromFace (embeddedUiFace (bold), height);
}

juce::String pickLogoTypeface (const juce::StringArray& installed)
{
    // The candidates are tried in order and the first one installed wins; the match is
    // case-sensitive. An empty result sends logoFont to the embedded face.
    static const char* const candidates[] = { "Phosphate", "Avenir Next Condensed", "Futura", "Gill Sans", "Optima" };
    for (auto* name : candidates)
        if (installed.contains (name, false))
            return name;
    return {};
}

juce::String logoTypeface()
{
    // The choice is made from the installed list on the first call and kept for the rest of the
    // run.
    static const juce::String chosen = pickLogoTypeface (juce::Font::findAllTypefaceNames());
    return chosen;
}

juce::Font logoFont (float height, bool bold)
{
    auto chosen = logoTypeface();
    if (chosen.isNotEmpty())
        return juce::Font (chosen, height, bold ? juce::Font::bold : juce::Font::plain);
    // The embedded display face has a single heavy weight, which is what every title asks for.
    return fontFromFace (embeddedLogoFace(), height);
}

namespace
{
// Room around a card's bounds in its cached image for the shadows, which reach 0.5 past its
// sides and 5 below it, and for their anti-aliased edges.
static constexpr float kCardMarginX = 2.0f, kCardMarginTop = 2.0f, kCardMarginBottom = 7.0f;
} // namespace

float physicalScale (juce::Graphics& g)
{
    // The scale is clamped to be positive, so that the image sizes and the 1 / scale in drawCached
    // stay finite.
    return juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

// Paints through `paint` into a new software image sized in physical pixels for the given logical
// size; drawCached draws it back at the same `scale`.
juce::Image paintedImage (juce::Image::PixelFormat format, float logicalWidth, float logicalHeight, float scale,
                          const std::function<void (juce::Graphics&)>& paint)
{
    // Each side is rounded up to whole physical pixels and kept at least 1: 100.3 logical pixels
    // at scale 2 give 201. The image starts cleared.
    juce::Image image (format, juce::jmax (1, (int) std::ceil (logicalWidth * scale)),
                       juce::jmax (1, (int) std::ceil (logicalHeight * scale)), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // Scaling the context lets `paint` work in logical coordinates while it fills physical pixels.
    g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
    return image;
}

void drawCached (juce::Graphics& g, const juce::Image& image, juce::Point<float> origin, float scale)
{
    // An image is drawn with the opacity of the current colour, which is whatever the caller set last.
    const juce::Graphics::ScopedSaveState state (g);
    g.setOpacity (1.0f);
    // Scaling by 1 / scale undoes the scale the image was painted at; the image is then placed at
    // `origin` in logical coordinates.
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale).translated (origin));
}

namespace
{
juce::ColourGradient canvasGradient (float x, float top, float bottom)
{
    // Both ends of the gradient share the same x, so its colour depends on y alone, which is what
    // canvasColumn relies on.
    return juce::ColourGradient (juce::Colour (palette::canvasTop), x, top, juce::Colour (palette::background), x, bottom, false);
}

/** The canvas gradient runs straight down, so each of its rows is one colour: a column one pixel
    wide painted with it holds them all. */
juce::Image canvasColumn (int height)
{
    // An RGB image that is not cleared is enough here, because the fill below covers its single
    // column.
    juce::Image column (juce::Image::RGB, 1, juce::jmax (1, height), false, juce::SoftwareImageType());
    juce::Graphics g (column);
    g.setGradientFill (canvasGradient (0.0f, 0.0f, (float) height));
    g.fillRect (0, 0, 1, height);
    return column;
}

/** Fills the part of `area` inside the clip row by row with the column's colours: the pixels a
    fill of the gradient gives, at a fraction of its cost. One pixel per pixel only. */
void fillCanvasRows (juce::Graphics& g, juce::Rectangle<int> area, const juce::Image& column)
{
    // Only the rows inside the clip are filled, one fillRect per row, each in the colour the
    // column holds at that row's offset from the area's top. An area starting at y = 72 fills row
    // 100 with column pixel 28.
    const auto visible = g.getClipBounds().getIntersection (area);
    for (int y = visible.getY(); y < visible.getBottom(); ++y)
    {
        g.setColour (column.getPixelAt (0, y - area.getY()));
        g.fillRect (visible.getX(), y, visible.getWidth(), 1);
    }
}

bool onePixelPerPixel (juce::Graphics& g)
{
    // The tolerance absorbs rounding in the reported scale: a scale of 1.0005 still counts as one
    // pixel per pixel.
    return std::abs (physicalScale (g) - 1.0f) < 0.001f;
}
} // namespace

// Used both directly and inside drawCanvas's cached image: at one pixel per pixel it fills row by
// row, and otherwise it uses the full gradient.
void paintCanvasSurface (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (onePixelPerPixel (g))
    {
        // A fresh column is painted on every call here, whereas drawCanvas takes its column from
        // the shared cache.
        fillCanvasRows (g, area, canvasColumn (area.getHeight()));
        return;
    }
    // Between physical rows the colour moves on too; only the gradient's own fill gets them all.
    g.setGradientFill (canvasGradient ((float) (area.getX() + area.getWidth() / 2), (float) area.getY(), (float) area.getBottom()));
    g.fillRect (area);
}

juce::Path cardSheenPath (juce::Rectangle<float> r, float radius)
{
    static constexpr float highlightShare = 0.45f;

    // The sheen is inset by 0.75 and its height is cut to the card's top 45 %. For a card 100
    // high, 98.5 - 55 leaves 43.5.
    auto sheen = r.reduced (0.75f);
    sheen.setWidth (juce::jmax (0.0f, sheen.getWidth()));
    sheen.setHeight (juce::jmax (0.0f, sheen.getHeight() - (1.0f - highlightShare) * r.getHeight()));

    // Open at the bottom: a closed outline would draw its lower edge straight across the card's
    // first row of controls.
    const auto corner = juce::jmin (radius, sheen.getWidth() / 2.0f, sheen.getHeight());
    juce::Path p;
    // A card too small for a sheen gets an empty path.
    if (sheen.isEmpty())
        return p;
    p.startNewSubPath (sheen.getX(), sheen.getBottom());
    p.lineTo (sheen.getX(), sheen.getY() + corner);
    // The angles run clockwise from twelve o'clock. This arc goes from 9 o'clock (1.5 pi) to 12 (2
    // pi) and rounds the top-left corner; the next goes from 12 to 3 and rounds the top-right.
    p.addArc (sheen.getX(), sheen.getY(), 2.0f * corner, 2.0f * corner, 1.5f * juce::MathConstants<float>::pi,
              2.0f * juce::MathConstants<float>::pi);
    p.lineTo (sheen.getRight() - corner, sheen.getY());
    p.addArc (sheen.getRight() - 2.0f * corner, sheen.getY(), 2.0f * corner, 2.0f * corner, 0.0f,
              0.5f * juce::MathConstants<float>::pi);
    p.lineTo (sheen.getRight(), sheen.getBottom());
    return p;
}

// Paints the layers in order (two shadows, the body, the sheen, the border), each one over those
// before it.
void paintCardSurface (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour fill)
{
    static constexpr float bodyLift = 0.045f;
    static constexpr juce::uint32 sheenColour = 0x0BFFFFFF;

    // An opaque body covers the shadows everywhere but along its rim, so there they are drawn
    // with a hole: the same pixels, the fills over a fraction of the card's area.
    const auto hole = r.reduced (radius + 2.0f).getSmallestIntegerContainer().reduced (1).toFloat();
    const auto fillShadow = [&] (juce::Rectangle<float> area, juce::uint32 colour)
    {
        juce::Path shadow;
        shadow.addRoundedRectangle (area, radius);
        if (fill.isOpaque() && ! hole.isEmpty())
        {
            shadow.addRectangle (hole);
            // Even-odd winding turns the inner rectangle into a hole in the rounded shadow; a
            // translucent fill keeps the solid shadow, which shows through it.
            shadow.setUsingNonZeroWinding (false);
        }
        g.setColour (juce::Colour (colour));
        g.fillPath (shadow);
    };
    // The first shadow is half a pixel wider on each side and 1.5 pixels lower; the second is the
    // card moved 5 pixels down. The nearer shadow is the darker of the two.
    fillShadow ({ r.getX() - 0.5f, r.getY() + 1.5f, r.getWidth() + 1.0f, r.getHeight() + 1.0f }, 0x38000000);
    fillShadow (r.translated (0.0f, 5.0f), 0x1F000000);

    const auto centreX = r.getCentreX();
    // The body brightens a little toward the top, running from brighter(0.045) at the top edge to
    // `fill` at the bottom.
    g.setGradientFill (juce::ColourGradient (fill.brighter (bodyLift), centreX, r.getY(), fill, centreX, r.getBottom(), false));
    g.fillRoundedRectangle (r, radius);

    // The sheen fades out down the sides, so that they end without a mark of their own.
    const auto sheen = cardSheenPath (r, radius);
    const auto sheenBounds = sheen.getBounds();
    // The gradient's end is kept at least one pixel below its start, so a flat sheen still gets a
    // gradient with two distinct points.
    g.setGradientFill (juce::ColourGradient (juce::Colour (sheenColour), centreX, sheenBounds.getY(),
                                             juce::Colour (sheenColour).withAlpha ((juce::uint8) 0), centreX,
                                             juce::jmax (sheenBounds.getBottom(), sheenBounds.getY() + 1.0f), false));
    g.strokePath (sheen, juce::PathStrokeType (1.0f));

    g.setColour (juce::Colour (palette::border));
    // The border is drawn last and inset by half a pixel, so a card on whole-pixel bounds gets a
    // crisp one-pixel line.
    g.drawRoundedRectangle (r.reduced (0.5f), radius, 1.0f);
}

void drawCanvas (juce::Graphics& g, juce::Rectangle<int> area)
{
    // An empty area draws nothing and adds no entry to the cache.
    if (area.isEmpty())
        return;
    const auto scale = physicalScale (g);
    if (onePixelPerPixel (g))
    {
        // Filled afresh each time, within the clip: as quick as copying a kept image of the
        // whole canvas, which a new size would first have to paint.
        const auto& column = sharedSurfaces().get (canvasKey (area.withWidth (1), scale),
                                                   [&] { return canvasColumn (area.getHeight()); });
        fillCanvasRows (g, area, column);
        return;
    }
    // At any other scale, the whole canvas is painted once at physical resolution from a zero
    // origin and cached per area and scale.
    const auto& image = sharedSurfaces().get (canvasKey (area, scale), [&]
    {
        return paintedImage (juce::Image::RGB, (float) area.getWidth(), (float) area.getHeight(), scale,
                             [&] (juce::Graphics& ig) { paintCanvasSurface (ig, area.withZeroOrigin()); });
    });
    drawCached (g, image, area.getPosition().toFloat(), scale);
}

void drawCard (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour fill)
{
    const auto scale = physicalScale (g);
    // The origin is snapped down to a whole pixel and moved out by the margins. The card's
    // fractional position survives inside the image as r - origin, and the image itself is always
    // placed at a whole-pixel offset.
    const juce::Point<float> origin (std::floor (r.getX()) - kCardMarginX, std::floor (r.getY()) - kCardMarginTop);
    // A card scrolled out of the painted area costs nothing, not even its image after a resize.
    const auto footprint = juce::Rectangle<float> (origin, r.getBottomRight() + juce::Point<float> (kCardMarginX, kCardMarginBottom));
    if (! g.clipRegionIntersects (footprint.getSmallestIntegerContainer()))
        return;
    const auto& image = sharedSurfaces().get (cardKey (r, radius, fill, scale), [&]
    {
        // The image reaches 2 past the card's right edge and 7 below its bottom, matching the
        // margins the footprint test uses.
        const auto local = r - origin;
        return paintedImage (juce::Image::ARGB, local.getRight() + kCardMarginX, local.getBottom() + kCardMarginBottom,
                             scale, [&] (juce::Graphics& ig) { paintCardSurface (ig, local, radius, fill); });
    });
    drawCached (g, image, origin, scale);
}

float wordmarkStrokeWidth (float height)
{
    static constexpr float strokeShare = 0.135f;
    // A wordmark 40 high gets a stroke 5.4 wide.
    return strokeShare * height;
}

// Builds the wordmark as open paths for height `h` and writes its total width to `width`. The
// paths are inset by half of wordmarkStrokeWidth(h), the stroke they are laid out for.
juce::Path veskWordmark (float h, float& width)
{
    // Box widths of V, E, S and K as shares of the height, and the gap between boxes.
    static constexpr float vBox = 0.9f, eBox = 0.62f, sBox = 0.7f, kBox = 0.72f, gap = 0.36f;
    static constexpr float curve = 0.5523f; // cubic handle length of a quarter ellipse

    // Inset by half the stroke, the stroked letters stay within 0..h vertically and within their
    // own boxes.
    const auto half = wordmarkStrokeWidth (h) / 2.0f;
    const auto top = half, bottom = h - half, middle = h / 2.0f;
    juce::Path p;
    // x moves on one letter at a time. Every box and gap is a share of h, so the total is (0.9 +
    // 0.62 + 0.7 + 0.72 + 3 × 0.36) h = 4.02 h.
    float x = 0.0f;

    // V
    {
        const auto w = vBox * h;
        p.startNewSubPath (x + half, top);
        p.lineTo (x + w / 2.0f, bottom);
        p.lineTo (x + w - half, top);
        x += w + gap * h;
    }
    // E
    {
        const auto w = eBox * h;
        p.startNewSubPath (x + w - half, top);
        p.lineTo (x + half, top);
        p.lineTo (x + half, bottom);
        p.lineTo (x + w - half, bottom);
        p.startNewSubPath (x + half, middle);
        // The middle arm ends 0.1 h short of the box, which is shorter than the top and bottom
        // arms that end at w - half.
        p.lineTo (x + w - 0.1f * h, middle);
        x += w + gap * h;
    }
    // S: an upper bowl open to the right over a lower bowl open to the left
    {
        const auto w = sBox * h;
        const auto left = x + half, right = x + w - half, cx = x + w / 2.0f;
        const auto rx = (right - left) / 2.0f;
        const auto upper = (middle - top) / 2.0f, lower = (bottom - middle) / 2.0f;
        // The S starts and ends at tips 60 % of the way into the top and bottom bowls. In between
        // it passes four extreme points joined by quarter-ellipse cubics.
        p.startNewSubPath (right, top + 0.6f * upper);
        p.cubicTo (right - 0.2f * rx, top + 0.1f * upper, cx + curve * rx, top, cx, top);
        p.cubicTo (cx - curve * rx, top, left, top + upper - curve * upper, left, top + upper);
        p.cubicTo (left, top + upper + curve * upper, cx - curve * rx, middle, cx, middle);
        p.cubicTo (cx + curve * rx, middle, right, middle + lower - curve * lower, right, middle + lower);
        p.cubicTo (right, middle + lower + curve * lower, cx + curve * rx, bottom, cx, bottom);
        p.cubicTo (cx - curve * rx, bottom, left + 0.2f * rx, bottom - 0.1f * lower, left, bottom - 0.6f * lower);
        x += w + gap * h;
    }
    // K
    {
        const auto w = kBox * h;
        p.startNewSubPath (x + half, top);
        p.lineTo (x + half, bottom);
        p.startNewSubPath (x + w - half, top);
        // The upper arm runs down toward the stem at 0.58 h. The lower leg is a subpath of its
        // own, starting 0.2 h right of the stem at 0.43 h.
        p.lineTo (x + half + 0.04f * h, 0.58f * h);
        p.startNewSubPath (x + half + 0.2f * h, 0.43f * h);
        p.lineTo (x + w - half, bottom);
        x += w;
    }

    width = x;
    return p;
}

juce::Path veskMonogram (juce::Rectangle<float> area)
{
    // A tall V: 9.4 x 17.5 inside a 34-pixel badge.
    static constexpr float glyphWidth = 9.4f, glyphHeight = 17.5f;
    // The glyph keeps a fixed size whatever `area` is; only the centre of `area` is used.
    const auto box = juce::Rectangle<float> (glyphWidth, glyphHeight).withCentre (area.getCentre());
    juce::Path p;
    p.startNewSubPath (box.getX(), box.getY());
    p.lineTo (box.getCentreX(), box.getBottom());
    p.lineTo (box.getRight(), box.getY());
    return p;
}

void drawBadge (juce::Graphics& g, juce::Rectangle<float> slot)
{
    static constexpr float side = 34.0f, corner = 9.0f, monogramStroke = 2.7f;
    // The badge is always 34 square and centred on the slot; editorLayout makes its badge slot
    // exactly that size.
    const auto badge = juce::Rectangle<float> (side, side).withCentre (slot.getCentre());
    g.setGradientFill (juce::ColourGradient (juce::Colour (palette::accent), badge.getX(), badge.getY(),
                                             juce::Colour (palette::gold), badge.getRight(), badge.getBottom(), false));
    g.fillRoundedRectangle (badge, corner);
    g.setColour (juce::Colour (palette::background));
    g.strokePath (veskMonogram (badge), juce::PathStrokeType (monogramStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

namespace
{
    constexpr float spinnerHaloPulse = 0.2f, spinnerArcStroke = 2.5f, spinnerDotPulseRate = 2.0f;
}

void drawSpinnerGlow (juce::Graphics& g, juce::Point<float> c, const SpinnerStyle& s)
{
    using palette::withAlpha;
    // The glow's slow breathing would make every frame repaint the whole window; it keeps its
    // mean strength instead.
    juce::ColourGradient glow (withAlpha (palette::accent, s.glowAlpha), c.x, c.y,
                               juce::Colour (palette::accent).withAlpha ((juce::uint8) 0), c.x + s.glowRadius, c.y, true);
    // A gold stop at glowGoldStop sits inside the radial gradient, between the accent at the
    // centre and the transparent rim at glowRadius.
    glow.addColour (s.glowGoldStop, juce::Colour (s.glowGold));
    g.setGradientFill (glow);
    // The gradient fills the whole clip, but it is transparent from glowRadius outward, so nothing
    // shows past that point.
    g.fillAll();
}

juce::Rectangle<int> spinnerRingBounds (juce::Point<float> c, const SpinnerStyle& s)
{
    // The largest halo comes at the pulse peak, where p = 1. The reach also covers the arc's
    // stroke, plus a 2-pixel margin. With ring 20, dot 3 + pulse 1, halo scale 2 and arc 24, it is
    // max(28, 26.5) + 2 = 30.
    const auto biggestHalo = s.haloScale * (s.dotRadius + s.dotPulse);
    const auto reach = juce::jmax (s.ringRadius + biggestHalo, s.arcRadius + spinnerArcStroke) + 2.0f;
    return juce::Rectangle<float> (c.x - reach, c.y - reach, 2.0f * reach, 2.0f * reach).getSmallestIntegerContainer();
}

void drawSpinnerRing (juce::Graphics& g, juce::Point<float> c, float t, const SpinnerStyle& s)
{
    using palette::withAlpha;
    static constexpr float haloPulse = spinnerHaloPulse, arcStroke = spinnerArcStroke, dotPulseRate = spinnerDotPulseRate;
    static constexpr juce::uint32 arcColour = 0xB253E0AC;
    const auto twoPi = juce::MathConstants<float>::twoPi;

    for (int i = 0; i < s.dots; ++i)
    {
        // The dots are spread evenly around the ring and turn together at ringSpeed radians per
        // unit of t.
        const auto a = s.ringSpeed * t + twoPi * (float) i / (float) s.dots;
        const auto x = c.x + s.ringRadius * std::cos (a), y = c.y + s.ringRadius * std::sin (a);
        // p swings between 0 and 1, and pulseStep shifts each dot's phase so that the pulse
        // travels around the ring.
        const auto p = 0.5f + 0.5f * std::sin (dotPulseRate * t + s.pulseStep * (float) i);
        const auto r = s.dotRadius + s.dotPulse * p;
        // Dot 0 and every goldEvery-th dot after it are gold; the rest take the accent colour.
        const auto base = i % s.goldEvery == 0 ? palette::gold : palette::accent;
        const auto halo = s.haloScale * r;
        g.setColour (withAlpha (base, s.haloAlpha + haloPulse * p));
        g.fillEllipse (x - halo, y - halo, 2.0f * halo, 2.0f * halo);
        g.setColour (withAlpha (base, s.coreAlpha + s.corePulse * p));
        g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
    }

    juce::Path arc;
    // The arc's start angle falls as t grows while the dots' angles rise, so with positive speeds
    // the arc turns against the dots.
    arc.addCentredArc (c.x, c.y, s.arcRadius, s.arcRadius, 0.0f, -s.arcSpeed * t, -s.arcSpeed * t + s.arcLength, true);
    g.setColour (juce::Colour (arcColour));
    g.strokePath (arc, juce::PathStrokeType (arcStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
namespace
{
namespace symbols
{
// These are the characters that drawSymbolText replaces with drawn paths instead of font glyphs.
constexpr juce::juce_wchar dropDown = 0x25BE, undo = 0x21B6, play = 0x25B6, stop = 0x25A0, notes = 0x266B,
                           info = 0x24D8, plus = 0xFF0B, again = 0x21BB, sparkles = 0x2728, download = 0x2913;
}

struct SymbolShape
{
    // A symbol may use both paths: `fill` is filled, and `stroke` is outlined at a width scaled
    // from the box.
    juce::Path fill, stroke;
};

void addArrowHead (juce::Path& p, juce::Point<float> tip, juce::Point<float> direction, float size)
{
    // The direction is normalised, so only its angle matters. The two barbs sit `size` back along
    // it and `size` to each side, which makes a right angle at the tip.
    const auto d = direction / std::hypot (direction.x, direction.y);
    const juce::Point<float> normal (-d.y, d.x);
    p.startNewSubPath (tip - d * size + normal * size);
    p.lineTo (tip);
    p.lineTo (tip - d * size - normal * size);
}

void addSparkle (juce::Path& p, juce::Point<float> c, float s)
{
    p.startNewSubPath (c.x, c.y - s);
    // Four quadratic edges pulled in through the centre make a four-pointed star whose points
    // reach `s` from `c`.
    p.quadraticTo (c.x, c.y, c.x + s, c.y);
    p.quadraticTo (c.x, c.y, c.x, c.y + s);
    p.quadraticTo (c.x, c.y, c.x - s, c.y);
    p.quadraticTo (c.x, c.y, c.x, c.y - s);
    p.closeSubPath();
}

// Every shape is drawn in a unit square and scaled into the caller's box.
SymbolShape unitSymbol (juce::juce_wchar c)
{
    SymbolShape s;
    const auto pi = juce::MathConstants<float>::pi;
    switch (c)
    {
        case symbols::dropDown:
            s.fill.addTriangle (0.2f, 0.36f, 0.8f, 0.36f, 0.5f, 0.7f);
            break;
        case symbols::play:
            s.fill.addTriangle (0.26f, 0.18f, 0.26f, 0.82f, 0.82f, 0.5f);
            break;
        case symbols::stop:
            s.fill.addRectangle (0.24f, 0.24f, 0.52f, 0.52f);
            break;
        case symbols::undo:
        {
            const float cx = 0.52f, cy = 0.62f, r = 0.3f;
            // The arc runs from 3 o'clock back over the top to 9 o'clock, with its arrow head on
            // the left end pointing down.
            s.stroke.addCentredArc (cx, cy, r, r, 0.0f, pi * 0.5f, -pi * 0.5f, true);
            addArrowHead (s.stroke, { cx - r, cy + 0.08f }, { 0.0f, 1.0f }, 0.14f);
            break;
        }
        case symbols::again:
        {
            const float cx = 0.5f, cy = 0.53f, r = 0.31f, end = pi * 1.85f;
            s.stroke.addCentredArc (cx, cy, r, r, 0.0f, pi * 0.2f, end, true);
            // The tip is found in the arc's own convention, with angles clockwise from twelve: x
            // uses sin and y uses -cos. The head points along the tangent (cos, sin).
            const juce::Point<float> tip (cx + r * std::sin (end), cy - r * std::cos (end));
            addArrowHead (s.stroke, tip, { std::cos (end), std::sin (end) }, 0.13f);
            break;
        }
        case symbols::info:
            s.stroke.addEllipse (0.1f, 0.1f, 0.8f, 0.8f);
            s.stroke.startNewSubPath (0.5f, 0.46f);
            s.stroke.lineTo (0.5f, 0.7f);
            s.fill.addEllipse (0.44f, 0.25f, 0.12f, 0.12f);
            break;
        case symbols::plus:
            s.stroke.startNewSubPath (0.5f, 0.2f);
            s.stroke.lineTo (0.5f, 0.8f);
            s.stroke.startNewSubPath (0.2f, 0.5f);
            s.stroke.lineTo (0.8f, 0.5f);
            break;
        case symbols::download:
            s.stroke.startNewSubPath (0.5f, 0.14f);
            s.stroke.lineTo (0.5f, 0.66f);
            addArrowHead (s.stroke, { 0.5f, 0.68f }, { 0.0f, 1.0f }, 0.2f);
            s.stroke.startNewSubPath (0.22f, 0.86f);
            s.stroke.lineTo (0.78f, 0.86f);
            break;
        case symbols::sparkles:
            addSparkle (s.fill, { 0.42f, 0.56f }, 0.36f);
            addSparkle (s.fill, { 0.8f, 0.2f }, 0.17f);
            addSparkle (s.fill, { 0.82f, 0.82f }, 0.1f);
            break;
        case symbols::notes:
            s.fill.addEllipse (0.12f, 0.7f, 0.24f, 0.17f);
            s.fill.addEllipse (0.58f, 0.62f, 0.24f, 0.17f);
            s.fill.addQuadrilateral (0.3f, 0.16f, 0.82f, 0.06f, 0.82f, 0.18f, 0.3f, 0.28f);
            s.stroke.startNewSubPath (0.32f, 0.2f);
            s.stroke.lineTo (0.32f, 0.78f);
            s.stroke.startNewSubPath (0.78f, 0.1f);
            s.stroke.lineTo (0.78f, 0.7f);
            break;
        // Any other character gives two empty paths, and drawSymbol then draws nothing for it.
        default:
            break;
    }
    return s;
}

// The difference between the advance and the drawn size leaves 0.1 of the font height on each side
// of a symbol.
constexpr float symbolAdvanceShare = 1.1f; // horizontal room of a symbol, as a share of the font height
constexpr float symbolSizeShare = 0.9f;     // drawn size of a symbol, as a share of the font height
} // namespace

// Lists the same characters that unitSymbol draws, so each one that text layout sets aside has a
// shape.
bool isDrawnSymbol (juce::juce_wchar c)
{
    switch (c)
    {
        case symbols::dropDown: case symbols::undo: case symbols::play: case symbols::stop: case symbols::notes:
        case symbols::info: case symbols::plus: case symbols::again: case symbols::sparkles: case symbols::download:
            return true;
        default:
            return false;
    }
}

void drawSymbol (juce::Graphics& g, juce::juce_wchar c, juce::Rectangle<float> box, juce::Colour colour)
{
    static constexpr float strokeShare = 0.1f;
    static constexpr float minStroke = 1.2f;

    // The symbol keeps its proportions by being drawn in the largest square centred in `box`.
    const auto side = juce::jmin (box.getWidth(), box.getHeight());
    const auto square = juce::Rectangle<float> (side, side).withCentre (box.getCentre());
    const auto toBox = juce::AffineTransform::scale (side).translated (square.getX(), square.getY());
    auto shape = unitSymbol (c);
    g.setColour (colour);
    if (! shape.fill.isEmpty())
        g.fillPath (shape.fill, toBox);
    if (! shape.stroke.isEmpty())
    {
        // The stroke path is transformed before it is stroked, so the stroke width stays in box
        // pixels instead of scaling with the shape: 10 % of the side, at least 1.2.
        shape.stroke.applyTransform (toBox);
        g.strokePath (shape.stroke, juce::PathStrokeType (juce::jmax (minStroke, strokeShare * side),
                                                          juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

namespace
{
struct Run
{
    juce::String text;
    juce::juce_wchar symbol = 0;
};

// Splits the text into maximal runs of ordinary characters, with each drawn symbol as a run of its
// own. Two words around a play symbol give three runs, and the spaces stay in the text runs.
juce::Array<Run> splitRuns (const juce::String& text)
{
    juce::Array<Run> runs;
    juce::String current;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (isDrawnSymbol (c))
        {
            if (current.isNotEmpty())
                runs.add ({ current, 0 });
            current.clear();
            runs.add ({ {}, c });
        }
        else
        {
            current += juce::String::charToString (c);
        }
    }
    if (current.isNotEmpty())
        runs.add ({ current, 0 });
    return runs;
}

float runWidth (const Run& run, const juce::Font& font)
{
    // Symbol runs get a fixed advance and text runs are measured with the font; both drawing and
    // measuring use this one rule.
    return run.symbol != 0 ? symbolAdvanceShare * font.getHeight() : font.getStringWidthFloat (run.text);
}

bool hasDrawnSymbol (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (isDrawnSymbol (*p))
            return true;
    return false;
}
} // namespace

// Sums the same run widths that drawSymbolText advances by, so a caller can size an area to fit
// the text.
float symbolTextWidth (const juce::String& text, const juce::Font& font)
{
    float total = 0.0f;
    for (auto& run : splitRuns (text))
        total += runWidth (run, font);
    return total;
}

void drawSymbolText (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                     juce::Rectangle<int> area, juce::Justification justification, bool useEllipsis)
{
    g.setFont (font);
    g.setColour (colour);
    // Text without a symbol goes to the framework's drawText, the only branch here that honours
    // useEllipsis.
    if (! hasDrawnSymbol (text))
    {
        g.drawText (text, area, justification, useEllipsis);
        return;
    }

    const auto runs = splitRuns (text);
    const auto total = symbolTextWidth (text, font);
    auto x = (float) area.getX();
    // Horizontal justification is applied once, to the whole line. A line wider than the area is
    // not shortened, and when centred it starts left of the area.
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x += ((float) area.getWidth() - total) / 2.0f;
    else if (justification.testFlags (juce::Justification::right))
        x += (float) area.getWidth() - total;

    // Each run is then drawn left-aligned at its own x, keeping only the vertical part of the
    // justification.
    const auto vertical = juce::Justification (justification.getOnlyVerticalFlags() | juce::Justification::left);
    const auto symbolSize = symbolSizeShare * font.getHeight();
    for (auto& run : runs)
    {
        const auto w = runWidth (run, font);
        if (run.symbol != 0)
        {
            // A symbol is centred where a line of this font's height would sit: half a height
            // below the top, half a height above the bottom, or on the area's centre.
            const auto centreY = vertical.testFlags (juce::Justification::top) ? (float) area.getY() + font.getHeight() / 2.0f
                               : vertical.testFlags (juce::Justification::bottom) ? (float) area.getBottom() - font.getHeight() / 2.0f
                                                                                  : (float) area.getCentreY();
            drawSymbol (g, run.symbol, juce::Rectangle<float> (symbolSize, symbolSize).withCentre ({ x + w / 2.0f, centreY }), colour);
            g.setColour (colour);
        }
        else
        {
            g.drawText (run.text, juce::Rectangle<float> (x, (float) area.getY(), w + 1.0f, (float) area.getHeight()), vertical, false);
        }
        x += w;
    }
}
} // namespace zvl
