#pragma once

#include <model/BuildSpec.h>

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

/** The Build page's arithmetic: the selection estimate, the bottom strip, the meter, pill flows,
    the nine cards and the small texts of the form. Components only place and draw what these
    return. */
namespace zvl::build
{
//==============================================================================
// Selection estimate
inline constexpr int selectionBudget = 1024; // characters the service takes for the selections
inline constexpr int selectionWarning = 870;

/** An approximate character count of the selections in the brief (tempo, key, scale, moods,
    lyrics and vocalist do not count). */
int selectionEstimate (const BuildSpec& spec);

/** Dim below the warning level, amber from it, red at the budget and above. */
juce::Colour selectionColour (int estimate);

/** "Selection Limit = N / 1024". */
juce::String selectionLimitText (int estimate);

//==============================================================================
// The page: the form's viewport over a fixed strip
struct StripLayout
{
    juce::Rectangle<int> viewport, meter, limitLabel, compose, dice, info;
};

StripLayout stripLayout (int width, int height);

/** Where the meter draws, for a meter `width` x `height` whose top-right `reservedRight` pixels
    are covered by the page's small buttons. Tall meters stack the two bars; short ones (the
    page's standard 72) put them side by side under the title, so both always show. */
struct MeterLayout
{
    juce::Rectangle<int> title, humanBar, aiBar;
};

MeterLayout meterLayout (int width, int height, int reservedRight);

/** The bar's label row, track and fill for one bar area and percentage. */
struct BarLayout
{
    juce::Rectangle<int> label, percent;
    juce::Rectangle<float> track, fill;
};

BarLayout barLayout (juce::Rectangle<int> area, int percent);

//==============================================================================
// Pills
/** A pill's width for its text: 7.6 px per code point (at least 30) plus 26. */
int pillWidth (const juce::String& text);

inline constexpr int pillGap = 8;

struct PillFlow
{
    std::vector<juce::Rectangle<int>> bounds;
    int wraps = 0;
};

/** Left-to-right placement from (x0, y0) inside a row ending at `right`; a pill that does not
    fit starts the next row (also the first one). */
PillFlow flowPills (const juce::StringArray& texts, int x0, int y0, int right, int pillHeight, int rowPitch);

//==============================================================================
// The form of nine cards
enum Card
{
    foundationCard,
    drumsCard,
    instrumentsCard,
    grooveCard,
    moodCard,
    melodyCard,
    harmonyCard,
    arrangementCard,
    vocalsCard,
    numCards
};

/** Titles and subtitles of the nine cards, in order. */
juce::String cardTitle (int card);
juce::String cardSubtitle (int card);

/** One text that the form paints, collected by the layout. */
struct TextAt
{
    juce::String text;
    juce::Rectangle<int> area;
    juce::Font font;
    juce::Colour colour;
    int justification = juce::Justification::centredLeft;
};

/** The texts of the pill rows that change the form's height, and of the fixed rows. */
struct FormTexts
{
    juce::StringArray scales, grooves, moods, melodies, harmonies, sections, vocalists;
};

FormTexts standardFormTexts();

struct FormLayout
{
    std::vector<juce::Rectangle<int>> cards;
    std::vector<TextAt> texts;
    juce::Rectangle<int> dropArea;

    juce::Rectangle<int> keyBox, tempoSlider, bpmReadout;
    std::vector<juce::Rectangle<int>> scalePills;

    std::array<juce::Rectangle<int>, numDrumParts> drumPickers, auditionButtons;
    juce::Rectangle<int> samplesButton, drumsInfoButton;

    std::array<juce::Rectangle<int>, numInstrumentFamilies> familyPills, instPickers;

    std::vector<juce::Rectangle<int>> groovePills, moodPills, melodyPills, harmonyPills;

    std::vector<juce::Rectangle<int>> sectionButtons;
    juce::Rectangle<int> autoButton, clearButton, orderLabel;

    juce::Rectangle<int> lyricsEditor, lyricsCountLabel, vocalistLabel;
    std::vector<juce::Rectangle<int>> vocalistPills;

    /** The die of each card that has one (Drums to Harmony), empty for the others. */
    std::array<juce::Rectangle<int>, numCards> dice;

    int height = 0;
};

/** Lays the nine cards out for a form `width` wide. */
FormLayout formLayout (int width, const FormTexts& texts);

/** The card's height for the given pill rows at the given form width. */
int cardHeight (int card, int width, const FormTexts& texts);

//==============================================================================
// Small texts and rules of the form
/** The checklist's height for a list of `options`: ten rows at most show. */
int checklistHeight (int options);

/** The multi-picker's summary: "None", the first selected option, or it and "   +" the others. */
juce::String pickerSummary (const juce::StringArray& options, const std::vector<int>& selection);

/** A typed tempo: its leading digits (none reads 0), clamped into the tempo range. */
int parseTempoEntry (const juce::String& text);

inline constexpr int minTempo = BuildSpec::minBpm, maxTempo = BuildSpec::maxBpm;

/** "1 character", "0 characters": code points, line breaks included; at the lyrics limit it
    names the limit. */
juce::String lyricsCountText (const juce::String& lyrics);

/** The arrangement as section names joined by a middle dot, or the empty-arrangement hint. */
juce::String arrangementText (const std::vector<int>& arrangement);

/** The lead-vocalist pill that shows a stored gender text: 0 any, 1 "male", 2 "female". */
int vocalistIndex (const juce::String& voiceGender);
juce::String voiceGenderFor (int vocalistIndex);

/** Paths worth accepting on the Drums card: an existing folder or a file with an audio extension. */
bool isAudioDrop (const juce::StringArray& paths);

/** The drop highlight's text, which names every format the drop takes. */
juce::String dropHintText();

/** The plate the drop text sits on, centred on the Drums card and drawn over its controls: the
    text's width with room either side, never wider than the card allows. */
juce::Rectangle<int> dropHintPlate (juce::Rectangle<int> dropArea, float textWidth);
} // namespace zvl::build
