// The Output page's pure helpers, called directly.
#include <ui/output/OutputPageLayout.h>

#include <gtest/gtest.h>

using namespace zvl::outputpage;

// Each case fits one rule: the lower area, less a 10 px gap between neighbouring strips, is shared
// evenly, and each share is held between 64 and 120 px. For 500 px and six strips, 500 - 5 * 10 =
// 450 and 450 / 6 = 75. 300 px gives 250 / 6 = 41, which is lifted to 64. 800 px gives 125, which
// is capped at 120. No strips at all also gives the 64 px floor.
TEST (OutputLayout, StripHeightFollowsTheLowerAreaWithinItsLimits)
{
    struct Case { int area, strips, height; };
    for (const auto& c : { Case { 500, 6, 75 }, Case { 300, 6, 64 }, Case { 2000, 6, 120 }, Case { 800, 6, 120 },
                           Case { 100, 1, 100 }, Case { 0, 0, 64 } })
        EXPECT_EQ (stripHeight (c.area, c.strips), c.height) << c.area << " px, " << c.strips << " strips";
}

// The stack is centred in the lower area and may start above it when it overflows. At 638 px the
// area is 500, and six 75 px strips with five gaps fill it exactly, so the offset is 0. At 438 px
// the area is 300 and the stack is 6 * 64 + 50 = 434, so it starts (300 - 434) / 2 = -67 px from
// the top. At 1000 px the area is 862 and the stack 770, so the offset is 46.
TEST (OutputLayout, StripStackAtSeveralSizes)
{
    // Page height H gives a lower area of H - 32 - 92 - 14.
    struct Case { int width, height, stripHeight, firstOffset; };
    for (const auto& c : { Case { 1280, 500 + 138, 75, 0 }, Case { 1280, 300 + 138, 64, -67 }, Case { 1600, 1000, 120, (862 - 770) / 2 } })
    {
        const auto l = layoutPage ({ 0, 0, c.width, c.height }, 6);
        // The lower area starts below the 16 px top margin, the 92 px mix card and a 14 px gap, at
        // y 122; the analysis card's top in CardsAndTransportRow agrees.
        const int lowerTop = 16 + 92 + 14;
        ASSERT_EQ (l.strips.size(), 6u);
        EXPECT_EQ (l.strips[0].getY() - lowerTop, c.firstOffset) << c.width << "x" << c.height;
        for (size_t i = 0; i < l.strips.size(); ++i)
        {
            EXPECT_EQ (l.strips[i].getHeight(), c.stripHeight);
            EXPECT_EQ (l.strips[i].getX(), 24);
            // Strips span the page less two 24 px margins, the 256 px side column and a 16 px gap
            // before it: 960 px on a 1280 px page.
            EXPECT_EQ (l.strips[i].getWidth(), c.width - 48 - 256 - 16);
            if (i > 0)
            {
                // Neighbouring strips sit exactly 10 px apart, the same gap the height rule in
                // StripHeightFollowsTheLowerAreaWithinItsLimits assumes.
                EXPECT_EQ (l.strips[i].getY(), l.strips[i - 1].getBottom() + 10);
            }
        }
    }
}

