/*
 * Pure layout and state helpers for the Output page. They turn the page's bounds into card,
 * control and strip rectangles, place the remix controls and the bar tag, and compute timeline
 * ticks, bar labels, seek positions and the refusal texts for presses. layoutPage and layoutRemix
 * return plain structs that OutputPage copies on each resize. SeparationCard is stepped once per
 * tick: while separation runs it eases progress towards a ceiling, then fills to 1, and it stays
 * visible for a few seconds before hiding. separationStatus and separationBarFill read that state
 * to pick the card's text and bar fill.
 */
#include "OutputPageLayout.h"

#include <cmath>

namespace zvl::outputpage
{
namespace
{
static constexpr int kPagePadX = 24, kPagePadY = 16;
static constexpr int kMixCardHeight = 92, kCardGap = 14;
static constexpr int kCardPadX = 18, kCardPadY = 12;
static constexpr int kTransportWidth = 470;
static constexpr int kTimelineFromBottom = 24, kTimelineHeight = 14;
static constexpr int kColumnWidth = 256, kAnalysisHeight = 336;
static constexpr int kStripGap = 10, kMinStripHeight = 64, kMaxStripHeight = 120, kStripRightMargin = 16;
// The seek hit area reaches this far above and below the timeline bar.
static constexpr int kSeekReach = 9;

static constexpr int kRemixPadX = 16, kRemixPadY = 13, kRemixHeader = 24, kRemixFooter = 30;
static constexpr int kRemixBoxHeight = 46, kRemixButtonHeight = 28, kChipRowHeight = 24, kChipGap = 6, kChipRowGap = 5;
static constexpr int kBoxToButton = 8, kButtonToChips = 10;
static constexpr int kBarTagAbove = 16, kBarTagHeight = 13, kBarTagGap = 6;

static constexpr int kBeatsPerBar = 4;
static constexpr double kSecondsPerMinute = 60.0;

// While separation runs, progress approaches 0.96 with an 11-second time constant, so the bar
// slows down but cannot finish before separation does.
static constexpr float kSeparationTimeConstant = 11.0f, kSeparationCeiling = 0.96f;
// After separation ends, the bar gains 1/15 per tick.
static constexpr float kFinishStep = 1.0f / 15.0f;
// The card stays kCardSeconds after the end; "ready" shows once 0.8 seconds of that have passed.
static constexpr float kCardSeconds = 4.0f, kReadyAfter = 0.8f;

struct Stage
{
    float upTo;
    const char* label;
};
// Stages are checked in order, and the first whose upTo is at least the progress gives the label;
// the last bound lies above 1.
const Stage stages[] = {
    { 0.10f, "Initializing Stem Engine\xe2\x80\xa6" },
    { 0.18f, "Scanning full mix\xe2\x80\xa6" },
    { 0.34f, "Detecting instruments\xe2\x80\xa6" },
    { 0.52f, "Separating Drums\xe2\x80\xa6" },
    { 0.63f, "Separating Bass\xe2\x80\xa6" },
    { 0.77f, "Separating Melodies\xe2\x80\xa6" },
    { 0.88f, "Reducing stem bleed\xe2\x80\xa6" },
    { 1.01f, "Final quality enhancement\xe2\x80\xa6" },
};

/** Removes a slice `width` wide from the left of `row` and returns a control of `size` centred in it. */
juce::Rectangle<int> takeCentred (juce::Rectangle<int>& row, int width, int height)
{
    return row.removeFromLeft (width).withSizeKeepingCentre (width, height);
}
} // namespace

int stripHeight (int areaHeight, int numStrips)
{
    const int n = juce::jmax (numStrips, 1);
    // Splits the height left after the gaps among the strips and clamps it to 64..120. For
    // example, 700 pixels and 6 strips give (700 − 50)/6 = 108.
    return juce::jlimit (kMinStripHeight, kMaxStripHeight, (areaHeight - kStripGap * (numStrips - 1)) / n);
}

PageLayout layoutPage (juce::Rectangle<int> bounds, int numStrips)
{
    PageLayout l;
    auto area = bounds.reduced (kPagePadX, kPagePadY);

    l.mixCard = area.removeFromTop (kMixCardHeight);
    area.removeFromTop (kCardGap);

    auto row = l.mixCard.reduced (kCardPadX, kCardPadY);
    // Pushes the controls right so they take the row's last 470 pixels, or the whole row when it
    // is narrower.
    row.removeFromLeft (juce::jmax (row.getWidth() - kTransportWidth, 0));
    l.playButton = takeCentred (row, 90, 34);
    row.removeFromLeft (8);
    l.muteButton = takeCentred (row, 34, 30);
    row.removeFromLeft (8);
    l.masterSlider = takeCentred (row, 150, 24);
    row.removeFromLeft (10);
    l.mixChip = takeCentred (row, 86, 30);
    row.removeFromLeft (6);
    l.exportButton = takeCentred (row, 66, 30);
    // The union of all five controls, used by barTagArea to keep the tag off them.
    l.transport = l.playButton.getUnion (l.muteButton).getUnion (l.masterSlider).getUnion (l.mixChip).getUnion (l.exportButton);

    // The timeline spans the card's padded width, and its top sits 24 pixels above the card's
    // bottom.
    l.timelineBar = { l.mixCard.getX() + kCardPadX, l.mixCard.getBottom() - kTimelineFromBottom,
                      juce::jmax (l.mixCard.getWidth() - 2 * kCardPadX, 0), kTimelineHeight };

    auto lower = area;
    const int areaHeight = lower.getHeight();
    // The right 256 pixels form the column: the analysis card on top and the stem card below it.
    l.column = lower.removeFromRight (kColumnWidth);
    auto column = l.column;
    l.analysisCard = column.removeFromTop (kAnalysisHeight);
    column.removeFromTop (kCardGap);
    l.stemCard = column;

    const int n = juce::jmax (numStrips, 0);
    const int h = stripHeight (areaHeight, n);
    const int total = n * h + kStripGap * juce::jmax (n - 1, 0);
    const int leftWidth = lower.getWidth();
    // The strip stack starts at x = kPagePadX, is centred vertically in the lower area, and ends
    // 16 pixels short of the column.
    juce::Rectangle<int> stack (kPagePadX, lower.getY() + (areaHeight - total) / 2,
                                leftWidth - juce::jmin (leftWidth, kStripRightMargin), total);
    for (int i = 0; i < n; ++i)
    {
        l.strips.push_back (stack.removeFromTop (h));
        stack.removeFromTop (kStripGap);
    }
    return l;
}

RemixLayout layoutRemix (juce::Rectangle<int> card, int numChips)
{
    RemixLayout l;
    // The width is at least twice the padding, so w is never negative.
    const int cw = juce::jmax (card.getWidth(), 2 * kRemixPadX);
    const int x = card.getX() + kRemixPadX;
    const int w = cw - 2 * kRemixPadX;

    auto inner = card.reduced (0, kRemixPadY);
    inner.removeFromTop (kRemixHeader);
    inner.removeFromBottom (kRemixFooter);
    inner = inner.withX (x).withWidth (w);

    l.box = inner.removeFromTop (kRemixBoxHeight);
    inner.removeFromTop (kBoxToButton);
    l.button = inner.removeFromTop (kRemixButtonHeight);
    inner.removeFromTop (kButtonToChips);

    // Chips go two per row, rounded up: 9 chips make 5 rows.
    const int rows = (juce::jmax (numChips, 0) + 1) / 2;
    const int rowsHeight = rows * kChipRowHeight + juce::jmax (rows - 1, 0) * kChipRowGap;
    // When the rows do not fit, the chips' area grows into the footer, but never past the card's
    // bottom padding.
    if (rowsHeight > inner.getHeight())
        inner.setHeight (juce::jlimit (0, juce::jmax (0, card.getBottom() - kRemixPadY - inner.getY()), inner.getHeight() + kRemixFooter));
    // If the rows still do not fit, the view scrolls and the chips give up the scrollbar's width.
    l.scrolls = rowsHeight > inner.getHeight();
    l.chipView = inner.withHeight (l.scrolls ? inner.getHeight() : rowsHeight);

    const int chipsWidth = w - (l.scrolls ? kChipScrollBarWidth : 0);
    const int chipWidth = juce::jmax ((chipsWidth - kChipGap) / 2, 0);
    for (int i = 0; i < numChips; ++i)
    {
        const int row = i / 2;
        // Even indices go in the left column, odd ones in the right.
        const int left = i % 2 == 0 ? x : x + chipWidth + kChipGap;
        l.chips.push_back ({ left, inner.getY() + row * (kChipRowHeight + kChipRowGap), chipWidth, kChipRowHeight });
    }
    return l;
}

juce::Rectangle<float> barTagArea (float playheadX, juce::Rectangle<int> timelineBar, float tagWidth, float subtitleRight,
                                   juce::Rectangle<int> transport)
{
    const float half = tagWidth / 2.0f;
    // The controls' lower edge reaches down into the tag's line, and the tag is painted over them.
    const float latest = juce::jmin ((float) transport.getX() - kBarTagGap - half, (float) timelineBar.getRight());
    // A covered button cannot be read or trusted, while a subtitle that long only loses its last words.
    const float earliest = juce::jmin (subtitleRight + kBarTagGap + half, latest);
    // The tag follows the playhead between the two bounds, and latest wins when they clash. For
    // example, with the transport at x 500, half 30 and latest 464, a playhead at 600 puts the
    // centre at 464.
    const float centre = juce::jlimit (earliest, latest, playheadX);
    return { centre - half, (float) (timelineBar.getY() - kBarTagAbove), tagWidth, (float) kBarTagHeight };
}

double samplesPerBar (double sampleRate, double tempo)
{
    // Assumes four beats a bar; a tempo below 1 is treated as 1.
    return sampleRate * (kSecondsPerMinute / juce::jmax (tempo, 1.0) * kBeatsPerBar);
}

std::vector<Tick> timelineTicks (int songLength, double barSamples, float x, float width)
{
    std::vector<Tick> ticks;
    if (songLength < 1 || ! (barSamples > 1.0) || width <= 0.0f)
        return ticks;

    // Bars are counted up, so a partial last bar counts; no tick is placed at the song's start or
    // at its end.
    const auto bars = (juce::int64) std::ceil ((double) songLength / barSamples);
    const double spacing = width * barSamples / songLength;

    juce::int64 stride = 1;
    if (spacing < kMinTickSpacing)
    {
        // Multiples of four keep the lines that are left on the brighter four-bar grid.
        stride = (juce::int64) std::ceil (kMinTickSpacing / spacing);
        stride = ((stride + kBeatsPerBar - 1) / kBeatsPerBar) * kBeatsPerBar;
    }

    for (juce::int64 i = stride; i < bars; i += stride)
        ticks.push_back ({ x + (float) (width * (barSamples * (double) i / songLength)), i % kBeatsPerBar == 0 });
    return ticks;
}

juce::String barLabel (int position, double barSamples)
{
    if (! (barSamples > 1.0))
        return {};
    // For example, with 96000 samples a bar and position 120000: bar 1, remainder 24000, beat
    // index 1, giving "Bar 2.2".
    const auto bar = (juce::int64) (position / barSamples);
    const auto index = (juce::int64) ((position - (double) bar * barSamples) / (barSamples / kBeatsPerBar));
    // A negative index gives beat 1, and the index is capped so the beat never exceeds 4.
    const auto beat = index < 0 ? 1 : juce::jmin (index, (juce::int64) kBeatsPerBar - 1) + 1;
    return "Bar " + juce::String (bar + 1) + "." + juce::String (beat);
}

float progressFraction (int position, int songLength)
{
    if (songLength < 1)
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, (float) position / (float) songLength);
}

