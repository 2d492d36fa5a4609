#include "AudioToMidi.h"

#include "DrumTranscription.h"
#include "FilterStage.h"
#include "RenderAbort.h"
#include "Resample.h"
#include "VectorMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace zvl
{
namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

static constexpr int kDrumChannel = 10;
static constexpr int kPitchedChannel = 1;
static constexpr int kMinDrumSamples = 512;
static constexpr double kDrumNoteSeconds = 0.08;

static constexpr int kPitchFrame = 1024;
static constexpr int kPitchHop = 256;
static constexpr int kMinLag = 9;
static constexpr int kMaxLag = 275;
static constexpr double kMinNoteSeconds = 0.055;
static constexpr int kMinVoicedFrames = 2;
static constexpr int kLowestPitch = 24;
static constexpr int kHighestPitch = 96;
// A frame's pitch: unvoiced (no periodic sound), or a period whose fundamental nothing sounds
// (see kFundamentalShare).
static constexpr int kUnvoiced = -1;
static constexpr int kUnsounded = -2;

// A note is found by the frame that first holds enough of it, some way into the frame; its start
// is placed where its sound begins, found in short blocks from one hop before that frame.
static constexpr int kOnsetBlock = 32;
static constexpr int kOnsetStep = 16;
static constexpr double kOnsetPeriodicity = 0.8;
// Where one note follows another that still rings, both sound in the blocks where the second
// begins, so that neither repeats as closely as a note alone; the second begins where its period
// repeats more closely than the first's, by kJoinMargin, at half the closeness a note alone needs.
static constexpr double kJoinPeriodicity = 0.5;
static constexpr double kJoinMargin = 0.1;
// How long frames that sound no fundamental may hold a note on, and how long after its end the
// next note's start is looked for from there (see the segmentation): a note's release ringing on
// under the next, a room's reverberation, and the length of the frames that take it in.
static constexpr double kJoinSeconds = 0.2;
static constexpr double kOnsetLevelShare = 0.25; // of the pitch gate, as an RMS level

// A held note struck again at its own pitch shows no change of pitch, only of level: its level,
// measured over whole periods so that the waveform itself does not ripple it, falls and comes
// back, or jumps up from where it had decayed. Counted as a new note when the level at least
// doubles within a short reach, which the swell of a bowed or sung note's attack, a vibrato or
// a slow fade does not do.
static constexpr double kRestrikeRise = 2.0;
static constexpr double kRestrikeReachSeconds = 0.04;
static constexpr int kMinLevelWindow = 64; // samples: at least this many whole periods
// A stroke comes up quickly: the level doubles within the window's own length and this much more.
static constexpr double kRestrikeRiseSeconds = 0.015;
// A bowed or blown note's level swings with its vibrato and its bow by up to some 2.5 times from
// trough to crest, in a sampled violin within 10 to 20 ms. A stroke at the same pitch follows a
// note fallen under kRestrikeDeepDip of its loudest (a rest, a plucked note's decay), or rises by
// more than such a swing.
static constexpr double kRestrikeDeepDip = 0.3;
static constexpr double kRestrikeSwingRise = 2.8;
// The first part of a note, before a stroke, may be the floor under it rather than a note: a
// rumble repeats itself after a high note's period too, since low noise stays alike over short
// lags (see kPeriodDip), but its changes from sample to sample are white and do not; a note's do.
// A first part whose changes repeat under this correlation is the stroke's lead-in, and the note
// begins at the stroke.
static constexpr double kLeadInRepeat = 0.3;
// The new note is placed where its level has come up this far from the dip.
static constexpr double kRestrikeOnsetShare = 0.25;

// An abandoned transcription stops within this many samples of a pass over the whole stem
// (about a second and a half of audio at 44.1 kHz, a fraction of a millisecond's work).
static constexpr int kSamplesPerAbandonCheck = 1 << 16;
// The frame levels of the pitch analysis stop after this many frames.
static constexpr int kFramesPerAbandonCheck = kSamplesPerAbandonCheck / kPitchHop;

static constexpr double kUnmatchedNoteSeconds = 0.25;
static constexpr int kMaxSnapDistance = 6;

static constexpr std::array<std::array<int, 7>, 8> kScales { {
    { 0, 2, 3, 5, 7, 8, 10 },
    { 0, 1, 3, 5, 7, 8, 10 },
    { 0, 2, 3, 5, 7, 9, 10 },
    { 0, 2, 4, 5, 7, 9, 10 },
    { 0, 2, 4, 5, 7, 9, 11 },
    { 0, 2, 3, 5, 7, 8, 11 },
    { 0, 2, 3, 5, 7, 9, 11 },
    { 0, 3, 5, 7, 10, 10, 10 }, // pentatonic: five notes, the last repeated to fill the row
} };

/** How closely the block at `from` repeats itself `lag` samples later (1: exactly). With
    `atItsLevel`, a block that comes back quieter or louder repeats less closely: a sound dying
    away under its period's length repeats its shape, not itself. */
double periodicity (const float* x, int from, int lag, bool atItsLevel = false)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (int i = from; i < from + kOnsetBlock; ++i)
    {
        xy += (double) x[i] * x[i + lag];
        xx += (double) x[i] * x[i];
        yy += (double) x[i + lag] * x[i + lag];
    }
    if (xx <= 0.0 || yy <= 0.0)
        return 0.0;
    return atItsLevel ? 2.0 * xy / (xx + yy) : xy / std::sqrt (xx * yy);
}

/** The sample at which a note of period `lag` begins, looked for from `from` to `to`: the first
    block loud enough that repeats itself after one period; after a note of period `previousLag`
    (0 after silence), one that repeats itself at its own level after one period, and more closely
    than after that note's period (see kJoinPeriodicity). -1 when none is found. */
int noteOnset (const float* x, int n, int from, int to, int lag, int previousLag, double gate)
{
    const double minSquare = juce::square (kOnsetLevelShare * gate) * kOnsetBlock;
    const int reach = std::max (lag, previousLag);
    auto repeats = [&] (int b)
    {
        if (previousLag <= 0)
            return periodicity (x, b, lag) > kOnsetPeriodicity;
        const auto own = periodicity (x, b, lag, true);
        return own > kJoinPeriodicity && own > periodicity (x, b, previousLag, true) + kJoinMargin;
    };

    for (int b = std::max (0, from); b <= to && b + kOnsetBlock + reach <= n; b += kOnsetStep)
    {
        double energy = 0.0;
        for (int i = b; i < b + kOnsetBlock; ++i)
            energy += (double) x[i] * x[i];
        if (energy >= minSquare && repeats (b))
            return b;
    }
    return -1;
}

/** How closely the changes from sample to sample of `x` between `from` and `to` repeat `lag`
    samples later (1: exactly). */
double changesRepeat (const float* x, int from, int to, int lag)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    for (int i = std::max (1, from + 1); i + lag < to; ++i)
    {
        const double a = (double) x[i] - x[i - 1], b = (double) x[i + lag] - x[i + lag - 1];
        xy += a * b;
        xx += a * a;
        yy += b * b;
    }
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : 0.0;
}

/** The starts of the notes that a note of period `lag`, held from sample `from` to `to`, is made
    of: where it is struck again at its own pitch (see kRestrikeRise), each part at least
    `minLength` samples long. A part that stays below `gate` before a new stroke is the fading
    tail of an earlier stroke, which the onset search can take for a start, and a first part
    whose changes do not repeat is the floor before it (see kLeadInRepeat); the note then starts
    at the stroke instead. */