// At 1280 x 740 the mix card spans the page inside 24 px margins. The timeline bar is inset 18 px
// on each side, so it is 1232 - 36 = 1196 wide, and its 14 px end 10 px above the card's bottom at
// 108. The side column is 256 wide at the right margin. The analysis card is 336 high from y 122,
// and the stem card takes the rest down to 740 - 16 = 724.
TEST (OutputLayout, CardsAndTransportRow)
{
    const auto l = layoutPage ({ 0, 0, 1280, 740 }, 6);
    EXPECT_EQ (l.mixCard, juce::Rectangle<int> (24, 16, 1232, 92));
    EXPECT_EQ (l.timelineBar, juce::Rectangle<int> (42, 84, 1196, 14));
    EXPECT_EQ (l.analysisCard, juce::Rectangle<int> (1256 - 256, 122, 256, 336));
    EXPECT_EQ (l.stemCard, juce::Rectangle<int> (1000, 122 + 336 + 14, 256, 724 - 472));
    // The transport's 470 px sit at the right of the card's inner row, each control centred in its slice.
    const int rowX = 24 + 18 + (1232 - 36 - 470);
    // rowX works out to 42 + 726 = 768, and the play button sits 12 + 17 px below the card's top,
    // at y 45.
    EXPECT_EQ (l.playButton, juce::Rectangle<int> (rowX, 16 + 12 + 17, 90, 34));
    EXPECT_EQ (l.muteButton.getX(), rowX + 98);
    EXPECT_EQ (l.masterSlider.getX(), rowX + 140);
    // The 30 px mix chip sits 2 px lower than the 34 px buttons, so its centre, at y 62, lines up
    // with theirs.
    EXPECT_EQ (l.mixChip, juce::Rectangle<int> (rowX + 300, 16 + 12 + 19, 86, 30));
    EXPECT_EQ (l.exportButton.getX(), rowX + 392);
    // The transport rectangle starts at the play button and is 458 px wide, 12 px short of the 470
    // px slice, with the buttons' y and height.
    EXPECT_EQ (l.transport, juce::Rectangle<int> (rowX, 16 + 12 + 17, 392 + 66, 34));
    // The play button ends at y 79, above the bar's top at 84.
    EXPECT_FALSE (l.playButton.intersects (l.timelineBar));
}

// In a 200 px card the box is inset 16 px (168 wide) and starts 13 + 24 px below the card's top.
// The button follows 8 px under the box, and the chips 10 px under the button. Two chips share a
// row: (168 - 6) / 2 = 81 px each with a 6 px gap. Rows step 24 + 5 = 29 px, so the ninth chip, in
// row index 4, lies 4 * 29 = 116 px below the first.
TEST (OutputLayout, RemixChipsTwoToARow)
{
    const auto l = layoutRemix ({ 1000, 472, 200, 400 }, 9);
    EXPECT_EQ (l.box, juce::Rectangle<int> (1016, 472 + 13 + 24, 168, 46));
    EXPECT_EQ (l.button, juce::Rectangle<int> (1016, l.box.getBottom() + 8, 168, 28));
    ASSERT_EQ (l.chips.size(), 9u);
    EXPECT_EQ (l.chips[0], juce::Rectangle<int> (1016, l.button.getBottom() + 10, 81, 24));
    EXPECT_EQ (l.chips[1], juce::Rectangle<int> (1016 + 81 + 6, l.chips[0].getY(), 81, 24));
    EXPECT_EQ (l.chips[2].getY(), l.chips[0].getBottom() + 5);
    EXPECT_EQ (l.chips[8].getX(), 1016) << "the ninth chip starts a fifth row alone";
    EXPECT_EQ (l.chips[8].getY(), l.chips[0].getY() + 4 * 29);
}

