/*
 * Turns the Build page's state and texts into numbers and rectangles. It produces a character
 * estimate of the selections with its colour and label, the geometry of the bottom strip and
 * meter, left-to-right pill flows, and the nine-card form. formLayout asks cardHeight for each
 * card, and for the pill cards that height counts how often flowPills wraps at the given width.
 * beginCard then stacks the cards down an unbounded area, records their headers and hands back a
 * content area, into which each card's block places its controls. The helpers at the end turn
 * small values into display text or simple yes/no answers.
 */
#include "BuildLayout.h"

#include <ui/Fonts.h>
#include <ui/Palette.h>

#include <algorithm>
#include <cmath>

namespace zvl::build
{
namespace
{
//==============================================================================
// Selection estimate weights: the characters one choice of each kind adds to the brief.
constexpr int estimateBase = 175;
// The first three grooves each weigh perGroove plus perLeadGroove, and any further groove adds
// only perGroove: five grooves give 50 + 330 = 380.
constexpr int perGroove = 10, perLeadGroove = 110, leadGrooves = 3;
// The family term counts sounds, not families. Each enabled family adds its selection count, or 1
// when nothing is picked in it, and the sum is capped at maxFamilySounds before perFamilySound
// applies.
constexpr int familyBlock = 95, perFamilySound = 30, maxFamilySounds = 11;
constexpr int drumBlock = 90;
constexpr int perTechnique = 28;
constexpr int arrangementBlock = 24, perSection = 8;

//==============================================================================
// Page strip
constexpr int stripHeight = 168;
// With the full 168-pixel strip, the 12-pixel top and bottom insets leave 144. Taking 48 + 4 + 14
// + 6 from the bottom then leaves the meter 72 pixels, which is below stackedMeterHeight, so the
// meter lays out side by side.
constexpr int stripInset = 24, stripTop = 12;
constexpr int composeHeight = 48, composeGap = 4, limitHeight = 14, limitGap = 6;
constexpr int smallButton = 26, smallButtonTop = 26, diceFromRight = 20, infoFromRight = 54;

// Meter
constexpr int stackedMeterHeight = 130; // the stacked layout's own need: 14 + 16 + 8 + 34 + 10 + 34 + 14
constexpr int meterInsetX = 18, meterInsetTop = 14, meterInsetBottom = 14;
constexpr int titleRow = 16, titleGap = 8, barHeight = 34, barGap = 10;
constexpr int compactInsetTop = 10, compactInsetBottom = 8, compactTitleGap = 4, sideBySideGap = 24;
constexpr int reservedGap = 12;
constexpr int barLabelRow = 16, barPercentWidth = 44, barTrack = 10, minFill = 10;

//==============================================================================
// Pills
constexpr float pillCharWidth = 7.6f;
// Only the number of code points decides a pill's width; the font is not measured.
constexpr int minPillText = 30, pillPadding = 26;

//==============================================================================
// Cards
constexpr int formMargin = 24, cardGap = 14, formBottom = 8;
constexpr int cardInsetX = 18, cardInsetY = 16, titleHeight = 16, subtitleHeight = 18, headerGap = 8;
// Equals the two cardInsetX sides, so wrapsOf sees the same row width that beginCard gives a
// card's content.
constexpr int rowWidthInset = 36;
constexpr int diceFromCardRight = 44, diceFromCardTop = 16, diceSide = 26;

// foundationWrap equals formLayout's scalePitch, and pillCardWrap equals its pillRowPitch, so each
// wrapped row grows its card by exactly one row pitch.
constexpr int foundationHeight = 140, foundationWrap = 36;
constexpr int drumsHeight = 254, instrumentsHeight = 328;
constexpr int pillCardHeight = 104, pillCardWrap = 38;
constexpr int arrangementHeight = 128, vocalsHeight = 256;

constexpr float titleFont = 10.5f, titleKerning = 0.16f, subtitleFont = 12.0f;
constexpr float captionFont = 13.0f, gridCaptionFont = 11.5f;

const char* const titles[numCards] = { "Foundation", "Drums", "Instruments", "Groove", "Mood", "Melody Behavior",
                                       "Harmony", "Arrangement", "Vocals \xc2\xb7 Lyrics" };
const char* const subtitles[numCards] = {
    "Set the key, tempo and scale.",
    "Choose every sound, add samples, or drag .wav files here.",
    "Toggle a family on, then choose its exact palette.",
    "Choose one or more genres to blend.",
    "Choose the emotional tone.",
    "Choose the musical techniques the AI must use.",
    "Choose the chord flavour.",
    "Build the section order.",
    "Optional. Add lyrics to generate a vocal take; a Vocals stem appears on the Output page.",
};

// Captions share one muted, left-centred style; only the font height varies.
TextAt caption (const juce::String& text, juce::Rectangle<int> area, float height)
{
    return { text, area, uiFont (height, true), juce::Colour (palette::muted), juce::Justification::centredLeft };
}

/** Row changes of a card's pill flow in a form `width` wide (heights play no part). */
int wrapsOf (const juce::StringArray& pills, int width)
{
    // The row width is the form width less both form margins and both card side insets, which is
    // what formLayout's cards get. Flowing from x0 = 0 up to that width wraps exactly where
    // flowInto wraps inside a card.
    const auto row = width - 2 * formMargin - rowWidthInset;
    return flowPills (pills, 0, 0, row, 0, 0).wraps;
}

// Every slice is cut off an area that is consumed in place, and it asks for no more than is left.
juce::Rectangle<int> takeTop (juce::Rectangle<int>& r, int n)
{
    return r.removeFromTop (juce::jmin (n, r.getHeight()));
}

juce::Rectangle<int> takeLeft (juce::Rectangle<int>& r, int n)
{
    return r.removeFromLeft (juce::jmin (n, r.getWidth()));
}

juce::Rectangle<int> takeRight (juce::Rectangle<int>& r, int n)
{
    return r.removeFromRight (juce::jmin (n, r.getWidth()));
}

/** Takes a card off the top of `area`, records it and its title texts; returns its content. */
juce::Rectangle<int> beginCard (FormLayout& l, juce::Rectangle<int>& area, int height, int card)
{
    // The card's own height comes off first, then cardGap, so every card, the last one included,
    // leaves a gap under it that the form's final height counts.
    const auto bounds = takeTop (area, height);
    takeTop (area, cardGap);
    l.cards.push_back (bounds);

    // The content area is the card less 18 pixels on each side and 16 at the top and bottom. The
    // 16-pixel title row, the 18-pixel subtitle row when there is one, and the 8-pixel header gap
    // are then taken off its top.
    auto inner = bounds.reduced (cardInsetX, 0).withTrimmedTop (cardInsetY).withTrimmedBottom (cardInsetY);
    inner.setHeight (juce::jmax (0, inner.getHeight()));
    l.texts.push_back ({ cardTitle (card).toUpperCase(), takeTop (inner, titleHeight),
                         uiFont (titleFont, true).withExtraKerningFactor (titleKerning), juce::Colour (palette::muted),
                         juce::Justification::centredLeft });
    const auto subtitle = cardSubtitle (card);
    // An out-of-range card number has an empty subtitle, so no subtitle row is taken for it.
    if (subtitle.isNotEmpty())
        l.texts.push_back ({ subtitle, takeTop (inner, subtitleHeight), uiFont (subtitleFont, false),
                             juce::Colour (palette::dimText), juce::Justification::centredLeft });
    takeTop (inner, headerGap);
    return inner;
}

std::vector<juce::Rectangle<int>> flowInto (const juce::StringArray& texts, juce::Rectangle<int> inner, int y,
                                            int pillHeight, int pitch)
{
    // Unlike wrapsOf, the flow starts at the card's own x and y, so the rectangles come back in
    // form coordinates.
    return flowPills (texts, inner.getX(), y, inner.getRight(), pillHeight, pitch).bounds;
}
} // namespace

//==============================================================================
int selectionEstimate (const BuildSpec& spec)
{
    const auto g = (int) spec.groove.size();

    int families = 0;
    // A disabled family adds nothing, whatever it still has selected.
    for (size_t f = 0; f < spec.instOn.size(); ++f)
        if (spec.instOn[f])
            families += juce::jmax (1, (int) spec.instSel[f].size());

    // Drums add one flat block as soon as any part has a pick, however many parts do.
    const auto anyDrum = std::any_of (spec.drum.begin(), spec.drum.end(), [] (auto& d) { return ! d.empty(); });

    const auto techniques = (int) std::count (spec.melody.begin(), spec.melody.end(), true)
                          + (int) std::count (spec.harmony.begin(), spec.harmony.end(), true);
    const auto sections = (int) spec.arrangement.size();

    // Worked example: 2 grooves, one family with 3 sounds, one drum pick, 4 techniques and 5
    // sections give 175 + 20 + 220 + 185 + 90 + 112 + 64 = 866, just below the warning level.
    return estimateBase + perGroove * g + perLeadGroove * juce::jmin (g, leadGrooves)
         + (families > 0 ? familyBlock + perFamilySound * juce::jmin (families, maxFamilySounds) : 0)
         + (anyDrum ? drumBlock : 0) + perTechnique * techniques
         + (sections > 0 ? arrangementBlock + perSection * sections : 0);
}

juce::Colour selectionColour (int estimate)
{
    // Checked from the top down: 866 stays dim, 870 turns gold, and 1024 or more turns red.
    if (estimate >= selectionBudget)
        return juce::Colour (palette::red);
    if (estimate >= selectionWarning)
        return juce::Colour (palette::gold);
    return juce::Colour (palette::dimText);
}

juce::String selectionLimitText (int estimate)
{
    return "Selection Limit = " + juce::String (estimate) + " / " + juce::String (selectionBudget);
}

//==============================================================================
StripLayout stripLayout (int w, int h)
{
    StripLayout l;
    // A page shorter than 168 pixels gives its whole height to the strip and leaves the viewport
    // zero high.
    const auto strip = juce::jmin (h, stripHeight);
    l.viewport = { 0, 0, w, h - strip };

    auto inner = juce::Rectangle<int> (stripInset, h - strip + stripTop, juce::jmax (w - 2 * stripInset, 0),
                                       juce::jmax (strip - 2 * stripTop, 0));
    // The strip is filled from the bottom up: the Compose button, a gap, the limit label and
    // another gap. Whatever is left above becomes the meter, and each cut is clamped so a short
    // strip never yields negative heights.
    l.compose = inner.removeFromBottom (juce::jmin (composeHeight, inner.getHeight()));
    inner.removeFromBottom (juce::jmin (composeGap, inner.getHeight()));
    l.limitLabel = inner.removeFromBottom (juce::jmin (limitHeight, inner.getHeight()));
    inner.removeFromBottom (juce::jmin (limitGap, inner.getHeight()));
    l.meter = inner;

    // The die and the info button are placed from the strip's inner right edge at a fixed 26
    // pixels below the strip's top, so they sit over the meter's top right corner. meterLayout is
    // told how much of the meter they cover.
    const auto right = juce::jmax (w - 2 * stripInset, 0);
    const auto top = h - strip + smallButtonTop;
    l.dice = { right - diceFromRight, top, smallButton, smallButton };
    l.info = { right - infoFromRight, top, smallButton, smallButton };
    return l;
}

MeterLayout meterLayout (int w, int h, int reservedRight)
{
    MeterLayout l;
    // Tall meters stack the title, the human bar and the AI bar, with gaps between them.
    if (h >= stackedMeterHeight)
    {
        auto inner = juce::Rectangle<int> (meterInsetX, meterInsetTop, juce::jmax (w - 2 * meterInsetX, 0),
                                           juce::jmax (h - meterInsetTop - meterInsetBottom, 0));
        l.title = takeTop (inner, titleRow);
        takeTop (inner, titleGap);
        l.humanBar = takeTop (inner, barHeight);
        takeTop (inner, barGap);
        l.aiBar = takeTop (inner, barHeight);
        return l;
    }

    // Side by side under the title, clear of the page's buttons at the top right.
    auto inner = juce::Rectangle<int> (meterInsetX, compactInsetTop, juce::jmax (w - 2 * meterInsetX, 0),
                                       juce::jmax (h - compactInsetTop - compactInsetBottom, 0));
    l.title = takeTop (inner, titleRow);
    takeTop (inner, compactTitleGap);
    auto bars = takeTop (inner, barHeight);
    // limit is the meter-local x where the reserved buttons begin, less a 12-pixel gap. The bars
    // are only cut back when buttons are reserved and the bars reach past that x. For a 952-wide
    // meter with 90 reserved, limit is 850, so the bars run from 18 to 850.
    const auto limit = w - reservedRight - reservedGap;
    if (reservedRight > 0 && bars.getRight() > limit)
        bars.setRight (juce::jmax (bars.getX(), limit));
    // The two bars share the width equally, with a 24-pixel gap between them. The AI bar is
    // right-aligned so the gap falls between the bars: an 832-wide row gives two bars of 404.
    const auto each = juce::jmax (0, (bars.getWidth() - sideBySideGap) / 2);
    l.humanBar = bars.withWidth (each);
    l.aiBar = bars.withX (bars.getRight() - each).withWidth (each);
    return l;
}

BarLayout barLayout (juce::Rectangle<int> area, int percent)
{
    BarLayout b;
    // The label row is 16 pixels, or the whole area when the area is shorter. The percent text
    // takes the last 44 pixels of that row, and the label gets the rest.
    const auto rowH = juce::jmin (area.getHeight(), barLabelRow);
    const auto x = area.getX(), y = area.getY(), w = area.getWidth();
    b.label = { x, y, juce::jmax (0, w - barPercentWidth), rowH };
    b.percent = { x + w - barPercentWidth, y, barPercentWidth, rowH };
    // The track sits under the label row and is at most 10 pixels tall; an area no taller than the
    // label row gets a zero-high track.
    const auto trackH = (float) juce::jmin (area.getHeight() - rowH, barTrack);
    b.track = { (float) x, (float) (y + rowH), (float) w, trackH };
    // The fill is the percentage of the track width, 202 of 404 at 50%, but it never drops below
    // minFill, so 0% still shows a 10-pixel stub.
    const auto fill = juce::jmax ((float) w * (float) percent / 100.0f, 0.0f);
    b.fill = { (float) x, (float) (y + rowH), juce::jmax (fill, (float) minFill), trackH };
    return b;
}

//==============================================================================
int pillWidth (const juce::String& text)
{
    // The text width is truncated toward zero before the minimum applies. "Phrygian" gives 60.8,
    // so 60 + 26 = 86; a three-letter text gives 22, which is raised to 30 for a width of 56.
    const auto textWidth = juce::jmax (minPillText, (int) ((float) text.length() * pillCharWidth));
    return textWidth + pillPadding;
}

PillFlow flowPills (const juce::StringArray& texts, int x0, int y0, int right, int pillHeight, int rowPitch)
{
    PillFlow flow;
    auto x = x0, y = y0;
    for (auto& text : texts)
    {
        const auto w = pillWidth (text);
        // The fit test uses the pill's width without the trailing gap. A pill wider than the whole
        // row still wraps and is then placed overflowing, alone on its row.
        if (x + w > right)
        {
            y += rowPitch;
            x = x0;
            ++flow.wraps;
        }
        flow.bounds.emplace_back (x, y, w, pillHeight);
        // pillGap is added after every pill, so the next pill's test includes the gap before it.
        x += w + pillGap;
    }
    return flow;
}

//==============================================================================
juce::String cardTitle (int card)
{
    // The titles hold UTF-8 escape bytes, so they are read with fromUTF8. Any number outside 0 to
    // numCards - 1 gives an empty title.
    return juce::isPositiveAndBelow (card, (int) numCards) ? juce::String::fromUTF8 (titles[card]) : juce::String();
}

juce::String cardSubtitle (int card)
{
    return juce::isPositiveAndBelow (card, (int) numCards) ? juce::String (subtitles[card]) : juce::String();
}

FormTexts standardFormTexts()
{
    FormTexts t;
    // These are the same texts the cards show. Passing them here lets cardHeight and formLayout
    // compute the wraps that the real pills will make.
    t.scales = scaleNames.toStringArray();
    t.grooves = allGrooves();
    t.moods = moodNames.toStringArray();
    t.melodies = melodyNames.toStringArray();
    t.harmonies = harmonyNames.toStringArray();
    for (auto& name : sectionNames)
        t.sections.add ("+ " + juce::String (name));
    // The order must match vocalistIndex: 0 Any, 1 Male, 2 Female.
    t.vocalists = { "Any", "Male", "Female" };
    return t;
}

int cardHeight (int card, int width, const FormTexts& t)
{
    switch (card)
    {
        // Example: scale pills that wrap twice make the Foundation card 140 + 2 * 36 = 212 tall.
        // Cards with fixed content ignore the width.
        case foundationCard: return foundationHeight + foundationWrap * wrapsOf (t.scales, width);
        case drumsCard: return drumsHeight;
        case instrumentsCard: return instrumentsHeight;
        case grooveCard: return pillCardHeight + pillCardWrap * wrapsOf (t.grooves, width);
        case moodCard: return pillCardHeight + pillCardWrap * wrapsOf (t.moods, width);
        case melodyCard: return pillCardHeight + pillCardWrap * wrapsOf (t.melodies, width);
        case harmonyCard: return pillCardHeight + pillCardWrap * wrapsOf (t.harmonies, width);
        case arrangementCard: return arrangementHeight;
        case vocalsCard: return vocalsHeight;
        // An unknown card is zero high, so beginCard would give it only its gap.
        default: return 0;
    }
}

FormLayout formLayout (int width, const FormTexts& t)
{
    static constexpr int rowHeight = 30, controlHeight = 28, pillRowHeight = 30, pillRowPitch = 38;

    FormLayout l;
    // The huge height keeps takeTop from ever clamping a card. The form's real height is read back
    // from the area's final y.
    static constexpr int unbounded = 100000; // the form grows to fit its cards
    auto area = juce::Rectangle<int> (formMargin, formMargin, width - 2 * formMargin, unbounded);
    std::array<juce::Rectangle<int>, numCards> inner;

    for (int card = 0; card < numCards; ++card)
    {
        // All card frames are stacked first, so every later block can place controls by absolute
        // position inside its own card.
        inner[(size_t) card] = beginCard (l, area, cardHeight (card, width, t), card);
        const auto& c = l.cards.back();
        // Only the Drums through Harmony cards get a die, 44 pixels in from the card's right edge.
        // The other entries keep an empty rectangle.
        if (card >= drumsCard && card <= harmonyCard)
            l.dice[(size_t) card] = { c.getRight() - diceFromCardRight, c.getY() + diceFromCardTop, diceSide, diceSide };
    }

    // Foundation: key, tempo and the scale pills.
    {
        static constexpr int keyCaption = 36, keySlot = 90, tempoGap = 18, tempoCaption = 54, sliderGap = 12;
        static constexpr int readoutWidth = 86, readoutHeight = 30, scaleTop = 38, scaleHeight = 28, scalePitch = 36;
        auto in = inner[foundationCard];
        auto row = takeTop (in, rowHeight);
        l.texts.push_back (caption ("Key", takeLeft (row, keyCaption), captionFont));
        // The 30-pixel row reads from the left as the Key caption (36), the key box (90, centred
        // to 28 high), an 18-pixel gap and the Tempo caption (54). From the right it takes the
        // 86-pixel readout, and the slider gets what remains less a 12-pixel gap.
        l.keyBox = takeLeft (row, keySlot).withSizeKeepingCentre (keySlot, controlHeight);
        takeLeft (row, tempoGap);
        l.texts.push_back (caption ("Tempo", takeLeft (row, tempoCaption), captionFont));
        l.bpmReadout = takeRight (row, readoutWidth).withSizeKeepingCentre (readoutWidth, readoutHeight);
        // The slider takes the key box's y and height so the two line up, even though it is cut
        // from the full 30-pixel row.
        l.tempoSlider = row.withTrimmedRight (juce::jmin (sliderGap, row.getWidth())).withY (l.keyBox.getY()).withHeight (controlHeight);
        const auto f = inner[foundationCard];
        // The scale pills are flowed from the untouched content area, 38 pixels below its top,
        // which clears the 30-pixel row with 8 to spare.
        l.scalePills = flowInto (t.scales, f, f.getY() + scaleTop, scaleHeight, scalePitch);
    }

    // Drums: three columns of pickers with their audition buttons.
    {
        static constexpr int columns = 3, columnGap = 12, rowPitch = 64, captionHeight = 18, auditionWidth = 30;
        static constexpr int pickerRoom = 36; // the audition button and the gap before it
        const auto& card = l.cards[drumsCard];
        const auto in = inner[drumsCard];
        // The drop target is the whole card, header included, so files dropped on its title also
        // count.
        l.dropArea = card;
        // "+ Samples" left of the card's die; the info button just after the card's title.
        static constexpr int samplesFromRight = 152, samplesTop = 14, samplesWidth = 100, samplesHeight = 26;
        static constexpr int infoLeft = 70, infoTop = 12, infoSide = 22;
        // The samples and info buttons are measured from the card's outer edges, not its content
        // area, because they sit in the header row.
        l.samplesButton = { card.getRight() - samplesFromRight, card.getY() + samplesTop, samplesWidth, samplesHeight };
        l.drumsInfoButton = { card.getX() + infoLeft, card.getY() + infoTop, infoSide, infoSide };
        // Three equal columns share the content width less two 12-pixel gaps.
        const auto w = (in.getWidth() - (columns - 1) * columnGap) / columns;
        for (int i = 0; i < numDrumParts; ++i)
        {
            // Part i goes to column i % 3 and row i / 3, rows 64 apart: part 4 lands in the middle
            // column of the second row.
            const auto x = in.getX() + (i % columns) * (w + columnGap), y = in.getY() + (i / columns) * rowPitch;
            l.texts.push_back (caption (drumPartNames[i], { x, y, w, captionHeight }, gridCaptionFont));
            l.auditionButtons[(size_t) i] = { x + w - auditionWidth, y + captionHeight, auditionWidth, controlHeight };
            // The picker stops 36 pixels short of the column's end, and the 30-pixel audition
            // button is right-aligned in the column, which leaves 6 pixels between them.
            l.drumPickers[(size_t) i] = { x, y + captionHeight, w - pickerRoom, controlHeight };
        }
    }

    // Instruments: two columns of family pills with their pickers.
    {
        static constexpr int columns = 2, columnGap = 16, rowPitch = 44, rowInset = 3;
        static constexpr int pillSlot = 110, familyPillWidth = 108, pickerLeft = 118;
        const auto in = inner[instrumentsCard];
        // Two columns share the content width less a 16-pixel gap, and family i goes to column i %
        // 2, row i / 2.
        const auto half = (in.getWidth() - columnGap) / columns;
        for (int i = 0; i < numInstrumentFamilies; ++i)
        {
            const auto x = in.getX() + (i % columns) * (half + columnGap), y = in.getY() + (i / columns) * rowPitch + rowInset;
            // The 108-pixel family pill is centred in a 110-pixel slot, 1 pixel in. Its picker
            // starts 118 pixels into the column and fills the rest of it.
            l.familyPills[(size_t) i] = { x + (pillSlot - familyPillWidth) / 2, y, familyPillWidth, controlHeight };
            l.instPickers[(size_t) i] = { x + pickerLeft, y, half - pickerLeft, controlHeight };
        }
    }

    // The four pill cards flow from the top of their content area, 30-pixel pills on a 38-pixel
    // pitch, matching pillCardWrap in cardHeight.
    l.groovePills = flowInto (t.grooves, inner[grooveCard], inner[grooveCard].getY(), pillRowHeight, pillRowPitch);
    l.moodPills = flowInto (t.moods, inner[moodCard], inner[moodCard].getY(), pillRowHeight, pillRowPitch);
    l.melodyPills = flowInto (t.melodies, inner[melodyCard], inner[melodyCard].getY(), pillRowHeight, pillRowPitch);
    l.harmonyPills = flowInto (t.harmonies, inner[harmonyCard], inner[harmonyCard].getY(), pillRowHeight, pillRowPitch);

    // Arrangement: one row of section buttons, Auto and Clear, and the order line below.
    {
        static constexpr int buttonWidth = 60, orderGap = 12, orderHeight = 28;
        auto in = inner[arrangementCard];
        auto x = in.getX();
        // The section buttons are laid in one row with no wrapping, each as wide as pillWidth
        // gives for its "+ " text. Auto and Clear, 60 pixels each, follow on the same row.
        for (auto& text : t.sections)
        {
            const auto w = pillWidth (text);
            l.sectionButtons.emplace_back (x, in.getY(), w, controlHeight);
            x += w + pillGap;
        }
        l.autoButton = { x, in.getY(), buttonWidth, controlHeight };
        l.clearButton = { x + buttonWidth + pillGap, in.getY(), buttonWidth, controlHeight };
        // The order label sits below the 30-pixel button row and a 12-pixel gap.
        takeTop (in, rowHeight);
        takeTop (in, orderGap);
        l.orderLabel = takeTop (in, orderHeight);
    }

    // Vocals: the lyrics, their count, and the lead-vocalist pills.
    {
        static constexpr int lyricsHeight = 108, countGap = 4, countHeight = 14, labelGap = 8, labelHeight = 13;
        static constexpr int pillsGap = 3, pillsRow = 26;
        auto in = inner[vocalsCard];
        l.lyricsEditor = takeTop (in, lyricsHeight);
        takeTop (in, countGap);
        l.lyricsCountLabel = takeTop (in, countHeight);
        takeTop (in, labelGap);
        l.vocalistLabel = takeTop (in, labelHeight);
        takeTop (in, pillsGap);
        auto row = takeTop (in, pillsRow);
        for (auto& text : t.vocalists)
        {
            // Each vocalist pill takes its pillWidth from the left of a 26-pixel row and is
            // trimmed 1 pixel top and bottom, so it is 24 high. Pills past the row's end come out
            // zero wide.
            l.vocalistPills.push_back (takeLeft (row, pillWidth (text)).reduced (0, 1));
            takeLeft (row, pillGap);
        }
    }

    // The area's y now sits below the last card and its gap, so the form is 24 + the sum of card
    // heights + 9 * 14 + 8 tall.
    l.height = area.getY() + formBottom;
    return l;
}

//==============================================================================
int checklistHeight (int options)
{
    static constexpr int chrome = 54, row = 32, visibleRows = 10;
    // The height is 54 plus 32 per option, counting at most ten options: 3 options give 150, 25
    // give 374, and a negative count gives 54.
    return chrome + row * juce::jlimit (0, visibleRows, options);
}

juce::String pickerSummary (const juce::StringArray& options, const std::vector<int>& selection)
{
    if (selection.empty())
        return "None";
    // The summary names the lowest selected index, not the first one picked. An index outside the
    // options shows as its 1-based number: {7} with four options reads "8".
    const auto first = *std::min_element (selection.begin(), selection.end());
    auto text = juce::isPositiveAndBelow (first, options.size()) ? options[first] : juce::String (first + 1);
    // Example: {5, 2, 9} with ten options reads options[2] followed by "   +2".
    if (selection.size() >= 2)
        text << "   +" << juce::String ((int) selection.size() - 1);
    return text;
}

int parseTempoEntry (const juce::String& text)
{
    int value = 0;
    // Only leading ASCII digits are read. "", "abc" and "-5" read 0 and clamp up to minTempo, and
    // "12x" reads 12.
    for (auto p = text.getCharPointer(); ! p.isEmpty() && juce::CharacterFunctions::isDigit (*p); ++p)
    {
        value = value * 10 + (int) (*p - '0');
        // Stopping once the value passes maxTempo keeps a long run of digits from overflowing int,
        // and the clamp below still gives maxTempo.
        if (value > maxTempo)
            break; // every longer number clamps the same way
    }
    return juce::jlimit (minTempo, maxTempo, value);
}

juce::String lyricsCountText (const juce::String& lyrics)
{
    const auto n = lyrics.length();
    // At or past the limit, the count is shown against the limit. Below it, only exactly 1 takes
    // the singular, so empty lyrics read "0 characters".
    if (n >= BuildSpec::maxLyricsLength)
        return juce::String (n) + " / " + juce::String (BuildSpec::maxLyricsLength) + " characters, the limit";
    return juce::String (n) + (n == 1 ? " character" : " characters");
}

juce::String arrangementText (const std::vector<int>& arrangement)
{
    juce::StringArray names;
    // Codes that sectionNames does not contain are dropped without notice. When nothing is left,
    // the hint is shown instead.
    for (auto code : arrangement)
        if (sectionNames.contains (code))
            names.add (sectionNames[code]);
    if (names.isEmpty())
        return juce::String::fromUTF8 ("(empty \xe2\x80\x94 add sections)");
    return names.joinIntoString (juce::String::fromUTF8 ("  \xc2\xb7  "));
}

int vocalistIndex (const juce::String& voiceGender)
{
    // The match is exact and case-sensitive: "Male", "" or any other text gives 0.
    return voiceGender == "male" ? 1 : voiceGender == "female" ? 2 : 0;
}

juce::String voiceGenderFor (int index)
{
    // The inverse of vocalistIndex. Index 0, or any number other than 1 and 2, stores an empty
    // text.
    return index == 1 ? "male" : index == 2 ? "female" : "";
}

bool isAudioDrop (const juce::StringArray& paths)
{
    for (auto& path : paths)
    {
        // Relative paths are skipped rather than resolved.
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File file (path);
        // The first folder or audio file accepts the whole drop, so a mix of one sample and other
        // files still counts. isDirectory holds only for a folder that exists.
        if (file.isDirectory() || file.hasFileExtension ("wav;aif;aiff;flac;mp3;ogg"))
            return true;
    }
    return false;
}

juce::String dropHintText()
{
    // This names the same formats that isAudioDrop's extension list accepts, and the two must
    // change together.
    return "Drop .wav, .aif, .aiff, .flac, .mp3 or .ogg samples (or folders) to add them";
}

juce::Rectangle<int> dropHintPlate (juce::Rectangle<int> dropArea, float textWidth)
{
    static constexpr int paddingX = 18, plateHeight = 36, cardMargin = 12;
    // The width is the text width rounded up plus 18 on each side, capped at the card width less
    // 12 on each side: a 400.2-pixel text gives 437. The height is 36, or less on a short card.
    const auto width = juce::jmin ((int) std::ceil (textWidth) + 2 * paddingX, dropArea.getWidth() - 2 * cardMargin);
    const auto height = juce::jmin (plateHeight, dropArea.getHeight() - 2 * cardMargin);
    // Negative sizes from a tiny card are floored at 0 before the plate is centred on the card.
    return juce::Rectangle<int> (juce::jmax (0, width), juce::jmax (0, height)).withCentre (dropArea.getCentre());
}
} // namespace zvl::build