std::vector<int> noteStarts (const float* x, int from, int to, int lag, double gate, int minLength)
{
    std::vector<int> starts { from };
    const int window = lag * std::max (1, (kMinLevelWindow + lag - 1) / lag);
    if (lag <= 0 || to - from < 2 * minLength || to - from < window + kOnsetStep)
        return starts;

    // Level of the window starting at each step, from one pass of running sums.
    std::vector<double> sums ((size_t) (to - from + 1), 0.0);
    for (int i = from; i < to; ++i)
        sums[(size_t) (i - from + 1)] = sums[(size_t) (i - from)] + (double) x[i] * x[i];
    const int steps = (to - from - window) / kOnsetStep + 1;
    std::vector<double> level ((size_t) steps);
    for (int k = 0; k < steps; ++k)
    {
        const size_t b = (size_t) (k * kOnsetStep);
        level[(size_t) k] = std::sqrt (std::max (0.0, sums[b + (size_t) window] - sums[b]) / window);
    }

    const int reach = std::max (1, static_cast<int> (kRestrikeReachSeconds * AudioToMidi::pitchedRate) / kOnsetStep);
    const int riseReach = std::max (1, (window + static_cast<int> (kRestrikeRiseSeconds * AudioToMidi::pitchedRate)) / kOnsetStep);
    double loudest = level[0]; // in the part so far
    for (int k = 1; k + 1 < steps; ++k)
    {
        const double dip = level[(size_t) k];
        loudest = std::max (loudest, dip);
        if (dip > level[(size_t) k - 1] || dip > level[(size_t) k + 1])
            continue;
        int top = k;
        for (int j = k + 1; j < std::min (steps, k + 1 + reach); ++j)
            if (level[(size_t) j] > level[(size_t) top])
                top = j;
        const double peak = level[(size_t) top];
        if (peak < kRestrikeRise * dip || peak < gate || (dip > kRestrikeDeepDip * loudest && peak < kRestrikeSwingRise * dip))
            continue;
        const auto quickPeak = *std::max_element (level.begin() + k + 1, level.begin() + std::min (steps, k + 1 + riseReach));
        if (quickPeak < kRestrikeRise * dip)
            continue;

        // The level of a window comes up as the new sound enters its end.
        int up = k + 1;
        while (up < top && level[(size_t) up] < dip + kRestrikeOnsetShare * (peak - dip))
            ++up;
        const int onset = from + up * kOnsetStep + window - window / 16;
        if (to - onset >= minLength)
        {
            const bool leadIn = starts.size() == 1 && changesRepeat (x, starts.back(), from + k * kOnsetStep + window, lag) < kLeadInRepeat;
            if (loudest < gate || leadIn)
                starts.back() = onset;
            else if (onset - starts.back() >= minLength)
                starts.push_back (onset);
        }
        loudest = peak;
        k = top;
    }
    return starts;
}

// Which octave: a period found by the autocorrelation repeats at every multiple of itself, and on
// a tone rich in harmonics the lags between samples can miss the true period's peak while a
// multiple of it lands on one, so a note comes out an octave low; a weak fundamental under
// strong even harmonics can make it come out an octave high. The frame's spectrum decides: the
// magnitudes at the first harmonics of a candidate, read up to where the unfiltered conversion
// to the analysis rate starts to fold partials back.
static constexpr int kOctaveHarmonics = 8;
static constexpr double kOctaveTopHz = 4000.0;
// A partial halfway between the found pitch's harmonics at least this share of the strongest of
// them: the octave below is the note. A tone that starts or stops inside the frame splashes up to
// about a fifth of its peak there; a real partial of the octave below stands well above that.
static constexpr double kSubharmonicShare = 0.4;
// The found pitch's odd harmonics carrying less than this share of all its harmonics: the found
// pitch is the octave below the note, whose harmonics are its even ones.
static constexpr double kOddHarmonicShare = 0.1;

// A note needs the stem's own sound where it is written: the level, in blocks short enough to see
// the gap between two notes, at least kSoundedLevel of the stem's loudest block (relative, so a
// quiet stem keeps its notes) over at least kSoundedShare of the note. A frame of the pitch
// analysis is long enough to reach over a silent gap into the notes on either side of it, and the
// fragment it leaves there takes in the tail of the note before and the attack of the next, which
// fill up to half of it.
static constexpr int kLevelBlock = 64; // samples, about 6 ms at the analysis rate
static constexpr double kSoundedLevel = 0.01; // -40 dB, as the voicing range
static constexpr double kSoundedShare = 2.0 / 3.0;

// Which frames may hold a note: those within kVoicedRange of the stem's loudest frame, so that
// a passage well under the rest (a verse under its chorus, a fade) and a stem of any level (a
// pad mixed low) keep their notes, the range reaching past the 30 dB that such passages lie
// under; and none at or under kNoiseFloorRms, the level of a 16-bit file's dither (about
// -96 dBFS), where only noise is left. The periodicity test keeps noise out above it.
static constexpr double kVoicedRange = 0.01; // -40 dB
static constexpr double kNoiseFloorRms = 1.6e-5;

double voicingGate (double loudestFrameRms)
{
    return std::max (kVoicedRange * loudestFrameRms, kNoiseFloorRms);
}

// Where a note's sound begins is looked for above a level of its own: kSoundShare of the loudest
// frame of the sound it belongs to (since the stem was last silent, reaching back at most
// kSoundReachSeconds), or the stem's gate where that is higher. Looked for above the stem's gate
// alone, the fading tail of a loud note before it reads as the start of the next; against the
// stem's loudest passage, a quiet passage would find no start at all.
static constexpr double kSoundShare = 0.085; // about -21 dB
static constexpr double kSoundReachSeconds = 2.0;

// Whether a frame repeats itself: noise whose power lies low (pink, brown) stays alike over the
// shortest lags and grows less alike only slowly, so that some bump of its correlation passes for
// a period at any level. A periodic wave's correlation averages zero over one period, so before
// coming back up at the period it falls through a dip; the correlation at the period must stand
// at least kPeriodDip above the lowest value at the shorter lags. Tones clear it by 0.8 and more,
// noise of any colour stays under 0.2.
static constexpr double kPeriodDip = 0.5;
// The least correlation at the period for a frame to be voiced.
static constexpr double kPeriodCorrelation = 0.6;

/** Whether the normalised correlation `r` of `frame` (whose energy is `energy`), computed from
    kMinLag on, rises from a dip of at least kPeriodDip to its peak at `best`. The lags under
    kMinLag are worked out here when the dip is not found above them: a high note's first dip
    lies there. */
bool comesBackFromADip (const float* frame, double energy, std::array<double, kMaxLag + 2>& r, int best)
{
    double lowest = r[(size_t) best];
    for (int lag = kMinLag; lag < best; ++lag)
        lowest = std::min (lowest, r[(size_t) lag]);
    for (int lag = kMinLag - 1; lag >= 1 && r[(size_t) best] - lowest < kPeriodDip; --lag)
    {
        r[(size_t) lag] = dotProduct (frame, frame + lag, kPitchFrame - lag) / energy;
        lowest = std::min (lowest, r[(size_t) lag]);
    }
    return r[(size_t) best] - lowest >= kPeriodDip;
}

/** The magnitudes of `windowed` (kPitchFrame samples) at the first 2 x kOctaveHarmonics multiples
    of `step` Hz, 0 at those above kOctaveTopHz: one Goertzel recurrence for each, run side by side
    in one pass, which costs far less than a whole transform for so few frequencies. */
std::array<double, 2 * kOctaveHarmonics> harmonicMagnitudes (const float* windowed, double step)
{
    // Four frequencies to a vector, so that the recurrences run side by side instead of each
    // waiting on its own last step.
    using Double4 = double __attribute__ ((vector_size (32)));
    constexpr int count = 2 * kOctaveHarmonics, lanes = 4, groups = count / lanes;
    std::array<Double4, groups> coefficient {}, s1 {}, s2 {};
    for (int k = 0; k < count; ++k)
        coefficient[(size_t) (k / lanes)][k % lanes] = 2.0 * std::cos (juce::MathConstants<double>::twoPi * (k + 1) * step / AudioToMidi::pitchedRate);
    for (int i = 0; i < kPitchFrame; ++i)
    {
        const double x = windowed[i];
        for (size_t g = 0; g < (size_t) groups; ++g)
        {
            const Double4 s0 = x + coefficient[g] * s1[g] - s2[g];
            s2[g] = s1[g];
            s1[g] = s0;
        }
    }
    std::array<double, count> magnitude {};
    for (int k = 0; k < count; ++k)
    {
        const auto g = (size_t) (k / lanes);
        const double a = s1[g][k % lanes], b = s2[g][k % lanes], c = coefficient[g][k % lanes];
        if ((k + 1) * step <= kOctaveTopHz)
            magnitude[(size_t) k] = std::sqrt (std::max (0.0, a * a + b * b - c * a * b));
    }
    return magnitude;
}