// Heights from 400 down to 40 px check that no chip is ever cut off. The three taller cards hold
// all nine chips in view, while cards of 240 px and below switch to a scrolling view. The 240 case
// is checked against the stem card height that layoutPage gives a 1280 x 728 page.
TEST (OutputLayout, EveryRemixPresetCanBeReachedInAnyCard)
{
    struct Case
    {
        const char* name;
        int height;
        bool scrolls;
    };
    // 240: the card of the 1280 x 800 window (a page 728 high under the top bar); 300: the foot
    // left empty below the chips is enough room for the fifth row; 330: room without it.
    const Case cases[] = { { "tall", 400, false }, { "fits", 330, false }, { "takes the foot", 300, false },
                           { "1280 x 800", 728 - 16 - 92 - 14 - 16 - 336 - 14, true }, { "short", 150, true },
                           { "tiny", 40, true } };
    // 728 - 16 - 92 - 14 - 16 - 336 - 14 = 240: top margin, mix card, gap, bottom margin, analysis
    // card and the gap below it, the same terms the stem card's height uses in
    // CardsAndTransportRow.
    EXPECT_EQ (layoutPage ({ 0, 0, 1280, 728 }, 6).stemCard.getHeight(), cases[3].height);

    for (const auto& c : cases)
    {
        // Every card is 256 px wide, the side column's width, which leaves room for two chips of
        // at least 100 px per row.
        const juce::Rectangle<int> card (1000, 472, 256, c.height);
        const auto l = layoutRemix (card, 9);
        ASSERT_EQ (l.chips.size(), 9u) << c.name;
        EXPECT_EQ (l.scrolls, c.scrolls) << c.name;

        // The view lies in the card below the button and clear of the card's rounded bottom.
        EXPECT_GE (l.chipView.getY(), l.button.getBottom()) << c.name;
        // The view ends 13 px above the card's bottom. In a card too short for that, the jmax lets
        // the view's bottom fall back to its own top, giving a view of no height.
        EXPECT_LE (l.chipView.getBottom(), juce::jmax (card.getBottom() - 13, l.chipView.getY())) << c.name;
        EXPECT_GE (l.chipView.getX(), card.getX()) << c.name;
        EXPECT_LE (l.chipView.getRight(), card.getRight()) << c.name;

        // Every chip is whole, inside the view's width (and left of its scroll bar), starts its
        // rows at the view's top, and lies within the view unless the view scrolls.
        const int barWidth = l.scrolls ? kChipScrollBarWidth : 0;
        for (size_t i = 0; i < l.chips.size(); ++i)
        {
            const auto& chip = l.chips[i];
            EXPECT_EQ (chip.getHeight(), 24) << c.name << " chip " << i;
            EXPECT_GE (chip.getWidth(), 100) << c.name << " chip " << i;
            EXPECT_GE (chip.getX(), l.chipView.getX()) << c.name << " chip " << i;
            EXPECT_LE (chip.getRight(), l.chipView.getRight() - barWidth) << c.name << " chip " << i;
            if (! l.scrolls)
            {
                // Only a non-scrolling view must hold every chip; a scrolling one may leave rows
                // below its bottom.
                EXPECT_TRUE (l.chipView.contains (chip)) << c.name << " chip " << i;
            }
            if (i > 0)
            {
                // Consecutive chips must not overlap, whether they sit side by side or across a
                // row break.
                EXPECT_FALSE (chip.intersects (l.chips[i - 1])) << c.name << " chip " << i;
            }
        }
        // Chips and view share coordinates: the first row starts at the view's top edge.
        EXPECT_EQ (l.chips[0].getY(), l.chipView.getY()) << c.name;
        // The scrolls flag must mean exactly that the ninth and last chip runs past the view's
        // bottom, so the layout never scrolls without need.
        EXPECT_EQ (l.scrolls, l.chips[8].getBottom() > l.chipView.getBottom()) << c.name;
    }
}

