// The Build page's arithmetic, called directly: the selection estimate, the strip and meter
// layouts, pill flows, card heights and the small texts of the form.
#include <ui/Palette.h>
#include <ui/build/BuildLayout.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace b = zvl::build;

namespace
{
/** A blueprint whose estimate is easy to steer: nothing selected but the given counts. */
zvl::BuildSpec bare()
{
    zvl::BuildSpec s;
    // Every selection list is emptied and every switch turned off, so this blueprint's estimate of
    // 175 is the floor that each term in the tests below is added to.
    s.groove.clear();
    for (auto& d : s.drum)
        d.clear();
    s.instOn.fill (false);
    s.melody.fill (false);
    s.harmony.fill (false);
    s.arrangement.clear();
    return s;
}
} // namespace

TEST (BuildSelectionEstimate, DefaultBlueprintIs734AndDim)
{
    const zvl::BuildSpec spec;
    // The default blueprint sits at 734, below the 870 where the colour turns gold, and the label
    // shows it against the budget of 1024.
    EXPECT_EQ (b::selectionEstimate (spec), 734);
    EXPECT_EQ (b::selectionColour (734).getARGB(), zvl::palette::dimText);
    EXPECT_EQ (b::selectionLimitText (734), "Selection Limit = 734 / 1024");
}

TEST (BuildSelectionEstimate, ColourThresholds)
{
    // The pairs straddle each boundary: 869 stays dim and 870 turns gold, 1023 is still gold and
    // 1024 turns red, while 0 and 5000 check both ends of the range.
    const struct { int n; juce::uint32 colour; } cases[] = {
        { 869, zvl::palette::dimText }, { 870, zvl::palette::gold }, { 1023, zvl::palette::gold },
        { 1024, zvl::palette::red }, { 5000, zvl::palette::red }, { 0, zvl::palette::dimText },
    };
    for (auto& c : cases)
        EXPECT_EQ (b::selectionColour (c.n).getARGB(), c.colour) << c.n;
}

TEST (BuildSelectionEstimate, EachTermAsDescribed)
{
    EXPECT_EQ (b::selectionEstimate (bare()), 175);

    auto s = bare();
    // A single section adds 32 here, yet the three sections added in the next test add only 24
    // together, so the amount is not the same for every section.
    s.arrangement = { 2 };
    EXPECT_EQ (b::selectionEstimate (s), 175 + 32) << "one section";
    s.arrangement.clear();
    EXPECT_EQ (b::selectionEstimate (s), 175) << "empty arrangement adds nothing";

    s = bare();
    // Switching one family on adds 95 plus 30 for its sounds; an empty sound list is counted as
    // one sound, so it matches the family with one sound chosen.
    s.instOn[3] = true; // on with no sound
    const auto withEmptyFamily = b::selectionEstimate (s);
    s.instSel[3] = { 1 };
    EXPECT_EQ (withEmptyFamily, b::selectionEstimate (s)) << "a family with no sound counts as one";
    EXPECT_EQ (withEmptyFamily, 175 + 95 + 30);

    s = bare();
    // With every family on and three sounds each, 33 sounds are counted, yet the sound term stops
    // at 330, eleven sounds at 30, beside the same 95 as for a single family.
    for (size_t f = 0; f < s.instOn.size(); ++f)
    {
        s.instOn[f] = true;
        s.instSel[f] = { 0, 1, 2 };
    }
    EXPECT_EQ (b::selectionEstimate (s), 175 + 95 + 330) << "33 counted sounds add no more than 11";

    s = bare();
    // Three genres add 360 over the bare blueprint and six add 390, so each genre past the third
    // adds 10.
    s.groove = { 0, 1, 2 };
    EXPECT_EQ (b::selectionEstimate (s), 175 + 30 + 330);
    s.groove = { 0, 1, 2, 3, 4, 5 };
    EXPECT_EQ (b::selectionEstimate (s), 175 + 60 + 330) << "beyond the third, 10 each";

    s = bare();
    s.drum[7] = { 1 };
    s.melody[3] = s.harmony[1] = true;
    // Every mood is switched on to show moods change nothing; the drum sound, the melody, the
    // harmony and the lyrics together add 146.
    s.mood.fill (true); // moods do not count
    s.lyrics = "la la";
    EXPECT_EQ (b::selectionEstimate (s), 175 + 90 + 56);
}