juce::Rectangle<int> seekHitArea (juce::Rectangle<int> timelineBar)
{
    return timelineBar.expanded (0, kSeekReach);
}

int seekPosition (float mouseX, juce::Rectangle<int> timelineBar, int songLength)
{
    if (songLength < 1 || timelineBar.getWidth() < 1)
        return -1;
    // Maps x across the bar to a sample, clamped to the last sample. For example, halfway along a
    // 1000-sample song gives 500.
    const auto t = juce::jlimit (0.0, 1.0, (mouseX - (float) timelineBar.getX()) / (double) timelineBar.getWidth());
    return juce::jlimit (0, songLength - 1, (int) (t * songLength));
}

juce::String playButtonText (bool playing)
{
    // While one stem plays alone, pressing the button stops it, so it says Stop then too.
    return juce::String::fromUTF8 (playing ? "\xe2\x96\xa0  Stop" : "\xe2\x96\xb6  Play");
}

// An empty result means the press may go ahead.
juce::String songMissingText (SongPress press, bool hasTrack, bool stemsReady)
{
    // A stem is regenerated from the separated stems, whatever else is there.
    if (press == SongPress::regenerate)
    {
        if (stemsReady)
            return {};
        return hasTrack ? "The stems aren't ready yet, so there is none to regenerate."
                        : "Generate a track first, then regenerate a stem.";
    }
    if (hasTrack)
        return {};
    return press == SongPress::play ? "Generate a track first, then play it." : "Generate a track first, then export it.";
}

