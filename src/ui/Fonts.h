#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace zvl
{
/** The interface font: "Avenir Next" where it is installed, else the embedded Manrope. */
juce::Font uiFont (float height, bool bold);

/** The display font of titles: the installed logo face, else the embedded Bebas Neue. */
juce::Font logoFont (float height, bool bold);

/** The installed logo typeface's name, chosen once per process; empty when none is installed. */
juce::String logoTypeface();

/** The first logo candidate found among `installed` (exact, case-sensitive); empty when none. */
juce::String pickLogoTypeface (const juce::StringArray& installed);

/** The page background: a vertical gradient over `area` only. */
void drawCanvas (juce::Graphics& g, juce::Rectangle<int> area);

/** A raised card with two soft shadows, a faint top highlight and a border. */
void drawCard (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerRadius, juce::Colour fill);

/* drawCanvas and drawCard copy an image of the surface, made once per size and look (see
   SurfaceCache); these paint the surface itself, which is what those images hold. */
void paintCanvasSurface (juce::Graphics& g, juce::Rectangle<int> area);
void paintCardSurface (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerRadius, juce::Colour fill);

/** Physical pixels per logical pixel of what `g` draws into. */
float physicalScale (juce::Graphics& g);

/** An image of `logicalWidth` x `logicalHeight` at `scale`, painted by `paint` in logical units:
    a still picture kept between paints, at the resolution of the context it is copied into. */
juce::Image paintedImage (juce::Image::PixelFormat format, float logicalWidth, float logicalHeight, float scale,
                          const std::function<void (juce::Graphics&)>& paint);

/** Copies an image made by paintedImage at `scale` to `origin`, pixel for pixel. */
void drawCached (juce::Graphics& g, const juce::Image& image, juce::Point<float> origin, float scale);

/** The card's top highlight: its top edge and rounded corners and its sides down to 45 % of the
    card, open at the bottom. */
juce::Path cardSheenPath (juce::Rectangle<float> bounds, float cornerRadius);

/** The product name as a stroke path `height` high starting at x = 0; `width` receives its advance. */
juce::Path veskWordmark (float height, float& width);

/** The product monogram, fitted and centred into `area`, meant to be stroked. */
juce::Path veskMonogram (juce::Rectangle<float> area);

/** The product badge: a rounded accent-to-gold square with the monogram, 34 x 34 centred in `slot`. */
void drawBadge (juce::Graphics& g, juce::Rectangle<float> slot);

/** The animated spinner of the splash and the generation overlay: a radial glow over the whole
    clip area, a ring of pulsing dots and a turning arc, all centred on `centre`, at clock `t`.
    The glow changes slowly and covers everything, so owners paint it once into their cached
    background (drawSpinnerGlow, at a steady strength) and each frame paints only the ring
    and the arc (drawSpinnerRing) inside spinnerRingBounds. */
struct SpinnerStyle
{
    float glowRadius, glowAlpha, glowGoldStop;
    juce::uint32 glowGold;
    int dots, goldEvery;
    float ringRadius, ringSpeed, pulseStep, dotRadius, dotPulse, haloScale, haloAlpha, coreAlpha, corePulse;
    float arcRadius, arcSpeed, arcLength;
};
void drawSpinnerGlow (juce::Graphics& g, juce::Point<float> centre, const SpinnerStyle& style);
void drawSpinnerRing (juce::Graphics& g, juce::Point<float> centre, float t, const SpinnerStyle& style);
/** The box that the ring and the arc can reach at any clock value. */
juce::Rectangle<int> spinnerRingBounds (juce::Point<float> centre, const SpinnerStyle& style);

/** The stroke that every wordmark is drawn with, for a mark `height` high. */
float wordmarkStrokeWidth (float height);

/** True for the symbols that no shipped font has and that are drawn as paths instead. */
bool isDrawnSymbol (juce::juce_wchar c);

/** Draws one of the drawn symbols into `box` (a square works best). */
void drawSymbol (juce::Graphics& g, juce::juce_wchar c, juce::Rectangle<float> box, juce::Colour colour);

/** Width of a one-line text in which drawn symbols take the place of missing glyphs. */
float symbolTextWidth (const juce::String& text, const juce::Font& font);

/** Draws one line of text in `colour`, drawing the symbols no shipped font has as paths.
    Text without such symbols is drawn exactly as juce::Graphics::drawText would. */
void drawSymbolText (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                     juce::Rectangle<int> area, juce::Justification justification, bool useEllipsis);
} // namespace zvl