TEST (BuildSelectionEstimate, CrossesTheWarningAndTheBudget)
{
    auto s = zvl::BuildSpec(); // 734
    // Four melodies add 112 to the default 734, and three more sections add 24, landing exactly on
    // the 870 where the colour turns gold.
    s.melody[1] = s.melody[2] = s.melody[3] = s.melody[4] = true; // +112 = 846
    EXPECT_EQ (b::selectionEstimate (s), 846);
    s.arrangement.push_back (1); s.arrangement.push_back (1); s.arrangement.push_back (1); // +24 = 870
    EXPECT_EQ (b::selectionEstimate (s), 870);
    EXPECT_EQ (b::selectionColour (870).getARGB(), zvl::palette::gold);
}

//==============================================================================
TEST (BuildStripLayout, StandardPage)
{
    // On a 1280 by 728 page the viewport takes the top 560 rows, and the remaining 168 hold the
    // meter 12 below it, the limit label and the 48 high COMPOSE button ending 12 above the
    // bottom.
    const auto l = b::stripLayout (1280, 728);
    EXPECT_EQ (l.viewport, juce::Rectangle<int> (0, 0, 1280, 560));
    EXPECT_EQ (l.meter.getHeight(), 72);
    EXPECT_EQ (l.meter.getY(), 560 + 12);
    EXPECT_EQ (l.limitLabel.getBottom() + 4, l.compose.getY()) << "the label sits 4 above COMPOSE";
    EXPECT_EQ (l.compose.getHeight(), 48);
    EXPECT_EQ (l.compose.getBottom(), 728 - 12);
    // 1232 is the page width less 24 on each side.
    EXPECT_EQ (l.compose.getWidth(), 1232);
    // Both buttons are 26 square and start 26 below the viewport; the info button ends 8 left of
    // the dice, and the dice end 42 from the right edge.
    EXPECT_EQ (l.dice, juce::Rectangle<int> (1212, 560 + 26, 26, 26));
    EXPECT_EQ (l.info, juce::Rectangle<int> (1178, 560 + 26, 26, 26));
}

TEST (BuildStripLayout, ShortPageHasNoViewport)
{
    // At 120 rows the page is shorter than the 168 the strip took above, so the viewport's height
    // is clamped to zero while COMPOSE still keeps 12 above the bottom.
    const auto l = b::stripLayout (1240, 120);
    EXPECT_EQ (l.viewport.getHeight(), 0);
    EXPECT_EQ (l.compose.getBottom(), 120 - 12);
}

TEST (BuildMeterLayout, BothBarsShowAtThePagesSeventyTwo)
{
    const auto strip = b::stripLayout (1280, 728);
    // The width from 12 left of the info button to the meter's right edge is reserved, so the AI
    // bar must end before the buttons; here both bars still get more than 200 pixels.
    const auto reserved = strip.meter.getRight() - (strip.info.getX() - 12);
    const auto l = b::meterLayout (strip.meter.getWidth(), 72, reserved);
    for (auto bar : { l.humanBar, l.aiBar })
    {
        EXPECT_EQ (bar.getHeight(), 34);
        EXPECT_GT (bar.getWidth(), 200);
        EXPECT_LE (bar.getBottom(), 72);
        const auto parts = b::barLayout (bar, 50);
        EXPECT_EQ (parts.track.getHeight(), 10.0f) << "a full track";
    }
    EXPECT_LE (l.title.getBottom(), l.humanBar.getY());
    EXPECT_LE (l.humanBar.getRight(), l.aiBar.getX());
    EXPECT_LE (l.aiBar.getRight() + strip.meter.getX(), strip.info.getX()) << "clear of the buttons";
}