// An empty result means the press on the named stem may go ahead; otherwise the text says why it
// cannot.
juce::String stemPressText (StemPress press, const StemFacts& facts, const juce::String& stemName)
{
    if (press == StemPress::replaceAudio)
    {
        // Until the separated stems play, the full mix is all that sounds and exports: new audio
        // for a stem would be taken and never heard.
        if (facts.stemsReady)
            return {};
        if (! facts.hasTrack)
            return "Generate a track first, then replace a stem's audio.";
        return (facts.separating ? "The stems aren't ready yet, so the " : "Stems were unavailable this time, so the ")
             + stemName + " stem's audio can't be replaced."
             + (facts.separating ? juce::String() : juce::String::fromUTF8 (" Use New \xe2\x86\x92 Compose again to retry stem separation."));
    }

    if (! facts.hasTrack)
    {
        // Without a track, the stem press maps to the matching song press so that the wording
        // agrees.
        const auto songPress = press == StemPress::play ? SongPress::play
                             : press == StemPress::regenerate ? SongPress::regenerate : SongPress::exportStem;
        return songMissingText (songPress, false, facts.stemsReady);
    }

    const auto theStem = "The " + stemName + " stem";
    if (press == StemPress::exportWav)
        return facts.hasAudio ? juce::String() : theStem + " has no audio, so there is no WAV file to export.";

    // Before the stems are ready the full mix plays and no stem can be regenerated: while they
    // are separated that is a matter of waiting, once separation is over without them it is not.
    if (! facts.stemsReady)
    {
        if (press == StemPress::regenerate)
            return facts.separating ? songMissingText (SongPress::regenerate, true, false)
                                    : juce::String::fromUTF8 ("Stems were unavailable this time, so there is none to regenerate. "
                                                              "Use New \xe2\x86\x92 Compose again to retry stem separation.");
        return (facts.separating ? "The stems aren't ready yet, so the " : "Stems were unavailable this time, so the ")
             + stemName + " stem can't play alone.";
    }

    // A stem that hosts an instrument may play alone without audio.
    if (press == StemPress::play && ! facts.hasAudio && ! facts.hostsInstrument)
        return theStem + " has no audio, so there is nothing to play alone.";
    return {};
}