/** The magnitudes at the multiples 1..kOctaveHarmonics of a step, taken every `stride` from
    `magnitude` (which holds the multiples of half that step when `stride` is 2): the largest at
    odd multiples and at even ones, and the sums of those at odd ones and at all. */
struct HarmonicSums
{
    double largestOdd = 0.0, largestEven = 0.0, odd = 0.0, all = 0.0;
};
HarmonicSums harmonicSums (const std::array<double, 2 * kOctaveHarmonics>& magnitude, int stride)
{
    HarmonicSums sums;
    for (int k = 1; k <= kOctaveHarmonics; ++k)
    {
        const double m = magnitude[(size_t) (k * stride - 1)];
        sums.all += m;
        if (k % 2 == 1)
        {
            sums.odd += m;
            sums.largestOdd = std::max (sums.largestOdd, m);
        }
        else
            sums.largestEven = std::max (sums.largestEven, m);
    }
    return sums;
}

// A pitch is one the audio sounds: its fundamental carries at least kFundamentalShare of its
// strongest harmonic. Two or more notes at once (a chord, or a note still ringing under the next)
// repeat together only at the period of a pitch below them all, their common subharmonic, which
// the autocorrelation finds as readily as a note's own; nothing sounds there. The weakest
// fundamental of an instrument heard here, a plucked string through a pickup, carries a fifth of
// its strongest harmonic; a frame's own splash at a missing fundamental stays under a hundredth.
static constexpr double kFundamentalShare = 0.05;
// The low strings of a clean electric guitar carry under 2 % at their fundamental, yet every
// harmonic above it sounds: a pitch whose harmonics 2 to kWholeSeries each carry kSeriesShare
// of the strongest is one string's, even with a fundamental down to kWeakFundamentalShare. The
// common subharmonic of a chord has gaps in that series, where no note of the chord lies (a
// triad sounds its 4th, 5th and 6th harmonics, a power chord its 2nd, 3rd and 4th). Only the
// period the correlation found is let through so: the octave it is moved to and the shorter
// periods looked for under a chord's stand on their own fundamental.
static constexpr double kWeakFundamentalShare = 0.01;
static constexpr int kWholeSeries = 6;
static constexpr double kSeriesShare = 0.05;

/** The fundamental a frame's spectrum supports, and whether it sounds there. */
struct Fundamental
{
    double hz;
    bool sounded;
};

/** Whether the harmonic of `magnitude` at every `stride`-th place from the first (the
    fundamental of those places) carries kFundamentalShare of the largest of them, or, when
    `weakAllowed`, kWeakFundamentalShare under a whole series (see kWholeSeries). */
bool fundamentalSounds (const std::array<double, 2 * kOctaveHarmonics>& magnitude, int stride, bool weakAllowed)
{
    double largest = 0.0;
    for (auto k = (size_t) stride; k <= magnitude.size(); k += (size_t) stride)
        largest = std::max (largest, magnitude[k - 1]);
    const double fundamental = magnitude[(size_t) stride - 1];
    if (fundamental <= 0.0)
        return false;
    if (fundamental >= kFundamentalShare * largest)
        return true;
    // A weak fundamental under a whole series of harmonics.
    if (! weakAllowed || fundamental < kWeakFundamentalShare * largest)
        return false;
    int present = 0;
    for (int k = 2; k <= kWholeSeries && (size_t) (k * stride) <= magnitude.size(); ++k)
        present += magnitude[(size_t) (k * stride - 1)] >= kSeriesShare * largest ? 1 : 0;
    return present == std::min (kWholeSeries, static_cast<int> (magnitude.size()) / stride) - 1;
}

/** The power at `hz` of the `count` samples that `sample (i)` gives (one Goertzel recurrence). */
template <typename Sample>
double powerAt (int count, double hz, Sample sample)
{
    const double c = 2.0 * std::cos (juce::MathConstants<double>::twoPi * hz / AudioToMidi::pitchedRate);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double s0 = sample (i) + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::max (0.0, s1 * s1 + s2 * s2 - c * s1 * s2);
}

/** The magnitude of `windowed` (kPitchFrame samples) at `hz`. */
double magnitudeAt (const float* windowed, double hz)
{
    return std::sqrt (powerAt (kPitchFrame, hz, [windowed] (int i) { return windowed[i]; }));
}

/** Whether the spectrum of `windowed` peaks at `hz` (where its magnitude is `atHz`): a frame's
    spectrum is coarse (about 11 Hz a bin, a semitone at 190 Hz), so a partial of another note a
    semitone away spills into a low fundamental that nothing sounds; it then rises a quarter tone
    towards that partial. */
bool peaksAt (const float* windowed, double hz, double atHz)
{
    const double quarterTone = std::pow (2.0, 1.0 / 24.0);
    return atHz >= magnitudeAt (windowed, hz / quarterTone) && atHz >= magnitudeAt (windowed, hz * quarterTone);
}

/** The fundamental of a frame (`windowed`: its samples times a Hann window) whose autocorrelation
    found `hz`: an octave lower when the spectrum holds partials halfway between the harmonics of
    `hz`, an octave higher when the odd harmonics of `hz` are missing, `hz` otherwise; never
    outside `lowestHz` to `highestHz`. */
Fundamental preferredFundamental (const float* windowed, double hz, double lowestHz, double highestHz, bool weakAllowed)
{
    // The multiples of half the pitch: the octave below's harmonics, every other one the pitch's.
    const auto magnitude = harmonicMagnitudes (windowed, hz * 0.5);
    const auto below = harmonicSums (magnitude, 1);
    auto chosen = [&] (double multiple, int stride) -> Fundamental
    {
        const double f = hz * multiple;
        return { f, fundamentalSounds (magnitude, stride, weakAllowed && multiple == 1.0) && peaksAt (windowed, f, magnitude[(size_t) stride - 1]) };
    };
    if (hz * 0.5 >= lowestHz && below.largestOdd >= kSubharmonicShare * below.largestEven && below.largestOdd > 0.0)
        return chosen (0.5, 1);
    const auto own = harmonicSums (magnitude, 2);
    if (hz * 2.0 <= highestHz && own.odd < kOddHarmonicShare * own.all)
        return chosen (2.0, 4);
    return chosen (1.0, 2);
}

// A note's fading end, its frames reaching past the sound, can read as one of its upper partials
// (an octave, a twelfth, two octaves... above): a pitch there, well under the note, is the note
// going on, not a new one.
static constexpr std::array<int, 6> kPartialIntervals { 12, 19, 24, 28, 31, 36 };
static constexpr double kFadingShare = 0.2; // about -14 dB

// A plucked low string can sound at its octave for its first frames, its fundamental coming up
// under the attack's second harmonic: a note found an octave above, followed within
// kOctaveSettleSeconds of its first frame by the octave below with no attack between, which
// then holds for kOctaveHoldFrames frames (a fragment of the wavering pitch does not), is that
// lower note from its start.
static constexpr double kOctaveSettleSeconds = 0.2;
static constexpr int kOctaveHoldFrames = 8;
// An attack this soon after the note's own onset is still that onset's.
static constexpr double kOctaveAttackSeconds = 0.03;

bool isFadingPartial (int interval, double level, double noteLoudness)
{
    return level < kFadingShare * noteLoudness
        && std::find (kPartialIntervals.begin(), kPartialIntervals.end(), interval) != kPartialIntervals.end();
}

/** The onset gate of each frame of the pitch analysis (RMS levels `rms`): the stem's `gate`, or
    above it kSoundShare of the loudest frame of the sound the frame belongs to, which begins after
    the last block of `levels` (see blockLevels) at or under `gate`. */
