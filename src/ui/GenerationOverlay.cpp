/*
 * Draws the panel that covers the pages during a generation: a cached background image (cover
 * fill, spinner glow, footer line), then each frame the spinner ring, a headline that steps
 * through one of two phrase lists, and an optional status line. A 33 ms timer calls tick, which
 * derives `phase` from the injected clock and repaints only the ring's box, plus the headline or
 * status row when its text has changed. paint and tick use the same row helpers, so each repainted
 * area matches what is drawn there. resized drops the cached background, so the next paint
 * rebuilds it at the new size.
 */
#include "GenerationOverlay.h"

#include "Fonts.h"
#include "Palette.h"

namespace zvl
{
namespace
{
const char* const lines[] = {
    "Analyzing your creative selections",
    "Building music parts influenced by your choices",
    "Exploring melodies, harmonies, rhythms, and textures",
    "Learning from popular synthesizers",
    "Learning from real acoustic instruments",
    "Learning from legendary VST plugins",
    "Learning from professionally crafted sample packs",
    "Learning production techniques from popular beatmakers",
    "Applying educational insights inspired by music production tutorials",
    "Applying mixing techniques inspired by professional sound engineers",
    "Studying song structures across multiple genres",
    "Discovering complementary chord movements",
    "Crafting memorable melodic motifs",
    "Designing expressive instrument layers",
    "Building dynamic drum grooves",
    "Balancing rhythm, melody, and harmony",
    "Matching the energy and mood you've selected",
    "Blending musical inspiration into something original",
    "Cooking up a new idea just for you",
    "Shaping a sound that matches your creative vision",
    "Refining every musical detail",
    "Adding human-inspired musical expression",
    "Ensuring each musical element works together",
    "Creating something fresh\xe2\x80\x94not copying, but inspired by your direction",
    "Preparing editable stems and musical building blocks",
    "Giving you a foundation to make the sample your own",
    "Mapping your creative direction into sound",
    "Building expressive musical phrases",
    "Selecting complementary instrument textures",
    "Sculpting unique timbres",
    "Designing rich harmonic layers",
    "Creating dynamic rhythmic movement",
    "Refining transient detail",
    "Shaping the tonal balance",
    "Enhancing depth and stereo width",
    "Crafting expressive articulations",
    "Developing signature sonic character",
    "Blending acoustic and electronic elements",
    "Fine-tuning velocity and musical dynamics",
    "Building natural instrument expression",
    "Optimizing groove and timing",
    "Generating complementary counter melodies",
    "Exploring fresh chord voicings",
    "Layering textures for greater impact",
    "Creating movement through automation",
    "Balancing frequency ranges for clarity",
    "Adding warmth, punch, and presence",
    "Enhancing musical emotion through arrangement",
    "Refining every note with your selections in mind",
    "Building a production-ready foundation",
    "Transforming your creative vision into a unique musical experience",
    "Running final quality checks",
    "Polishing your sound",
    "Finalizing your unique creation",
    "Almost ready",
    "Your next idea is coming to life",
};

// Used while remixing; the "%PROMPT%" row is replaced in overlayHeadline by the user's remix
// prompt.
const char* const remixLines[] = {
    "Initializing Guided Mode Engine",
    "Reading your original generation",
    "Analyzing musical DNA",
    "Melody \xc2\xb7 chords \xc2\xb7 rhythm \xc2\xb7 energy \xc2\xb7 instrumentation",
    "Understanding your creative direction",
    "%PROMPT%",
    "Planning musical changes",
    "Preserving your original idea while adding new inspiration",
    "Rebuilding the composition",
    "Generating new musical phrases",
    "Creating fresh melodies",
    "Exploring chord variations",
    "Refining grooves",
    "Balancing musical energy",
    "Protecting what makes your idea unique",
    "Applying your requested changes",
    "Finalizing your remix",
    "Polishing transitions",
    "Enhancing instrument balance",
    "Rendering high-quality audio",
    "Almost ready",
    "Your evolved version is on the way",
};

// At unitsPerSecond (about 1.515 clock units a second), one row of 1.5 units lasts about 0.99 s.
constexpr float secondsPerRow = 1.5f; // clock units per headline row (about one second)
// The dot count moves on every 1 / 1.5 ≈ 0.67 clock units, cycling 1, 2, 3.
constexpr float dotRate = 1.5f;
constexpr int maxDots = 3;
constexpr int frameMs = 33;
// The clock advances 0.05 units per 33 ms frame, now by the time that passed rather than by the
// frames that were painted.
constexpr double unitsPerSecond = 0.05 * 1000.0 / frameMs;
// The spinner centre sits 8 px above the middle, and every row below is placed relative to that
// lifted centre.
constexpr float centreLift = 8.0f;
// Example: height 600 gives centre y 292, a headline row from 384 and a status row from 424; with
// width 800 the headline spans x 24 to 776.
constexpr int headlineBelowCentre = 92, headlineHeight = 34, headlineInset = 24;
constexpr int statusBelowCentre = 132, statusHeight = 20;

// The fields follow SpinnerStyle's order: the glow radius is half the overlay width, so the glow
// grows with the window; the rest is fixed (14 dots, ring radius 66, arc radius 33).
SpinnerStyle overlaySpinner (float width)
{
    return { width / 2.0f, 0.2f, 0.45f, 0x12E6C069,
             14, 3, 66.0f, 0.9f, 0.6f, 2.2f, 2.6f, 2.2f, 0.15f, 0.55f, 0.45f,
             33.0f, 1.6f, 2.4f };
}

juce::Point<float> overlayCentre (int width, int height)
{
    return { (float) width / 2.0f, (float) height / 2.0f - centreLift };
}

juce::Rectangle<int> headlineRow (int width, int height)
{
    return { headlineInset, (int) (overlayCentre (width, height).y + (float) headlineBelowCentre), width - 2 * headlineInset, headlineHeight };
}

juce::Rectangle<int> statusRow (int width, int height)
{
    return { 0, (int) (overlayCentre (width, height).y + (float) statusBelowCentre), width, statusHeight };
}
// The button is centred horizontally and hangs from height / 2, not from the lifted centre.
constexpr int buttonWidth = 190, buttonHeight = 34, buttonBelowCentre = 150, buttonAboveBottom = 58;
} // namespace

// The row is floor(t / 1.5) modulo the list length. Example: t = 10 gives row 6 and dots (int) 15
// % 3 + 1 = 1. Whole numbers are taken before the modulo, so the index always falls inside the
// list.
OverlayHeadline overlayHeadline (float t, bool remixing, const juce::String& remixPrompt)
{
    const auto count = remixing ? (int) std::size (remixLines) : (int) std::size (lines);
    const auto row = (int) ((juce::int64) (t / secondsPerRow) % count);
    // The lists hold UTF-8 bytes for their non-ASCII characters, so they are read as UTF-8 rather
    // than as plain chars.
    const juce::String text = juce::CharPointer_UTF8 (remixing ? remixLines[row] : lines[row]);

    // The prompt row gets no dots and is flagged isPrompt, which paint draws in gold; an empty
    // prompt falls back to a generic line in quotes-free form.
    if (remixing && text == "%PROMPT%")
        return { remixPrompt.isEmpty() ? juce::String ("Applying your creative direction") : "\"" + remixPrompt + "\"", true };

    const auto dots = (int) ((juce::int64) (t * dotRate) % maxDots) + 1;
    return { text + juce::String::repeatedString (".", dots), false };
}

juce::Rectangle<int> overlayCancelBounds (int width, int height)
{
    // Example: height 400 gives jmin (350, 342) = 342, so a short overlay pulls the button up to
    // stay 58 px clear of the bottom edge.
    return { (width - buttonWidth) / 2, juce::jmin (height / 2 + buttonBelowCentre, height - buttonAboveBottom), buttonWidth, buttonHeight };
}

GenerationOverlay::GenerationOverlay()
{
    cancelButton.setButtonText ("Cancel Generation");
    cancelButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF222326));
    cancelButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xD9EEF1F5));
    // Clicks are forwarded only when an owner has set onCancel.
    cancelButton.onClick = [this]
    {
        if (onCancel)
            onCancel();
    };
    addAndMakeVisible (cancelButton);
}

