#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The Output page's pure helpers: layout, timeline maths, seeking, texts and the separation
    card's animation. The page only draws and applies what these return. */
namespace zvl::outputpage
{
/** Where everything of the page goes. */
struct PageLayout
{
    juce::Rectangle<int> mixCard, playButton, muteButton, masterSlider, mixChip, exportButton, timelineBar;
    /** The smallest box holding all the transport controls, from the Play button to the export button. */
    juce::Rectangle<int> transport;
    juce::Rectangle<int> column, analysisCard, stemCard;
    std::vector<juce::Rectangle<int>> strips;
};

/** The page's layout inside `bounds` (its local bounds) with `numStrips` strips stacked on the left. */
PageLayout layoutPage (juce::Rectangle<int> bounds, int numStrips);

/** Height of each of `numStrips` strips in a lower area `areaHeight` high. */
int stripHeight (int areaHeight, int numStrips);

/** The remix controls inside the remix card. */
struct RemixLayout
{
    juce::Rectangle<int> box, button;
    /** Every chip at its full size, as if nothing scrolled: the rows run on below `chipView` when
        the card is too short for them all. */
    std::vector<juce::Rectangle<int>> chips;
    /** The part of the card the chips show in; scrolled when `scrolls`. */
    juce::Rectangle<int> chipView;
    bool scrolls = false;
};

/** Width kept for the scroll bar beside chips that scroll. */
static constexpr int kChipScrollBarWidth = 6;

/** The remix box, button and `numChips` preset chips inside `card` (the right column's lower part).
    The chips go two to a row; when their rows do not fit, they take the card's empty foot as well,
    and when they still do not fit they scroll in `chipView`, narrowed by the scroll bar, so that
    every preset can be reached in any window. */
RemixLayout layoutRemix (juce::Rectangle<int> card, int numChips);

/** The "Bar B.b" tag, `tagWidth` wide and 13 high with its top 16 above the timeline, centred on
    the playhead at x `playheadX` where it is free to: its line also holds the mix card's subtitle,
    which ends at x `subtitleRight`, and the lower edge of the `transport` controls, so the tag
    waits just past the subtitle near the song start and stops just before the controls near its
    end rather than cover either. Where the two leave no room between them, the controls keep
    theirs clear. */
juce::Rectangle<float> barTagArea (float playheadX, juce::Rectangle<int> timelineBar, float tagWidth, float subtitleRight,
                                   juce::Rectangle<int> transport);

/** Samples in one bar of four beats; a tempo below 1 counts as 1. */
double samplesPerBar (double sampleRate, double tempo);

/** Ticks closer together than this are thinned out, so painting stays cheap at any tempo. */
static constexpr float kMinTickSpacing = 4.0f;

struct Tick
{
    float x;
    bool bright; // every fourth bar
};

/** The bar lines of a timeline starting at `x`, `width` wide, for a song `songLength` samples
    long. None when a bar is not longer than one sample or there is no song. When bars would lie
    closer than kMinTickSpacing pixels, only every k-th line is kept, k a multiple of 4. */
std::vector<Tick> timelineTicks (int songLength, double barSamples, float x, float width);

/** "Bar B.b" for a play position, or empty when a bar is not longer than one sample. */
juce::String barLabel (int position, double barSamples);

/** Play position as a share of the song, 0 to 1 (0 without a song). */
float progressFraction (int position, int songLength);

/** The area in which a press seeks: the timeline strip and 9 px above and below it. */
juce::Rectangle<int> seekHitArea (juce::Rectangle<int> timelineBar);

/** The sample a seek to mouse x lands on, or -1 when there is nothing to seek in. */
int seekPosition (float mouseX, juce::Rectangle<int> timelineBar, int songLength);

/** The Play button's text: what pressing it does. */
juce::String playButtonText (bool playing);

/** The page's presses that need a song. */
enum class SongPress
{
    play,
    regenerate,
    exportMix,
    exportStem
};

/** What a press is missing before it can do anything, in the user's words; empty when it can go
    ahead. A press that would otherwise do nothing says this instead. */
juce::String songMissingText (SongPress press, bool hasTrack, bool stemsReady);

/** What a stem strip's presses need to know of the song and of their stem. */
struct StemFacts
{
    bool hasTrack = false;        // a song is loaded
    bool separating = false;      // its stems are still being separated
    bool stemsReady = false;      // the separated stems are what plays
    bool hasAudio = false;        // this stem has audio
    bool hostsInstrument = false; // an instrument plays this stem's notes
};

/** A stem strip's presses that can be refused before they do anything. */
enum class StemPress
{
    play,
    regenerate,
    exportWav,
    replaceAudio
};

/** Why a stem's press cannot do its job, in the user's words and naming the stem; empty when it
    can go ahead. A stem plays alone only while the mix plays the separated stems, and then only
    when it can sound (audio, or an instrument playing its notes); for the same reason a stem's
    audio is replaced only while the separated stems are what plays. */
juce::String stemPressText (StemPress press, const StemFacts& facts, const juce::String& stemName);

/** Whether a stem's play button shows it playing alone: only while the mix really plays the
    separated stems, since before that the full mix plays whatever the button asked for. */
bool stemPlaysAlone (bool playing, int playStem, int stem, bool stemsReady);

/** The stem-separation card's animation state, advanced once per 1/30 s tick. */
struct SeparationCard
{
    float progress = 0.0f;       // shown progress, 0 to 1
    float separationTime = 0.0f; // seconds since separation was first seen running
    float doneTime = 0.0f;       // seconds since separation was first seen finished
    bool visible = false;
    bool done = false;
    bool wasSeparating = false;

    /** Advances one tick; returns true when the card changed and must be repainted. */
    bool step (bool separating);

    /** The card's opacity, 0 when nothing is to be painted. */
    float opacity() const;
};

/** Seconds one editor tick counts as in the animations. */
static constexpr float kTickSeconds = 1.0f / 30.0f;

/** The separation card's status line and whether it is the red failure line. */
struct SeparationStatus
{
    juce::String text;
    bool failed = false;
};
SeparationStatus separationStatus (const SeparationCard& card, bool degraded);

/** The card's bar fill, 0 to 1: full when separation failed. */
float separationBarFill (const SeparationCard& card, bool degraded);
} // namespace zvl::outputpage