std::vector<double> onsetGates (const std::vector<double>& rms, const std::vector<double>& levels, double gate)
{
    // Where the stem was last silent: the end of the last quiet block among the first b blocks.
    std::vector<int> silentUntil (levels.size() + 1, 0);
    for (size_t b = 0; b < levels.size(); ++b)
        silentUntil[b + 1] = levels[b] <= gate ? static_cast<int> (b + 1) * kLevelBlock : silentUntil[b];

    const int reach = static_cast<int> (kSoundReachSeconds * AudioToMidi::pitchedRate / kPitchHop);
    std::vector<double> gates (rms.size());
    for (int f = 0; f < static_cast<int> (rms.size()); ++f)
    {
        const auto blocksBefore = std::min (levels.size(), (size_t) ((f * kPitchHop + kPitchFrame) / kLevelBlock));
        const int soundStart = (silentUntil[blocksBefore] + kPitchHop - 1) / kPitchHop; // the first frame wholly after it
        double held = rms[(size_t) f];
        for (int g = std::max (soundStart, f - reach); g < f; ++g)
            held = std::max (held, rms[(size_t) g]);
        gates[(size_t) f] = std::max (gate, kSoundShare * held);
    }
    return gates;
}

/** The RMS level of `x` in consecutive blocks of kLevelBlock samples (a short last block too). */
std::vector<double> blockLevels (const float* x, int n)
{
    std::vector<double> levels;
    levels.reserve ((size_t) (n / kLevelBlock + 1));
    for (int b = 0; b < n; b += kLevelBlock)
    {
        const int count = std::min (kLevelBlock, n - b);
        levels.push_back (std::sqrt (dotProduct (x + b, x + b, count) / (float) count));
    }
    return levels;
}

/** Whether the stem sounds over the span from `start` to `end` seconds: at least kSoundedShare of
    the blocks it covers reach kSoundedLevel of `loudest`. */
bool soundsOver (const std::vector<double>& levels, double loudest, double start, double end)
{
    const auto first = (size_t) std::max (0, static_cast<int> (start * AudioToMidi::pitchedRate) / kLevelBlock);
    const auto last = std::min (levels.size(), (size_t) std::max (0, static_cast<int> (std::ceil (end * AudioToMidi::pitchedRate / kLevelBlock))));
    if (first >= last)
        return false;
    const auto sounded = std::count_if (levels.begin() + (std::ptrdiff_t) first, levels.begin() + (std::ptrdiff_t) last,
                                        [&] (double level) { return level >= kSoundedLevel * loudest; });
    return (double) sounded >= kSoundedShare * (double) (last - first);
}

/** The frequency of a MIDI note in Hz. */
double frequencyOf (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

/** The period in samples at the pitched analysis rate of a MIDI note. */
int periodOf (int note)
{
    return static_cast<int> (std::nearbyint (AudioToMidi::pitchedRate / frequencyOf (note)));
}

/** Rounds to the nearest integer, a value exactly halfway to the even neighbour. */
int roundEven (double x)
{
    return static_cast<int> (std::nearbyint (x));
}

// Attacks: a note that starts while the one before still rings (a legato line, a bow change, a
// tongued note) takes over the pitch track only once the note before has faded under it, up to
// some 150 ms late. Its attack shows earlier as new energy across the spectrum: the spectral flux,
// the summed rise of each bin's log magnitude from one short frame to the next. A peak of it that
// stands out of its neighbourhood, shortly before where the pitch track found the new note, is
// where that note begins.
static constexpr int kFluxFrameOrder = 8; // 256 samples, 23 ms at the analysis rate
static constexpr int kFluxFrame = 1 << kFluxFrameOrder;
static constexpr int kFluxHop = 128; // about 12 ms
// Magnitudes under this share of the stem's largest count as this share: the noise under the
// music then adds no flux of its own as it flickers.
static constexpr double kFluxFloor = 1.0e-3; // -60 dB
// A peak counts when it is the largest within kFluxPeakReach hops either side and exceeds the
// median of its neighbourhood (kFluxMedianReach hops either side) by kFluxRise of the stem's
// largest flux: a note's attack in a line of notes stands well clear, the flicker of a sustained
// tone's beating and vibrato does not.
static constexpr int kFluxPeakReach = 2;
static constexpr int kFluxMedianReach = 8;
static constexpr double kFluxRise = 0.1;
// An attack adds sound: the level over kAttackLevelSpan samples after it is at least kAttackLevelRise
// times the level over as many before it, in power. A note's release changes the spectrum too,
// but the level falls there.
static constexpr int kAttackLevelSpan = 256;
static constexpr float kAttackLevelRise = 1.0f;
// How far before the frame that found a note, following another, its attack is looked for: the
// longest overlap of a legato line plus the frame the pitch track needs to see the new period.
static constexpr double kAttackReachSeconds = 0.2;
// Such an attack counts only under a note that still rings at kRingingShare of its loudest (after
// a rest the new note's own period places it), and only where the new note's period repeats more
// closely after it than before, by kAttackPeriodGain in correlation.
static constexpr double kRingingShare = 0.3; // about -10 dB
static constexpr double kAttackPeriodGain = 0.05;
// The note before's own attack goes on rising in its low partials, whose bins fill more slowly:
// an attack for the next note is looked for only this long after the note before began.
static constexpr double kAttackAfterOnsetSeconds = 0.1;
// The flux of a slow attack (a breath, a bow) peaks up to this long after the sound begins, where
// the periodicity of the new note may already have placed it: an attack that late is the same
// note's, which keeps its start.
static constexpr double kAttackLateSeconds = 0.03;
// Two attacks of one note, where its sound begins and where its tone arrives, lie at least this
// far apart: closer, they are one attack whose flux peaks twice.
static constexpr double kAttacksApartSeconds = 0.02;
// A frame's flux rises as the attack enters it; the attack lies this far into the frame whose
// flux peaks.
static constexpr int kFluxAttackOffset = kFluxFrame / 2;

// A note that follows another is told by its own partials, those that lie clear of every partial
// of the note before: they come up where it begins, while a flicker of the note before (its
// vibrato, a breath) leaves them as they were. A bowed or blown note's attack shows little in the
// spectrum as a whole and, under the note before, no period of its own; its own partials still
// come up out of nothing. Measured over kPartialSpan samples (46 ms, a main lobe of 43 Hz either
// side), every kPartialStep samples.
static constexpr int kPartialSpan = 512;
static constexpr int kPartialStep = 32;
// An attack is the next note's when its own partials carry this many times the power after it
// that they carried before it.
static constexpr double kPartialRise = 4.0;
// Where no attack shows, the next note begins where its own partials first carry this share of
// their power where the pitch track found the note, about -17 dB...
static constexpr double kPartialOnsetShare = 0.02;
// ...a quarter of the way into the first window that holds that much: where the attacks of the
// sampled instruments begin.
static constexpr int kPartialOnsetOffset = kPartialSpan / 4;

/** The power of a stretch of the stem at the first harmonics of a note, leaving out those that
    lie within the window's main lobe of a harmonic of another note. */
class PartialMeter
{
public:
    PartialMeter()
    {
        for (size_t i = 0; i < window.size(); ++i)
            window[i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) i / kPartialSpan));
    }

    /** The power of the kPartialSpan samples of `x` from `at` at the harmonics of `hz` that lie
        clear of those of `otherHz`, or -1 when none does. */
    double power (const float* x, int at, double hz, double otherHz) const
    {
        const double lobe = 2.0 * AudioToMidi::pitchedRate / kPartialSpan;
        double sum = 0.0;
        int counted = 0;
        for (int h = 1; h <= kOctaveHarmonics && h * hz <= kOctaveTopHz; ++h)
        {
            const double f = h * hz;
            if (std::abs (f - std::max (1.0, std::round (f / otherHz)) * otherHz) < lobe)
                continue;
            sum += powerAt (kPartialSpan, f, [this, x, at] (int i) { return window[(size_t) i] * x[at + i]; });
            ++counted;
        }
        return counted > 0 ? sum : -1.0;
    }

private:
    std::array<float, kPartialSpan> window {};
};

/** An attack: where it lies (a sample at the analysis rate) and how far its flux stands out. */
struct Attack
{
    int at;
    double strength;
};