GenerationOverlay::~GenerationOverlay() = default;

void GenerationOverlay::startAnimation()
{
    // Calling again while running returns early, so startedAt is not reset and the clock does not
    // jump.
    if (isTimerRunning())
        return;
    startedAt = clock();
    // The clock resumes from the current phase, so stopping and starting again continues the
    // animation instead of restarting it at zero.
    phaseAtStart = phase;
    startTimer (frameMs);
}

void GenerationOverlay::stopAnimation()
{
    stopTimer();
}

void GenerationOverlay::timerCallback()
{
    tick();
}

void GenerationOverlay::tick()
{
    // Phase is computed from elapsed time, not by adding a step per frame, so late or dropped
    // timer calls do not slow the animation.
    phase = phaseAtStart + (float) ((clock() - startedAt) * unitsPerSecond);

    const auto w = getWidth(), h = getHeight();
    // Only the ring and arc move every frame; the glow and cover come from the cached background.
    repaint (spinnerRingBounds (overlayCentre (w, h), overlaySpinner ((float) w)));

    // The texts change a few times a second at most (the owner writes the status directly).
    const auto headline = overlayHeadline (phase, remixing, remixPrompt).text;
    // The headline text includes its dots, so this also fires each time the dot count changes.
    if (headline != shownHeadline)
    {
        shownHeadline = headline;
        repaint (headlineRow (w, h));
    }
    // statusText is a public field the owner writes directly; comparing it with the last shown
    // text catches any change made between frames.
    if (statusText != shownStatus)
    {
        shownStatus = statusText;
        repaint (statusRow (w, h));
    }
}