TEST (BuildMeterLayout, TallMeterStacksTheBars)
{
    // With nothing reserved and 130 rows the bars stack 18 from each side, 364 wide: the title
    // ends at 30, the human bar starts 8 lower at 38, and the AI bar starts 10 below its end, at
    // 82.
    const auto l = b::meterLayout (400, 130, 0);
    EXPECT_EQ (l.title, juce::Rectangle<int> (18, 14, 364, 16));
    EXPECT_EQ (l.humanBar, juce::Rectangle<int> (18, 38, 364, 34));
    EXPECT_EQ (l.aiBar, juce::Rectangle<int> (18, 82, 364, 34));
}

TEST (BuildMeterLayout, BarEdges)
{
    // At a value of 0 the fill keeps a width of 10, and the percent text takes a 44 by 16 box in
    // the bar's top right corner, 256 + 44 = 300.
    auto bar = b::barLayout ({ 0, 0, 300, 34 }, 0);
    EXPECT_EQ (bar.fill.getWidth(), 10.0f) << "an empty bar still starts with a 10 wide fill";
    EXPECT_EQ (bar.percent, juce::Rectangle<int> (256, 0, 44, 16));
    // A 12 high bar gives all its height to the label and none to the track.
    bar = b::barLayout ({ 0, 0, 300, 12 }, 50);
    EXPECT_EQ (bar.track.getHeight(), 0.0f) << "a bar lower than 16 has no track";
    EXPECT_EQ (bar.label.getHeight(), 12);
}

//==============================================================================
TEST (BuildPills, Widths)
{
    // Each width depends only on the text; 56 for Sad is also the width the flow tests below
    // place.
    EXPECT_EQ (b::pillWidth ("Sad"), 56);
    EXPECT_EQ (b::pillWidth ("+ Intro"), 79);
    EXPECT_EQ (b::pillWidth ("Natural Minor"), 98 + 26);
}

TEST (BuildPills, FlowWrapsAndAWidePillStartsOneRowDown)
{
    // The flow starts at x 10 and leaves 8 between pills, so the second pill begins at 10 + 56 + 8
    // = 74.
    auto flow = b::flowPills ({ "Dark", "Bright", "Sad" }, 10, 20, 1000, 30, 38);
    EXPECT_EQ (flow.wraps, 0);
    EXPECT_EQ (flow.bounds[1].getX(), 10 + 56 + 8);

    // A pill wider than the 100 available is still placed: it counts as one wrap and goes to the
    // second row at y 38, the last argument.
    flow = b::flowPills ({ "A very very long genre name" }, 0, 0, 100, 30, 38);
    EXPECT_EQ (flow.wraps, 1);
    EXPECT_EQ (flow.bounds[0].getY(), 38) << "the first row stays empty";

    // In 140 the first two pills fit, so the third wraps to x 0 and the row step of 36, keeping
    // its width of 56 and the given height of 28.
    flow = b::flowPills ({ "Dark", "Bright", "Sad" }, 0, 0, 140, 28, 36);
    EXPECT_EQ (flow.wraps, 1);
    EXPECT_EQ (flow.bounds[2], juce::Rectangle<int> (0, 36, 56, 28));
}