// The tag is 44 px wide and sits 16 px above the bar on a 13 px line. It is centred on the
// playhead but clamped between earliest, 6 px clear of a 330 px subtitle, and latest, 6 px clear
// of the play button. On a 1280 px page the bar starts at 42, so earliest = 372 + 6 + 22 = 400 and
// latest = 768 - 6 - 22 = 740.
TEST (OutputLayout, BarTagKeepsOffTheSubtitleAndTheTransport)
{
    // At the window's narrowest, a common and its widest, for playheads along the whole timeline.
    const float subtitleWidth = 330.0f, width = 44.0f;
    for (const int pageWidth : { 1240, 1280, 2600 })
    {
        const auto l = layoutPage ({ 0, 0, pageWidth, 728 }, 6);
        const auto bar = l.timelineBar;
        const float subtitleRight = (float) bar.getX() + subtitleWidth;
        // The subtitle's line runs from y 66 to 82, and the tag's line, 68 to 81 over a bar at y
        // 84, falls inside it, so only the horizontal clamp keeps the two apart.
        const juce::Rectangle<float> subtitleLine ((float) bar.getX(), 66.0f, subtitleWidth, 16.0f);
        const float earliest = subtitleRight + 6.0f + width / 2.0f;
        const float latest = (float) l.playButton.getX() - 6.0f - width / 2.0f;
        // At each tested width the clamp range must be non-empty; otherwise no tag position could
        // avoid both the subtitle and the transport.
        ASSERT_LT (earliest, latest) << pageWidth;

        struct Case
        {
            float playheadX;
            float centre;
        };
        const float left = (float) bar.getX(), right = (float) bar.getRight();
        for (const auto& c : { Case { left, earliest }, Case { 200.0f, earliest }, Case { subtitleRight, earliest },
                               Case { earliest + 1.0f, earliest + 1.0f }, Case { 600.0f, 600.0f },
                               Case { latest - 1.0f, latest - 1.0f }, Case { latest + 1.0f, latest },
                               Case { (float) l.playButton.getCentreX(), latest }, Case { (float) l.mixChip.getX(), latest },
                               Case { (float) l.mixChip.getCentreX(), latest }, Case { (float) l.mixChip.getRight(), latest },
                               Case { (float) l.exportButton.getCentreX(), latest }, Case { right, latest } })
        {
            const auto tag = barTagArea (c.playheadX, bar, width, subtitleRight, l.transport);
            const auto where = juce::String (pageWidth) + " px page, playhead at " + juce::String (c.playheadX);
            // A playhead inside the range keeps its own x as the tag's centre. A playhead left of
            // the range lands on earliest, and one right of it lands on latest; that includes a
            // playhead under any transport control. On a 1280 px page, 600 stays at 600, while 200
            // moves to 400.
            EXPECT_FLOAT_EQ (tag.getCentreX(), c.centre) << where;
            EXPECT_FLOAT_EQ (tag.getWidth(), width);
            EXPECT_EQ (tag.getY(), (float) bar.getY() - 16.0f);
            EXPECT_EQ (tag.getHeight(), 13.0f);
            EXPECT_FALSE (tag.intersects (subtitleLine)) << where;
            for (const auto& control : { l.playButton, l.muteButton, l.masterSlider, l.mixChip, l.exportButton })
                EXPECT_FALSE (tag.intersects (control.toFloat())) << where << ", control at " << control.toString();
        }

        // The controls really reach down into the tag's line: centred on a playhead under the chip, it would cover it.
        const juce::Rectangle<float> centredOnChip ((float) l.mixChip.getCentreX() - width / 2.0f, (float) bar.getY() - 16.0f, width, 13.0f);
        EXPECT_TRUE (centredOnChip.intersects (l.mixChip.toFloat())) << pageWidth;
    }

    // A subtitle running into the controls still leaves them clear.
    const auto l = layoutPage ({ 0, 0, 1280, 728 }, 6);
    // With the subtitle ending at 1400, earliest passes latest. The transport side wins, so the
    // tag's right edge stays 6 px before the play button at 768.
    const auto tag = barTagArea (42.0f, l.timelineBar, width, 1400.0f, l.transport);
    EXPECT_FLOAT_EQ (tag.getRight(), (float) l.playButton.getX() - 6.0f);
    EXPECT_FALSE (tag.intersects (l.transport.toFloat()));
}

// A bar is four beats: 48000 * 60 / 120 * 4 = 96000 samples, and 44100 at 60 bpm gives 44100 * 4 =
// 176400.
TEST (Timeline, SamplesPerBar)
{
    EXPECT_DOUBLE_EQ (samplesPerBar (48000.0, 120.0), 96000.0);
    EXPECT_DOUBLE_EQ (samplesPerBar (44100.0, 60.0), 176400.0);
    EXPECT_DOUBLE_EQ (samplesPerBar (48000.0, 0.0), samplesPerBar (48000.0, 1.0)) << "tempo 0 counts as 1";
}

// Lines fall on bar boundaries strictly inside the song, with none at its start or end, at x +
// width * position / length. A 2000-sample song with 1000-sample bars gets one line, at 10 + 400 *
// 0.5 = 210.
TEST (Timeline, TickPositionsAndBrightness)
{
    const double bar = 1000.0;
    auto two = timelineTicks (2000, bar, 10.0f, 400.0f);
    ASSERT_EQ (two.size(), 1u) << "a song exactly two bars long has one line";
    EXPECT_FLOAT_EQ (two[0].x, 210.0f);

    auto nine = timelineTicks (9000, bar, 0.0f, 900.0f);
    ASSERT_EQ (nine.size(), 8u);
    for (size_t i = 0; i < nine.size(); ++i)
    {
        EXPECT_FLOAT_EQ (nine[i].x, 100.0f * (float) (i + 1));
        EXPECT_EQ (nine[i].bright, i == 3 || i == 7) << "line " << i + 1;
    }

    // An empty song, or a bar of at most one sample, yields no lines.
    EXPECT_TRUE (timelineTicks (0, bar, 0.0f, 100.0f).empty());
    EXPECT_TRUE (timelineTicks (9000, 1.0, 0.0f, 100.0f).empty()) << "a bar of one sample draws nothing";
    EXPECT_TRUE (timelineTicks (9000, 0.0, 0.0f, 100.0f).empty()) << "no sample rate";
}