/** The attacks of `x` (n samples at the analysis rate), in order. */
std::vector<Attack> attacks (const float* x, int n)
{
    std::vector<Attack> found;
    if (n < kFluxFrame + kFluxHop)
        return found;
    const int frames = (n - kFluxFrame) / kFluxHop + 1;
    juce::dsp::FFT fft (kFluxFrameOrder);
    std::vector<float> window ((size_t) kFluxFrame), buffer ((size_t) (2 * kFluxFrame));
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) i / kFluxFrame));
    constexpr int bins = kFluxFrame / 2;
    std::vector<float> magnitudes ((size_t) frames * bins);
    float largest = 0.0f;
    for (int f = 0; f < frames; ++f)
    {
        if (f % kFramesPerAbandonCheck == 0 && renderAbandoned())
            return {};
        const float* frame = x + f * kFluxHop;
        for (int i = 0; i < kFluxFrame; ++i)
            buffer[(size_t) i] = frame[i] * window[(size_t) i];
        std::fill (buffer.begin() + kFluxFrame, buffer.end(), 0.0f);
        fft.performFrequencyOnlyForwardTransform (buffer.data(), true);
        float* m = magnitudes.data() + (size_t) f * bins;
        std::copy (buffer.begin(), buffer.begin() + bins, m);
        largest = std::max (largest, *std::max_element (m, m + bins));
    }
    if (largest <= 0.0f)
        return found;

    const float floor = (float) kFluxFloor * largest;
    for (auto& m : magnitudes)
        m = std::log (std::max (m, floor));
    std::vector<double> flux ((size_t) frames, 0.0);
    for (int f = 1; f < frames; ++f)
    {
        const float* now = magnitudes.data() + (size_t) f * bins;
        const float* before = now - bins;
        double rise = 0.0;
        for (int b = 1; b < bins; ++b)
            rise += std::max (0.0f, now[b] - before[b]);
        flux[(size_t) f] = rise;
    }
    const double top = *std::max_element (flux.begin(), flux.end());
    std::vector<double> around;
    for (int f = 1; f + 1 < frames; ++f)
    {
        const double v = flux[(size_t) f];
        bool isPeak = v > 0.0;
        for (int g = std::max (0, f - kFluxPeakReach); g <= std::min (frames - 1, f + kFluxPeakReach) && isPeak; ++g)
            isPeak = g == f || flux[(size_t) g] < v || (g > f && flux[(size_t) g] <= v);
        if (! isPeak)
            continue;
        around.assign (flux.begin() + std::max (0, f - kFluxMedianReach), flux.begin() + std::min (frames, f + kFluxMedianReach + 1));
        std::nth_element (around.begin(), around.begin() + (std::ptrdiff_t) around.size() / 2, around.end());
        const int at = f * kFluxHop + kFluxAttackOffset;
        const double strength = v - around[around.size() / 2];
        if (strength > kFluxRise * top && at >= kAttackLevelSpan && at + kAttackLevelSpan <= n
            && dotProduct (x + at, x + at, kAttackLevelSpan) > kAttackLevelRise * dotProduct (x + at - kAttackLevelSpan, x + at - kAttackLevelSpan, kAttackLevelSpan))
            found.push_back ({ at, strength });
    }
    return found;
}

/** The strongest of `attackList` after `earliest` and at most `latest` (samples) that `isOne`
    accepts, or -1: the flicker of a held note (its vibrato, a breath) can rise there too, but less
    than an attack. */
template <typename Accept>
int attackBetween (const std::vector<Attack>& attackList, int earliest, int latest, Accept isOne)
{
    int best = -1;
    double strongest = 0.0;
    for (const auto& a : attackList)
        if (a.at > earliest && a.at <= latest && a.strength > strongest && isOne (a.at))
        {
            best = a.at;
            strongest = a.strength;
        }
    return best;
}

/** Adds the messages in time order; equal times keep the order given. Adding in order keeps
    every insertion at the end of the sequence instead of a search through it. */
void addInTimeOrder (juce::MidiMessageSequence& seq, std::vector<juce::MidiMessage>& messages)
{
    std::stable_sort (messages.begin(), messages.end(),
                      [] (const juce::MidiMessage& a, const juce::MidiMessage& b) { return a.getTimeStamp() < b.getTimeStamp(); });
    for (const auto& m : messages)
        seq.addEvent (m);
}

/** A note as written: channel, number, velocity, and its span in seconds. */
struct NoteSpan
{
    int channel, note, velocity;
    double start, end;
};

/** The notes written by every transcription, in one form: none shorter than kMinNoteSeconds and
    none overlapping another of its own pitch, which a sequence's pairing would otherwise cut into
    a fragment where the later one begins. A note struck again at least the minimum after the one
    before ends that one there; one struck sooner, or a fragment touching a note of its pitch,
    becomes part of that note (the louder velocity); any other shorter note is dropped. */
void writeNotes (std::vector<NoteSpan> notes, juce::MidiMessageSequence& out)
{
    std::stable_sort (notes.begin(), notes.end(), [] (const NoteSpan& a, const NoteSpan& b)
                      { return a.channel != b.channel ? a.channel < b.channel : a.note != b.note ? a.note < b.note : a.start < b.start; });
    std::vector<NoteSpan> kept;
    for (const auto& n : notes)
    {
        auto* before = kept.empty() || kept.back().channel != n.channel || kept.back().note != n.note ? nullptr : &kept.back();
        if (before == nullptr || n.start > before->end)
            kept.push_back (n);
        else if (n.start - before->start >= kMinNoteSeconds && n.end - n.start >= kMinNoteSeconds)
        {
            before->end = n.start;
            kept.push_back (n);
        }
        else
        {
            before->end = std::max (before->end, n.end);
            before->velocity = std::max (before->velocity, n.velocity);
        }
    }
    kept.erase (std::remove_if (kept.begin(), kept.end(), [] (const NoteSpan& n) { return n.end - n.start < kMinNoteSeconds; }),
                kept.end());

    // In time order, so that a note ending where the next of its pitch begins is paired with its own end.
    std::stable_sort (kept.begin(), kept.end(), [] (const NoteSpan& a, const NoteSpan& b) { return a.start < b.start; });
    std::vector<juce::MidiMessage> messages;
    messages.reserve (kept.size() * 2);
    for (const auto& n : kept)
    {
        messages.push_back (juce::MidiMessage::noteOn (n.channel, n.note, (juce::uint8) n.velocity).withTimeStamp (n.start));
        messages.push_back (juce::MidiMessage::noteOff (n.channel, n.note).withTimeStamp (n.end));
    }
    addInTimeOrder (out, messages);
    out.updateMatchedPairs();
}
} // namespace

juce::AudioBuffer<float> AudioToMidi::monoDownsample (const juce::AudioBuffer<float>& in, double sourceRate, double targetRate)
{
    const int numSamples = in.getNumSamples();
    const int numChannels = in.getNumChannels();
    juce::AudioBuffer<float> mono (1, numSamples);

    // A block at a time, so that an abandoned transcription stops within a block. Each sample is
    // worked out as the framework's buffer operations over the whole would: the first channel
    // copied, the others added, the sum scaled; a buffer marked clear adds nothing.
    float* sum = mono.getWritePointer (0);
    const bool silent = numChannels == 0 || in.hasBeenCleared();
    for (int start = 0; start < numSamples; start += kSamplesPerAbandonCheck)
    {
        if (renderAbandoned())
            return mono;
        const int count = std::min (kSamplesPerAbandonCheck, numSamples - start);
        float* block = sum + start;
        if (silent)
        {
            juce::FloatVectorOperations::clear (block, count);
            continue;
        }
        juce::FloatVectorOperations::copy (block, in.getReadPointer (0, start), count);
        for (int ch = 1; ch < numChannels; ++ch)
            juce::FloatVectorOperations::add (block, in.getReadPointer (ch, start), count);
        if (numChannels >= 2)
            juce::FloatVectorOperations::multiply (block, 1.0f / static_cast<float> (numChannels), count);
    }

    if (targetRate >= sourceRate || targetRate <= 0.0)
        return mono;

    const double ratio = sourceRate / targetRate;
    const auto length = static_cast<int> (std::floor (numSamples / ratio));
    juce::AudioBuffer<float> result (1, length);

    // The same fresh interpolator as `lagrangeRead`, fed a block at a time: it keeps its position
    // between blocks, and reading fewer than ratio x length samples it never runs out of input,
    // so the blocks give the samples of one read over the whole.
    juce::LagrangeInterpolator interpolator;
    float* out = result.getWritePointer (0);
    const int outputPerCheck = std::max (1, static_cast<int> (kSamplesPerAbandonCheck / ratio));
    int used = 0;
    for (int done = 0; done < length; done += outputPerCheck)
    {
        if (renderAbandoned())
            return result;
        const int count = std::min (outputPerCheck, length - done);
        used += interpolator.process (ratio, sum + used, out + done, count, numSamples - used, 0);
    }
    return result;
}