TEST (BuildFormLayout, HeightWithoutWrapsAndWithThem)
{
    auto texts = b::standardFormTexts();
    // With one genre at 2588 wide no pill wraps, and the nine cards with their gaps total 1680
    // rows.
    texts.grooves = { "Trap" };
    const auto wide = b::formLayout (2588, texts);
    EXPECT_EQ (wide.height, 1680);
    EXPECT_EQ (wide.cards.size(), 9u);
    EXPECT_EQ (b::cardHeight (b::foundationCard, 2588, texts), 140);
    EXPECT_EQ (wide.orderLabel.getHeight(), 12);

    // Every genre at the standard and the smallest window: the Groove card grows by whole rows,
    // the rows add up, and nothing is placed outside its card.
    texts = b::standardFormTexts();
    for (int width : { 1268, 1228, 900 })
    {
        SCOPED_TRACE (width);
        const auto l = b::formLayout (width, texts);
        // The form's height is 24 above the first card, each card's height plus a 14 gap after it,
        // and 8 more, recomputed here from cardHeight.
        int sum = 24 + 8;
        for (int c = 0; c < b::numCards; ++c)
            sum += b::cardHeight (c, width, texts) + 14;
        EXPECT_EQ (l.height, sum);
        const auto& groove = l.cards[b::grooveCard];
        // The Groove card is 104 rows plus 38 for each row of genre pills, so with every genre its
        // height less 104 is a whole, nonzero multiple of 38.
        EXPECT_EQ ((groove.getHeight() - 104) % 38, 0);
        EXPECT_GT (groove.getHeight(), 104);
        for (auto& pill : l.groovePills)
            EXPECT_TRUE (groove.contains (pill)) << pill.toString();
        for (auto& pill : l.scalePills)
            EXPECT_TRUE (l.cards[b::foundationCard].contains (pill));
        for (int i = 0; i < zvl::numDrumParts; ++i)
        {
            EXPECT_TRUE (l.cards[b::drumsCard].contains (l.drumPickers[(size_t) i]));
            // Each drum picker shares its row with an audition button, and the two must not
            // overlap at any of the widths.
            EXPECT_FALSE (l.drumPickers[(size_t) i].intersects (l.auditionButtons[(size_t) i]));
        }
        for (int i = 0; i < zvl::numInstrumentFamilies; ++i)
            EXPECT_TRUE (l.cards[b::instrumentsCard].contains (l.instPickers[(size_t) i]));
        EXPECT_TRUE (l.cards[b::vocalsCard].contains (l.vocalistPills.back()));
        // The samples button must stay clear of the Drums card's dice button.
        EXPECT_FALSE (l.samplesButton.intersects (l.dice[b::drumsCard]));
    }
}

TEST (BuildFormLayout, ScalePillsWrapOnANarrowForm)
{
    const auto texts = b::standardFormTexts();
    EXPECT_EQ (b::cardHeight (b::foundationCard, 1268, texts), 140);
    // At 400 wide the scale pills need two extra rows of 36 each, so the Foundation card grows
    // from 140 to 212.
    EXPECT_EQ (b::cardHeight (b::foundationCard, 400, texts), 140 + 36 * 2);
}

TEST (BuildFormLayout, FoundationRowAndCardHeader)
{
    const auto l = b::formLayout (1268, b::standardFormTexts());
    EXPECT_EQ (l.cards[0], juce::Rectangle<int> (24, 24, 1220, 140));
    // The key box's position adds up from the card's top left corner: 18 + 36 across and 16 + 16 +
    // 18 + 8 + 1 down, 83 in all.
    EXPECT_EQ (l.keyBox, juce::Rectangle<int> (24 + 18 + 36, 24 + 16 + 16 + 18 + 8 + 1, 90, 28));
    EXPECT_EQ (l.bpmReadout.getWidth(), 86);
    EXPECT_EQ (l.bpmReadout.getHeight(), 30);
    EXPECT_EQ (l.bpmReadout.getRight(), 24 + 1220 - 18);
    EXPECT_EQ (l.tempoSlider.getRight(), l.bpmReadout.getX() - 12);
    EXPECT_EQ (l.texts[0].text, "FOUNDATION");
    // The Foundation card has no dice, shown by an empty rectangle; the Drums card's dice sit 44
    // from its right edge and 16 below its top.
    EXPECT_EQ (l.dice[b::foundationCard], juce::Rectangle<int>());
    EXPECT_EQ (l.dice[b::drumsCard], juce::Rectangle<int> (24 + 1220 - 44, l.cards[1].getY() + 16, 26, 26));
}

//==============================================================================
TEST (BuildFormTexts, ChecklistHeight)
{
    // The checklist stops growing at 374, so 10 and 14 items give the same height, while 3 items
    // give 150.
    EXPECT_EQ (b::checklistHeight (14), 374);
    EXPECT_EQ (b::checklistHeight (10), 374);
    EXPECT_EQ (b::checklistHeight (3), 150);
}

TEST (BuildFormTexts, PickerSummary)
{
    const juce::StringArray options { "a", "b", "c", "d", "e", "f", "g", "h" };
    // An empty selection reads None, one index its option, and several the first option, three
    // spaces and the count of the rest; an index past the options shows itself plus one, so 11
    // reads 12.
    EXPECT_EQ (b::pickerSummary (options, {}), "None");
    EXPECT_EQ (b::pickerSummary (options, { 4 }), "e");
    EXPECT_EQ (b::pickerSummary (options, { 2, 5, 7 }), "c   +2");
    EXPECT_EQ (b::pickerSummary (options, { 11 }), "12") << "out of range shows its number";
}