// Bars of 2 samples over 8,640,000 samples would give 4,320,000 lines. Thinning keeps at most
// width / kMinTickSpacing + 1 of them, at least kMinTickSpacing px apart less a float tolerance,
// and keeps only lines on the bright four-bar grid.
TEST (Timeline, TicksCloserThanAFewPixelsAreThinned)
{
    // An absurd tempo: a bar of 2 samples over a three-minute song would be millions of lines.
    const int length = 48000 * 180;
    const auto ticks = timelineTicks (length, 2.0, 0.0f, 1200.0f);
    EXPECT_LE (ticks.size(), (size_t) (1200.0f / kMinTickSpacing) + 1);
    EXPECT_FALSE (ticks.empty());
    for (size_t i = 1; i < ticks.size(); ++i)
        EXPECT_GE (ticks[i].x - ticks[i - 1].x, kMinTickSpacing - 0.01f);
    for (const auto& t : ticks)
        EXPECT_TRUE (t.bright) << "what is left lies on the four-bar grid";
}

// The bar number is position / bar length + 1, and the beat is the quarter of the bar reached + 1.
// For 5750 with 1000-sample bars that is bar 6 with 750 left, three quarters in, so beat 4. A bar
// of one sample gives an empty label, matching the empty tick list.
TEST (Timeline, BarLabel)
{
    struct Case { int position; double bar; const char* text; };
    for (const auto& c : { Case { 0, 1000.0, "Bar 1.1" }, Case { 250, 1000.0, "Bar 1.2" }, Case { 999, 1000.0, "Bar 1.4" },
                           Case { 1000, 1000.0, "Bar 2.1" }, Case { 5750, 1000.0, "Bar 6.4" }, Case { 0, 1.0, "" } })
        EXPECT_EQ (barLabel (c.position, c.bar), juce::String (c.text)) << c.position;
}

// The fraction is position over length clamped to 0..1; a zero length gives 0 rather than a
// division by zero.
TEST (Timeline, ProgressFraction)
{
    EXPECT_FLOAT_EQ (progressFraction (0, 100), 0.0f);
    EXPECT_FLOAT_EQ (progressFraction (50, 100), 0.5f);
    EXPECT_FLOAT_EQ (progressFraction (500, 100), 1.0f);
    EXPECT_FLOAT_EQ (progressFraction (10, 0), 0.0f);
}

// The bar covers rows 84 to 97, and the hit zone adds 9 px on each side, covering rows 75 to 106,
// so a press slightly off the strip still seeks.
TEST (Seeking, HitZoneReachesNinePixelsAboveAndBelow)
{
    const juce::Rectangle<int> bar (42, 84, 1000, 14);
    const auto zone = seekHitArea (bar);
    EXPECT_TRUE (zone.contains (100, 84 - 9));
    EXPECT_FALSE (zone.contains (100, 84 - 10));
    EXPECT_TRUE (zone.contains (100, 84 + 13 + 9));
    EXPECT_FALSE (zone.contains (100, 84 + 14 + 9));
}

// Positions map linearly across the strip: x 300 on a strip from 100 to 500 is halfway, so 8000 *
// 0.5 = 4000. Results clamp to 0 and length - 1. A result of -1 marks a song of no length or a
// strip of no width, where no seek is possible.
TEST (Seeking, PositionsAcrossTheStrip)
{
    const juce::Rectangle<int> bar (100, 0, 400, 14);
    EXPECT_EQ (seekPosition (100.0f, bar, 8000), 0);
    EXPECT_EQ (seekPosition (300.0f, bar, 8000), 4000);
    EXPECT_EQ (seekPosition (500.0f, bar, 8000), 7999) << "the right end is the last sample";
    EXPECT_EQ (seekPosition (900.0f, bar, 8000), 7999) << "a drag past the end stays at the end";
    EXPECT_EQ (seekPosition (-50.0f, bar, 8000), 0);
    EXPECT_EQ (seekPosition (300.0f, bar, 0), -1) << "no song";
    EXPECT_EQ (seekPosition (300.0f, bar.withWidth (0), 8000), -1) << "no strip";
}