bool stemPlaysAlone (bool playing, int playStem, int stem, bool stemsReady)
{
    return playing && stemsReady && playStem == stem;
}

bool SeparationCard::step (bool separating)
{
    if (separating)
    {
        // A fresh separation resets the card and makes it visible.
        if (! wasSeparating)
        {
            visible = true;
            done = false;
            progress = separationTime = doneTime = 0.0f;
        }
        wasSeparating = true;
        if (! visible)
            return false;
        separationTime += kTickSeconds;
        // jmax keeps the bar from moving back. For example, after 11 seconds the value is 0.96 ×
        // (1 − e^−1) ≈ 0.61.
        progress = juce::jmax (progress, kSeparationCeiling * (1.0f - std::exp (-separationTime / kSeparationTimeConstant)));
        return true;
    }

    wasSeparating = false;
    if (! visible)
        return false;
    done = true;
    doneTime += kTickSeconds;
    progress = juce::jmin (1.0f, progress + kFinishStep);
    // The card hides once more than kCardSeconds have passed since the end.
    if (doneTime > kCardSeconds)
        visible = false;
    return true;
}

float SeparationCard::opacity() const
{
    // Fades linearly over the card's last second; at doneTime 3.5 the opacity is 0.5.
    return done ? juce::jmin (kCardSeconds - doneTime, 1.0f) : 1.0f;
}

SeparationStatus separationStatus (const SeparationCard& card, bool degraded)
{
    // A degraded result takes precedence over "ready" and is marked failed, which paints it in
    // red.
    if (card.done && degraded)
        return { juce::String::fromUTF8 ("Stems unavailable \xe2\x80\x94 playing full mix"), true };
    if (card.done && card.progress >= 1.0f && card.doneTime > kReadyAfter)
        return { "Your stems are ready!", false };
    if (card.progress >= 1.0f)
        return { juce::String::fromUTF8 ("Preparing WAV & MIDI exports\xe2\x80\xa6"), false };
    for (const auto& stage : stages)
        if (stage.upTo >= card.progress)
            return { juce::String::fromUTF8 (stage.label), false };
    // Fallback to the last stage's label for any progress that no stage matched.
    return { juce::String::fromUTF8 (stages[std::size (stages) - 1].label), false };
}

float separationBarFill (const SeparationCard& card, bool degraded)
{
    return card.done && degraded ? 1.0f : card.progress;
}
} // namespace zvl::outputpage