bool AudioToMidi::transcribeDrums (const juce::AudioBuffer<float>& audio, double sampleRate, juce::MidiMessageSequence& out,
                                   const std::atomic<bool>* abort)
{
    const juce::ScopedNoDenormals noDenormals;
    // The passes over the whole stem ask between their blocks; what follows them is quick.
    const AbandonScope scope (abort);
    if (sampleRate <= 0.0)
        return true;

    const auto mono = monoDownsample (audio, sampleRate, sampleRate);
    const int n = mono.getNumSamples();
    if (renderAbandoned())
        return false;
    if (n < kMinDrumSamples)
        return true;

    const auto hits = findDrumHits (mono.getReadPointer (0), n, sampleRate);
    if (! hits)
        return false;

    double peak = 1e-6;
    for (const auto& hit : *hits)
        peak = std::max (peak, hit.level);

    std::vector<NoteSpan> notes;
    notes.reserve (hits->size());
    for (const auto& hit : *hits)
    {
        const int v = roundEven (100.0 * std::sqrt (hit.level / peak));
        const int velocity = v < 21 ? 45 : std::min (v, 100) + 24;
        notes.push_back ({ kDrumChannel, hit.note, velocity, hit.time, hit.time + kDrumNoteSeconds });
    }
    writeNotes (std::move (notes), out);
    return true;
}