// The label names what a press would do: the stopping text while playing and the playing text
// while stopped.
TEST (PlayButton, SaysWhatPressingItDoes)
{
    EXPECT_EQ (playButtonText (false), juce::String::fromUTF8 ("\xe2\x96\xb6  Play"));
    EXPECT_EQ (playButtonText (true), juce::String::fromUTF8 ("\xe2\x96\xa0  Stop"));
}

// step(separating) advances one 1/30 s tick and reports whether the card is still showing. While
// separating, progress follows 0.96 * (1 - exp(-t / 11)) with t in seconds, so the first tick
// gives about 0.0029. A minute of ticks stays below 0.96 and shows the last stage label. Once
// separation ends, the card stays visible for about 120 ticks, four seconds.
TEST (SeparationCard, RunsClimbsFinishesAndHides)
{
    SeparationCard card;
    EXPECT_FALSE (card.step (false)) << "nothing to show before a separation";
    EXPECT_FALSE (card.visible);

    EXPECT_TRUE (card.step (true));
    EXPECT_TRUE (card.visible);
    float last = card.progress;
    EXPECT_NEAR (last, 0.96f * (1.0f - std::exp (-(1.0f / 30.0f) / 11.0f)), 1e-6f);
    for (int i = 0; i < 30 * 60; ++i)
    {
        card.step (true);
        EXPECT_GE (card.progress, last);
        last = card.progress;
    }
    EXPECT_LT (card.progress, 0.96f) << "the climb never reaches 0.96";
    EXPECT_EQ (separationStatus (card, false).text, juce::String::fromUTF8 ("Final quality enhancement\xe2\x80\xa6"));

    int ticks = 0;
    while (card.step (false) && card.visible)
        ++ticks;
    EXPECT_FALSE (card.visible);
    EXPECT_NEAR (ticks, 120, 1) << "the card stays for four seconds after the end";
}

// When separation ends, progress climbs linearly by 1/15 per tick and reaches 1 within half a
// second. The status then turns to the export stage, and by tick 25 to the ready text at full
// opacity. In the fourth second the opacity fits 4 - ticks / 30: at tick 105 it is 4 - 3.5 = 0.5,
// and the card is still visible.
TEST (SeparationCard, EndingOnTheNextTickStillShowsTheFinish)
{
    SeparationCard card;
    card.step (true);
    const float start = card.progress;

    std::vector<juce::String> texts;
    for (int tick = 1; tick <= 15; ++tick)
    {
        EXPECT_TRUE (card.step (false));
        EXPECT_NEAR (card.progress, juce::jmin (1.0f, start + tick / 15.0f), 1e-5f) << tick;
    }
    EXPECT_FLOAT_EQ (card.progress, 1.0f);
    EXPECT_EQ (separationStatus (card, false).text, juce::String::fromUTF8 ("Preparing WAV & MIDI exports\xe2\x80\xa6"));
    for (int tick = 16; tick <= 25; ++tick)
        card.step (false);
    EXPECT_EQ (separationStatus (card, false).text, "Your stems are ready!");
    EXPECT_FLOAT_EQ (card.opacity(), 1.0f);

    for (int tick = 26; tick <= 105; ++tick)
        card.step (false);
    EXPECT_NEAR (card.opacity(), 4.0f - 105.0f / 30.0f, 1e-4f) << "fading in the fourth second";
    EXPECT_TRUE (card.visible);
}