void GenerationOverlay::resized()
{
    cancelButton.setBounds (overlayCancelBounds (getWidth(), getHeight()));
    // A null image makes the next paint rebuild the background at the new size.
    background = {};
}

void GenerationOverlay::paint (juce::Graphics& g)
{
    const auto width = getWidth(), height = getHeight();
    const auto t = phase;
    const auto centre = overlayCentre (width, height);
    const auto style = overlaySpinner ((float) width);

    if (background.isNull())
    {
        // jmax (1, …) keeps the image at least 1 x 1 when the component has zero size; the final
        // true clears it before drawing.
        background = juce::Image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
        juce::Graphics bg (background);
        bg.fillAll (juce::Colour (0xF00C0E11));
        drawSpinnerGlow (bg, centre, style);

        bg.setColour (juce::Colour (palette::dimText));
        bg.setFont (uiFont (10.5f, true).withExtraKerningFactor (0.16f));
        // The footer's own row falls behind the cancel button, so it moves below the button.
        static constexpr int footerGap = 12, footerBelowCentre = 160;
        // Takes the lower of the footer's own row and 12 px below the button. Example: height 600
        // gives centre y 292 and 452 for its own row; the button ends at 484, so the footer starts
        // at 496.
        const auto footerTop = juce::jmax ((int) (centre.y + (float) footerBelowCentre), overlayCancelBounds (width, height).getBottom() + footerGap);
        bg.drawText ("YOUR CHOICES LEAD. AURALYND FOLLOWS.", juce::Rectangle<int> (0, footerTop, width, 16),
                     juce::Justification::centred, true);
    }
    // The background covers the whole component, so it replaces any fill a frame would otherwise
    // need.
    g.drawImageAt (background, 0, 0);

    drawSpinnerRing (g, centre, t, style);

    const auto headline = overlayHeadline (t, remixing, remixPrompt);
    g.setColour (juce::Colour (headline.isPrompt ? 0xF0E6C069 : 0xF0EEF1F5));
    g.setFont (uiFont (22.0f, true));
    // At most one line is allowed, so a long remix prompt is fitted into the single headline row.
    g.drawFittedText (headline.text, headlineRow (width, height), juce::Justification::centred, 1);

    // An empty status leaves its row blank, though tick still repaints it once when the text
    // becomes empty.
    if (statusText.isNotEmpty())
    {
        g.setColour (juce::Colour (palette::muted));
        g.setFont (uiFont (14.0f, false));
        g.drawText (statusText, statusRow (width, height), juce::Justification::centred, true);
    }
}
} // namespace zvl