bool AudioToMidi::transcribePitched (const juce::AudioBuffer<float>& audio, double sampleRate, juce::MidiMessageSequence& out,
                                     const std::atomic<bool>* abort)
{
    const juce::ScopedNoDenormals noDenormals;
    // The passes over the whole stem ask between their blocks, the pitch analysis between its
    // frames; the notes are written only after that, so an abandoned run leaves `out` alone.
    const AbandonScope scope (abort);
    if (sampleRate <= 0.0)
        return true;

    // The analysis assumes its signal runs at 11025 Hz; slower sources are brought up to it
    // rather than misread as higher notes.
    const auto mono = sampleRate < pitchedRate ? resampled (monoDownsample (audio, sampleRate, sampleRate), sampleRate, pitchedRate)
                                               : monoDownsample (audio, sampleRate, pitchedRate);
    const int n = mono.getNumSamples();
    if (renderAbandoned())
        return false;
    if (n < kPitchFrame)
        return true;

    const float* x = mono.getReadPointer (0);
    const int numFrames = (n - kPitchFrame) / kPitchHop + 1;

    // Every frame's level first: whether a frame is loud enough to hold a note is judged against
    // the stem's loudest passage, so that a quiet passage or a stem mixed low keeps its notes.
    std::vector<double> energies ((size_t) numFrames), rms ((size_t) numFrames);
    for (int f = 0; f < numFrames; ++f)
    {
        if (f % kFramesPerAbandonCheck == 0 && renderAbandoned())
            return false;
        const float* frame = x + f * kPitchHop;
        double energy = 0.0;
        for (int i = 0; i < kPitchFrame; ++i)
            energy += (double) frame[i] * frame[i];
        energies[(size_t) f] = energy;
        rms[(size_t) f] = std::sqrt (energies[(size_t) f] / kPitchFrame);
    }
    const double gate = voicingGate (*std::max_element (rms.begin(), rms.end()));
    const auto levels = blockLevels (x, n);
    const auto gates = onsetGates (rms, levels, gate);

    std::vector<int> pitch ((size_t) numFrames, kUnvoiced);
    std::array<double, kMaxLag + 2> r {};
    std::array<int, kMaxLag + 2> shorter {};
    std::vector<float> window ((size_t) kPitchFrame), windowed ((size_t) kPitchFrame);
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) i / kPitchFrame));
    const double lowestHz = frequencyOf (kLowestPitch);
    const double highestHz = frequencyOf (kHighestPitch);

    for (int f = 0; f < numFrames; ++f)
    {
        if (renderAbandoned())
            return false;
        const float* frame = x + f * kPitchHop;
        const double energy = energies[(size_t) f];
        if (rms[(size_t) f] <= gate)
            continue;

        double maxR = 0.0;
        for (int lag = kMinLag; lag <= kMaxLag; ++lag)
        {
            r[(size_t) lag] = dotProduct (frame, frame + lag, kPitchFrame - lag) / energy;
            maxR = std::max (maxR, r[(size_t) lag]);
        }
        if (maxR <= 0.0)
            continue;

        auto isPeak = [&] (int lag) { return r[(size_t) lag] >= r[(size_t) lag - 1] && r[(size_t) lag] >= r[(size_t) lag + 1]; };
        int best = -1;
        for (int lag = kMinLag + 1; lag <= kMaxLag - 1 && best < 0; ++lag)
            if (r[(size_t) lag] >= 0.85 * maxR && isPeak (lag))
                best = lag;
        for (int lag = kMinLag; lag <= kMaxLag && best < 0; ++lag)
            if (r[(size_t) lag] == maxR)
                best = lag;
        // A largest value at the shortest lag, still falling from there, is the correlation's
        // slope down from lag zero, which on a low note outweighs the note's own period (its sum
        // runs over fewer products); the period is then the highest peak.
        if (best == kMinLag && r[(size_t) kMinLag] > r[(size_t) kMinLag + 1])
        {
            best = -1;
            for (int lag = kMinLag + 1; lag <= kMaxLag - 1; ++lag)
                if (isPeak (lag) && (best < 0 || r[(size_t) lag] > r[(size_t) best]))
                    best = lag;
        }
        if (best < 0)
            continue;

        // The period between whole lags, from the correlation's curve around its peak.
        auto refinedLag = [&] (int lag)
        {
            if (lag > kMinLag && lag < kMaxLag)
            {
                const double d = r[(size_t) lag - 1] - 2.0 * r[(size_t) lag] + r[(size_t) lag + 1];
                if (std::abs (d) > 1e-9)
                    return lag + 0.5 * (r[(size_t) lag - 1] - r[(size_t) lag + 1]) / d;
            }
            return (double) lag;
        };
        auto fundamentalAt = [&] (double period, bool weakAllowed)
        {
            return period > 0.0 ? preferredFundamental (windowed.data(), pitchedRate / period, lowestHz, highestHz, weakAllowed)
                                : Fundamental { 0.0, false };
        };

        const double period = refinedLag (best);
        if (r[(size_t) best] > kPeriodCorrelation && period > 0.0 && comesBackFromADip (frame, energy, r, best))
        {
            for (int i = 0; i < kPitchFrame; ++i)
                windowed[(size_t) i] = frame[i] * window[(size_t) i];
            auto fundamental = fundamentalAt (period, true);
            if (! fundamental.sounded)
            {
                // Notes sounding together: of the shorter periods, the one that repeats most
                // closely and whose fundamental sounds is one of them.
                int count = 0;
                for (int lag = kMinLag + 1; lag < best; ++lag)
                    if (isPeak (lag) && r[(size_t) lag] > kPeriodCorrelation)
                        shorter[(size_t) count++] = lag;
                std::sort (shorter.begin(), shorter.begin() + count, [&] (int a, int b) { return r[(size_t) a] > r[(size_t) b]; });
                for (int k = 0; k < count && ! fundamental.sounded; ++k)
                    if (comesBackFromADip (frame, energy, r, shorter[(size_t) k]))
                        fundamental = fundamentalAt (refinedLag (shorter[(size_t) k]), false);
            }
            pitch[(size_t) f] = fundamental.sounded
                                    ? juce::jlimit (kLowestPitch, kHighestPitch, roundEven (69.0 + 12.0 * std::log2 (fundamental.hz / 440.0)))
                                    : kUnsounded;
        }
    }

    if (numFrames >= 3)
    {
        const auto raw = pitch;
        for (int f = 1; f <= numFrames - 2; ++f)
        {
            std::array<int, 3> w { raw[(size_t) f - 1], raw[(size_t) f], raw[(size_t) f + 1] };
            std::sort (w.begin(), w.end());
            pitch[(size_t) f] = w[1];
        }
    }

    struct OpenNote
    {
        int pitch;
        int frame;     // the frame that found it
        double start;  // that frame's time
        double onset;  // where the note's sound begins: its time stamp
        double loudness;
        int voiced = 1;      // frames of its pitch
        int onsetBefore = 0; // where the note before it began
    };
    std::optional<OpenNote> open;
    std::vector<NoteSpan> notes;
    const int minLength = static_cast<int> (std::ceil (kMinNoteSeconds * pitchedRate));
    auto velocityOf = [] (double loudness) { return 35 + std::min (roundEven (140.0 * loudness), 80); };
    // The loudest frame centred inside a part of a note, or the whole note's loudness.
    auto loudnessBetween = [&] (int firstFrame, int endFrame, double from, double to, double whole)
    {
        double loudest = -1.0;
        for (int f = firstFrame; f < endFrame; ++f)
        {
            const double centre = (f * kPitchHop + kPitchFrame / 2) / pitchedRate;
            if (centre >= from && centre < to)
                loudest = std::max (loudest, rms[(size_t) f]);
        }
        return loudest >= 0.0 ? loudest : whole;
    };
    const auto attackList = attacks (x, n);
    const PartialMeter partials;
    if (renderAbandoned())
        return false;
    const int attackReach = static_cast<int> (kAttackReachSeconds * pitchedRate);
    const int attackLate = static_cast<int> (kAttackLateSeconds * pitchedRate);
    const int attackAfterOnset = static_cast<int> (kAttackAfterOnsetSeconds * pitchedRate);
    const int attackApart = static_cast<int> (kAttacksApartSeconds * pitchedRate);
    int lastOnset = -minLength;
    // Whether the note before still rings just before `attack`, at kRingingShare of its loudest
    // frame: after a rest, or a note's release into one, the new note is found where its own
    // period begins, and a rise in the spectrum before that is the hiss or the room.
    auto ringsAt = [&] (int attack)
    {
        double loudest = 0.0;
        for (int g = std::max (0, lastOnset / kPitchHop); g < numFrames && g * kPitchHop + kPitchFrame <= attack; ++g)
            loudest = std::max (loudest, rms[(size_t) g]);
        const double before = std::sqrt (dotProduct (x + attack - kAttackLevelSpan, x + attack - kAttackLevelSpan, kAttackLevelSpan) / kAttackLevelSpan);
        return before >= kRingingShare * loudest;
    };
    // Whether the period `lag` repeats more closely after `attack` than before it, by
    // kAttackPeriodGain: the new note's attack brings its period, where a bump of the flux inside
    // the note before (a flicker of its partials) leaves the sound as it was.
    auto bringsPeriod = [&] (int attack, int lag)
    {
        const int before = attack - kAttackLevelSpan - lag, after = attack + kAttackLevelSpan / 2;
        if (before < 0 || after + kAttackLevelSpan + lag > n)
            return false;
        auto repeats = [&] (int from)
        {
            const double xy = dotProduct (x + from, x + from + lag, kAttackLevelSpan);
            const double xx = dotProduct (x + from, x + from, kAttackLevelSpan);
            const double yy = dotProduct (x + from + lag, x + from + lag, kAttackLevelSpan);
            return xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : 0.0;
        };
        return repeats (after) > repeats (before) + kAttackPeriodGain;
    };
    // A note as the frames found it: long enough, and held by at least kMinVoicedFrames frames of
    // its pitch. A frame where the pitch wavers between two notes, held on by the frames after it
    // that sound no fundamental (see Join), would pass the length rule alone.
    auto isANote = [] (const OpenNote& note, double t) { return t - note.start >= kMinNoteSeconds && note.voiced >= kMinVoicedFrames; };
    // Writes the open note when it is long enough, and says whether it did.
    auto close = [&] (int endFrame, double t, double stamp)
    {
        bool kept = false;
        if (open)
        {
            // The onset is looked for inside the note's first frame, which can reach past a very
            // short note's end; the note then keeps its frame's start.
            const double onset = open->onset < stamp ? open->onset : open->start;
            // The length rule holds both for the frames that found the note and for the note as
            // written: counted only from the frames, a late onset leaves fragments far shorter
            // than the rule allows; counted only as written, an onset found early or a next
            // note's late one would stretch a fragment of a frame or two past it.
            if (isANote (*open, t) && stamp - onset >= kMinNoteSeconds)
            {
                // The same pitch held on may have been struck again inside the note.
                const int first = roundEven (onset * pitchedRate);
                const int last = std::min (n, roundEven (stamp * pitchedRate));
                const auto starts = noteStarts (x, first, last, periodOf (open->pitch), gates[(size_t) open->frame], minLength);
                for (size_t i = 0; i < starts.size(); ++i)
                {
                    const double from = starts[i] / pitchedRate;
                    const double to = i + 1 < starts.size() ? starts[i + 1] / pitchedRate : stamp;
                    const double loudness = starts.size() == 1 && starts[0] == first
                                                ? open->loudness
                                                : loudnessBetween (open->frame, endFrame, from, to, open->loudness);
                    notes.push_back ({ kPitchedChannel, open->pitch, velocityOf (loudness), from, to });
                }
                kept = true;
            }
        }
        open.reset();
        return kept;
    };
    // The sound of a note is looked for from one hop before the frame that found it, or, at a
    // join, from one hop before the first frame the two notes shared. A note that follows another
    // begins at its attack when one comes before that, but after the note before has begun.
    auto opened = [&] (int f, int p, int previousPitch, int searchFrame)
    {
        const int frameStart = f * kPitchHop;
        const int lag = periodOf (p);
        const int from = std::max (0, (searchFrame - 1) * kPitchHop);
        int onset = noteOnset (x, n, from, frameStart + kPitchFrame - kOnsetBlock, lag,
                               previousPitch >= 0 ? periodOf (previousPitch) : 0, gates[(size_t) f]);
        // Nothing found: the frame's own start, as the analysis placed it.
        if (onset < 0)
            onset = frameStart;
        if (previousPitch >= 0)
        {
            // An attack where the period found the note confirms it there; only a note found
            // with none is one that rose under the note before. A slow attack (a breath, a bow)
            // shows twice, where the sound begins and where its tone arrives, which confirms the
            // period: the earlier one, when it brings the note's own partials, is where it begins.
            const int earliest = std::max (lastOnset + attackAfterOnset, onset - attackReach);
            const double hz = frequencyOf (p), hzBefore = frequencyOf (previousPitch);
            auto ownPartials = [&] (int at) { return at >= 0 && at + kPartialSpan <= n ? partials.power (x, at, hz, hzBefore) : 0.0; };
            auto bringsThisPeriod = [&] (int attack) { return bringsPeriod (attack, lag); };
            auto bringsOwnPartials = [&] (int attack)
            {
                if (attack < kPartialSpan || attack + kPartialSpan > n)
                    return false;
                const double before = ownPartials (attack - kPartialSpan);
                // A note an octave or two above the one before has no partial of its own.
                return before < 0.0 ? bringsPeriod (attack, lag) : ownPartials (attack) > kPartialRise * before;
            };
            auto underTheNoteBefore = [&] (int attack) { return ringsAt (attack) && bringsOwnPartials (attack); };
            const int confirming = attackBetween (attackList, std::max (earliest, onset - attackLate), onset + attackLate, bringsThisPeriod);
            if (confirming >= 0)
            {
                const int sooner = attackBetween (attackList, earliest, confirming - attackApart, underTheNoteBefore);
                if (sooner >= 0)
                    onset = sooner;
            }
            else
            {
                const int attack = attackBetween (attackList, earliest, onset, underTheNoteBefore);
                if (attack >= 0)
                    onset = attack;

                // Where its own partials first come up, when that is earlier still: measured
                // against their power in the frame that found the note, and only when they
                // already sound where the note now begins.
                double found = 0.0;
                for (int at = onset - kPartialSpan / 2; at <= std::max (onset - kPartialSpan / 2, frameStart + kPitchFrame - kPartialSpan); at += kPartialStep)
                    found = std::max (found, ownPartials (at));
                int at = onset - kPartialSpan / 2;
                if (found > 0.0 && ownPartials (at) >= kPartialOnsetShare * found)
                {
                    while (at - kPartialStep >= earliest - kPartialOnsetOffset && ownPartials (at - kPartialStep) >= kPartialOnsetShare * found)
                        at -= kPartialStep;
                    if (at + kPartialOnsetOffset < onset && at + kPartialOnsetOffset > earliest)
                        onset = at + kPartialOnsetOffset;
                }
            }
        }
        const int onsetBefore = std::exchange (lastOnset, onset);
        return OpenNote { p, f, frameStart / pitchedRate, onset / pitchedRate, rms[(size_t) f], 1, onsetBefore };
    };

    // The note written last, when the open one followed it straight on, and where its parts begin
    // in `notes`. A few frames of another pitch inside a held note (where it is struck again, or
    // where the analysis wavers) are too short to keep; the held note then goes on through them,
    // rather than restarting in its own sound with an onset that its tail supplies.
    struct Written
    {
        OpenNote note;
        size_t firstPart;
    };
    std::optional<Written> before;

    // Where the next note joins the open one while it still rings, the frames that hold both
    // sound no fundamental of their own (see kFundamentalShare) or no period at all. Through the
    // first the open note goes on; the second end it. Either way the next note's sound is looked
    // for from the first of them, if it comes within kJoinSeconds. Frames sounding no fundamental
    // for longer hold something else under the open note, a chord perhaps: the note ended where
    // they began.
    const int joinFrames = static_cast<int> (kJoinSeconds * pitchedRate / kPitchHop);
    struct Join
    {
        int pitch; // of the note before
        int from;  // the first frame after its own
    };
    std::optional<Join> join;
    auto timeOf = [] (int frame) { return frame * static_cast<double> (kPitchHop) / pitchedRate; };
    auto settlesAnOctaveLower = [&] (const OpenNote& note, int f, int p)
    {
        if (p != note.pitch - 12 || timeOf (f) - note.start > kOctaveSettleSeconds || f + kOctaveHoldFrames > numFrames)
            return false;
        for (int g = f; g < f + kOctaveHoldFrames; ++g)
            if (pitch[(size_t) g] != p)
                return false;
        const int afterOnset = roundEven (note.onset * pitchedRate) + static_cast<int> (kOctaveAttackSeconds * pitchedRate);
        return attackBetween (attackList, afterOnset, f * kPitchHop + kPitchFrame / 2, [] (int) { return true; }) < 0;
    };

    for (int f = 0; f < numFrames; ++f)
    {
        const double t = timeOf (f);
        const int p = pitch[(size_t) f];
        if (join && f - join->from >= joinFrames)
        {
            if (open)
            {
                close (join->from, timeOf (join->from), timeOf (join->from));
                before.reset();
            }
            join.reset();
        }
        if (p == kUnsounded && open)
        {
            if (! join)
                join = Join { open->pitch, f };
            continue;
        }
        if (p < 0)
        {
            if (open)
            {
                const int end = join ? join->from : f;
                const int closing = open->pitch;
                close (end, timeOf (end), timeOf (end));
                join = Join { closing, end };
            }
            before.reset();
        }
        else if (! open)
        {
            // The same pitch again after a short gap is struck anew, its start found as after silence.
            open = join && join->pitch != p ? opened (f, p, join->pitch, join->from) : opened (f, p, -1, f);
            join.reset();
        }
        else if (open->pitch == p)
        {
            ++open->voiced;
            open->loudness = std::max (open->loudness, rms[(size_t) f]);
            join.reset();
        }
        else if (isFadingPartial (p - open->pitch, rms[(size_t) f], open->loudness))
            continue;
        else if (settlesAnOctaveLower (*open, f, p))
        {
            open->pitch = p;
            ++open->voiced;
            open->loudness = std::max (open->loudness, rms[(size_t) f]);
            join.reset();
        }
        else
        {
            // One note straight after another: the first ends where the second begins. An open
            // note too short to keep is no note to follow: the one written before it is, or,
            // with none, silence, the sound then looked for from the short one's first frame.
            const bool follows = isANote (*open, t);
            const int previous = follows ? open->pitch : before ? before->note.pitch : -1;
            if (! follows)
                lastOnset = open->onsetBefore;
            auto next = previous >= 0 ? opened (f, p, previous, join ? join->from : f) : opened (f, p, -1, open->frame);
            join.reset();
            const auto closing = *open;
            const size_t parts = notes.size();
            if (close (f, t, std::max (next.onset, open->onset)))
                before = Written { closing, parts };
            else if (before && before->note.pitch == p)
            {
                notes.resize (before->firstPart);
                open = before->note;
                open->loudness = std::max (open->loudness, rms[(size_t) f]);
                before.reset();
                continue;
            }
            else
                before.reset();
            open = next;
        }
    }
    close (numFrames, n / pitchedRate, n / pitchedRate);

    const double loudest = levels.empty() ? 0.0 : *std::max_element (levels.begin(), levels.end());
    notes.erase (std::remove_if (notes.begin(), notes.end(), [&] (const NoteSpan& note) { return ! soundsOver (levels, loudest, note.start, note.end); }),
                 notes.end());
    writeNotes (std::move (notes), out);
    return true;
}