TEST (BuildFormTexts, TempoEntry)
{
    // Typed tempos are held to 40 through 220: an empty entry, one with any non-digit or a value
    // below 40 gives 40, leading zeros are read as decimal, and a twenty-digit number gives 220.
    const struct { const char* typed; int tempo; } cases[] = {
        { "300", 220 }, { "7", 40 }, { "", 40 }, { "95", 95 }, { "145", 145 }, { "0145", 145 },
        { "12a", 40 }, { "99999999999999999999", 220 }, { "x95", 40 },
    };
    for (auto& c : cases)
        EXPECT_EQ (b::parseTempoEntry (c.typed), c.tempo) << c.typed;
}

TEST (BuildFormTexts, LyricsCount)
{
    // Characters are counted, not bytes: a newline counts as one, so does a character outside the
    // BMP, and a four-character word with a multibyte letter counts four; only a count of one
    // takes the singular.
    EXPECT_EQ (b::lyricsCountText (""), "0 characters");
    EXPECT_EQ (b::lyricsCountText ("a"), "1 character");
    EXPECT_EQ (b::lyricsCountText ("ab"), "2 characters");
    EXPECT_EQ (b::lyricsCountText ("a\nb"), "3 characters");
    EXPECT_EQ (b::lyricsCountText (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5")), "1 character") << "outside the BMP";
    EXPECT_EQ (b::lyricsCountText (juce::String::fromUTF8 ("caf\xc3\xa9")), "4 characters");
}

TEST (BuildFormTexts, ArrangementAndVocalist)
{
    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    // Known section names are joined by the dot separator; out-of-range indices are skipped, so a
    // list with none left shows the placeholder and {7, 4} shows a single name.
    EXPECT_EQ (b::arrangementText ({ 0, 1, 2 }), "Intro" + dot + "Verse" + dot + "Hook");
    EXPECT_EQ (b::arrangementText ({ 2 }), "Hook");
    EXPECT_EQ (b::arrangementText ({ 9, -1 }), juce::String::fromUTF8 ("(empty \xe2\x80\x94 add sections)"));
    EXPECT_EQ (b::arrangementText ({ 7, 4 }), "Outro");

    EXPECT_EQ (b::vocalistIndex ("male"), 1);
    EXPECT_EQ (b::vocalistIndex ("female"), 2);
    // Only the exact lowercase words match, so other case or an empty string gives 0, and
    // voiceGenderFor maps each of 0, 1 and 2 back to its index.
    EXPECT_EQ (b::vocalistIndex ("Male"), 0);
    EXPECT_EQ (b::vocalistIndex (""), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (b::vocalistIndex (b::voiceGenderFor (i)), i);
}

TEST (BuildFormTexts, AudioDrops)
{
    // A folder counts as an audio drop, and so does a file list once any entry has an audio
    // extension in any case, like kick.WAV; text files alone and an empty list do not.
    auto dir = vesk::test::freshDir ("drop-check");
    auto wav = dir.getChildFile ("kick.WAV");
    auto txt = dir.getChildFile ("notes.txt");
    ASSERT_TRUE (wav.replaceWithText ("x"));
    ASSERT_TRUE (txt.replaceWithText ("x"));

    EXPECT_TRUE (b::isAudioDrop ({ dir.getFullPathName() }));
    EXPECT_TRUE (b::isAudioDrop ({ txt.getFullPathName(), wav.getFullPathName() }));
    EXPECT_FALSE (b::isAudioDrop ({ txt.getFullPathName() }));
    EXPECT_FALSE (b::isAudioDrop ({}));

    // Each extension must appear after a dot and before a space or a comma, so .aiff alone cannot
    // satisfy the check for .aif.
    for (auto* ext : { "wav", "aif", "aiff", "flac", "mp3", "ogg" })
        EXPECT_TRUE (b::dropHintText().contains (juce::String (".") + ext + " ") || b::dropHintText().contains (juce::String (".") + ext + ","))
            << ext;
}