// Each stage label covers a progress band and carries the same trailing suffix. At 0.10 the card
// still shows the first stage and at 0.11 the second, so the first boundary lies between them.
TEST (SeparationCard, StageLabelsFollowTheProgress)
{
    struct Case { float progress; const char* label; };
    for (const auto& c : { Case { 0.0f, "Initializing Stem Engine" }, Case { 0.10f, "Initializing Stem Engine" },
                           Case { 0.11f, "Scanning full mix" }, Case { 0.3f, "Detecting instruments" },
                           Case { 0.5f, "Separating Drums" }, Case { 0.6f, "Separating Bass" }, Case { 0.7f, "Separating Melodies" },
                           Case { 0.85f, "Reducing stem bleed" }, Case { 0.95f, "Final quality enhancement" } })
    {
        SeparationCard card;
        card.visible = true;
        card.progress = c.progress;
        EXPECT_EQ (separationStatus (card, false).text, juce::String (c.label) + juce::String::fromUTF8 ("\xe2\x80\xa6"));
    }
}

// The failure flag marks the status as failed and fills the bar completely, whatever the progress;
// without the flag, the same card one tick after ending is still short of full.
TEST (SeparationCard, FailedSeparationIsRedAndFull)
{
    SeparationCard card;
    card.step (true);
    card.step (false);
    const auto status = separationStatus (card, true);
    EXPECT_TRUE (status.failed);
    EXPECT_EQ (status.text, juce::String::fromUTF8 ("Stems unavailable \xe2\x80\x94 playing full mix"));
    EXPECT_FLOAT_EQ (separationBarFill (card, true), 1.0f);
    EXPECT_LT (separationBarFill (card, false), 1.0f);
}

// A card already done (20 finishing ticks, past the 15 that reach full) is reset by a new
// separation: done and doneTime clear, and progress starts again near zero rather than continuing
// from 1.
TEST (SeparationCard, ANewSeparationWhileFinishingRestartsFromZero)
{
    SeparationCard card;
    for (int i = 0; i < 100; ++i)
        card.step (true);
    for (int i = 0; i < 20; ++i)
        card.step (false);
    ASSERT_TRUE (card.done);
    card.step (true);
    EXPECT_FALSE (card.done);
    EXPECT_FLOAT_EQ (card.doneTime, 0.0f);
    EXPECT_LT (card.progress, 0.01f);
}