void AudioToMidi::snapToScale (juce::MidiMessageSequence& seq, int root, int scale)
{
    if (scale < 0 || scale >= static_cast<int> (kScales.size()) || seq.getNumEvents() == 0)
        return;

    const auto& intervals = kScales[(size_t) scale];
    auto inScale = [&] (int note)
    {
        const int pitchClass = ((note - root) % 12 + 12) % 12;
        return std::find (intervals.begin(), intervals.end(), pitchClass) != intervals.end();
    };
    auto target = [&] (int note)
    {
        // Downward first, so a note halfway between two scale notes moves down; candidates
        // outside the MIDI range are passed over.
        for (int distance = 0; distance <= kMaxSnapDistance; ++distance)
            for (int candidate : { note - distance, note + distance })
                if (candidate >= 0 && candidate <= 127 && inScale (candidate))
                    return candidate;
        return note;
    };

    struct Record
    {
        double start, end;
        int velocity, channel, note;
    };

    seq.updateMatchedPairs();
    std::vector<Record> records;
    for (int i = 0; i < seq.getNumEvents(); ++i)
    {
        const auto& m = seq.getEventPointer (i)->message;
        if (! m.isNoteOn())
            continue;
        const double start = m.getTimeStamp();
        const bool matched = seq.getIndexOfMatchingKeyUp (i) >= 0;
        records.push_back ({ start, matched ? seq.getTimeOfMatchingKeyUp (i) : start + kUnmatchedNoteSeconds,
                             m.getVelocity(), m.getChannel(), target (m.getNoteNumber()) });
    }

    std::stable_sort (records.begin(), records.end(), [] (const Record& a, const Record& b)
                      { return a.note != b.note ? a.note < b.note : a.start < b.start; });

    std::vector<Record> merged;
    for (const auto& rec : records)
    {
        if (! merged.empty() && merged.back().note == rec.note && rec.start < merged.back().end)
        {
            merged.back().end = std::max (merged.back().end, rec.end);
            merged.back().velocity = std::max (merged.back().velocity, rec.velocity);
        }
        else
            merged.push_back (rec);
    }

    std::vector<juce::MidiMessage> messages;
    messages.reserve (merged.size() * 2);
    for (const auto& rec : merged)
    {
        messages.push_back (juce::MidiMessage::noteOn (rec.channel, rec.note, (juce::uint8) rec.velocity).withTimeStamp (rec.start));
        messages.push_back (juce::MidiMessage::noteOff (rec.channel, rec.note).withTimeStamp (rec.end));
    }
    seq.clear();
    addInTimeOrder (seq, messages);
    seq.updateMatchedPairs();
}
} // namespace zvl