// An empty text means the press may go ahead. Without a track, every press asks for a track first.
// Regenerate also needs the stems to be ready, while play and exportMix need only the track.
TEST (OutputLayout, PressesThatNeedASongSayWhatIsMissing)
{
    const struct { SongPress press; bool hasTrack, stemsReady; const char* says; } cases[] = {
        { SongPress::play, false, false, "Generate a track first, then play it." },
        { SongPress::exportMix, false, false, "Generate a track first, then export it." },
        { SongPress::exportStem, false, false, "Generate a track first, then export it." },
        { SongPress::regenerate, false, false, "Generate a track first, then regenerate a stem." },
        { SongPress::regenerate, true, false, "The stems aren't ready yet, so there is none to regenerate." },
        { SongPress::play, true, false, "" },
        { SongPress::exportMix, true, false, "" },
        { SongPress::exportStem, true, true, "" },
        { SongPress::regenerate, true, true, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (songMissingText (c.press, c.hasTrack, c.stemsReady), c.says) << (int) c.press << " " << c.hasTrack << c.stemsReady;
}

// Each press checks different facts. Export needs only audio on the stem, even when stems are
// unavailable. Play needs ready stems plus either audio or a hosted instrument. Regenerate and
// replace need ready stems but no audio. Without a song, every press asks for a track first.
TEST (OutputLayout, StemPressesSayWhyTheyCannotDoTheirJob)
{
    // A separation that ended without stems gets this longer text, which points to composing
    // again; the replace cases below use the same wording.
    const juce::String unavailable = juce::String::fromUTF8 ("Stems were unavailable this time, so there is none to regenerate. "
                                                             "Use New \xe2\x86\x92 Compose again to retry stem separation.");
    // hasTrack, separating, stemsReady, hasAudio, hostsInstrument
    const StemFacts noSong {}, separating { true, true, false, false, false }, separatedWithout { true, false, false, false, false },
        replacedWithout { true, false, false, true, false }, silentStem { true, false, true, false, false },
        silentWithInstrument { true, false, true, false, true }, withAudio { true, false, true, true, false };
    const struct { const char* name; StemPress press; StemFacts facts; juce::String says; } cases[] = {
        { "play without a song", StemPress::play, noSong, "Generate a track first, then play it." },
        { "regenerate without a song", StemPress::regenerate, noSong, "Generate a track first, then regenerate a stem." },
        { "export without a song", StemPress::exportWav, noSong, "Generate a track first, then export it." },
        { "play while separating", StemPress::play, separating, "The stems aren't ready yet, so the Bass stem can't play alone." },
        { "regenerate while separating", StemPress::regenerate, separating, "The stems aren't ready yet, so there is none to regenerate." },
        { "export while separating", StemPress::exportWav, separating, "The Bass stem has no audio, so there is no WAV file to export." },
        { "play after separation gave nothing", StemPress::play, separatedWithout, "Stems were unavailable this time, so the Bass stem can't play alone." },
        { "regenerate after separation gave nothing", StemPress::regenerate, separatedWithout, unavailable },
        { "export after separation gave nothing", StemPress::exportWav, separatedWithout, "The Bass stem has no audio, so there is no WAV file to export." },
        { "play a replaced stem while the full mix plays", StemPress::play, replacedWithout, "Stems were unavailable this time, so the Bass stem can't play alone." },
        { "export a replaced stem while the full mix plays", StemPress::exportWav, replacedWithout, "" },
        { "play a silent stem", StemPress::play, silentStem, "The Bass stem has no audio, so there is nothing to play alone." },
        { "regenerate a silent stem", StemPress::regenerate, silentStem, "" },
        { "export a silent stem", StemPress::exportWav, silentStem, "The Bass stem has no audio, so there is no WAV file to export." },
        { "play a silent stem an instrument plays", StemPress::play, silentWithInstrument, "" },
        { "play a stem with audio", StemPress::play, withAudio, "" },
        { "regenerate a stem with audio", StemPress::regenerate, withAudio, "" },
        { "export a stem with audio", StemPress::exportWav, withAudio, "" },
        { "replace without a song", StemPress::replaceAudio, noSong, "Generate a track first, then replace a stem's audio." },
        { "replace while separating", StemPress::replaceAudio, separating, "The stems aren't ready yet, so the Bass stem's audio can't be replaced." },
        { "replace after separation gave nothing", StemPress::replaceAudio, separatedWithout,
          juce::String::fromUTF8 ("Stems were unavailable this time, so the Bass stem's audio can't be replaced. "
                                  "Use New \xe2\x86\x92 Compose again to retry stem separation.") },
        { "replace again while the full mix plays", StemPress::replaceAudio, replacedWithout,
          juce::String::fromUTF8 ("Stems were unavailable this time, so the Bass stem's audio can't be replaced. "
                                  "Use New \xe2\x86\x92 Compose again to retry stem separation.") },
        { "replace a silent stem", StemPress::replaceAudio, silentStem, "" },
        { "replace a stem with audio", StemPress::replaceAudio, withAudio, "" },
    };
    // Each text quotes the stem name passed in, here Bass.
    for (const auto& c : cases)
        EXPECT_EQ (stemPressText (c.press, c.facts, "Bass"), c.says) << c.name;
}

// A stem lights only while playback runs, the stems are ready and the stem asked to play alone is
// this one, index 1. A value of -1 asks for the whole mix. Without ready stems the full mix plays,
// whatever stem was asked for.
TEST (OutputLayout, AStemLightsAsPlayingAloneOnlyWhileTheStemsPlay)
{
    const struct { bool playing; int playStem; bool stemsReady; bool lit; } cases[] = {
        { true, 1, true, true },   // the stem plays alone
        { true, 1, false, false }, // the full mix plays whatever was asked
        { false, 1, true, false }, // stopped
        { true, 2, true, false },  // another stem plays alone
        { true, -1, true, false }, // the whole mix
    };
    for (const auto& c : cases)
        EXPECT_EQ (stemPlaysAlone (c.playing, c.playStem, 1, c.stemsReady), c.lit) << c.playing << c.playStem << c.stemsReady;
}
