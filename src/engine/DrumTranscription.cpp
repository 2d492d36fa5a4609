#include "DrumTranscription.h"

#include "AudioToMidi.h"
#include "FilterStage.h"
#include "RenderAbort.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <numeric>

namespace zvl
{
namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

static constexpr int kHop = 128; // samples
// An abandoned transcription stops within this many samples of its pass over the stem; a whole
// number of hops, so that no hop straddles two blocks.
static constexpr int kSamplesPerAbandonCheck = 1 << 16;
static_assert (kSamplesPerAbandonCheck % kHop == 0);
static constexpr float kButterworthQ = 0.7071f;

// Four bands tell the drums apart at their attacks: the kick's body lies low, the snare's body in
// the low mids, its wires and stick in the upper mids, and hats and cymbals above those.
enum Band
{
    lowBand,
    midBand,
    noiseBand,
    highBand,
    numBands
};

struct BandShape
{
    enum Kind { lowPass, bandPass, highPass } kind;
    double hz;
    // Hops averaged into a frame. A kick's body takes tens of milliseconds to build, and so
    // narrow a band of noise swings widely from hop to hop, so the low band averages longer.
    int hopsPerFrame;
    // Hats follow each other while the one before still rings, its level falling steadily: the
    // next is heard against where that ring has fallen to, the last frame before it, when that
    // lies under the mean of the frames before. The other bands' narrower noise swings too much
    // from frame to frame for one frame to be the level before.
    bool fromLastFrame;
};

static constexpr std::array<BandShape, numBands> kBands { { { BandShape::lowPass, 120.0, 4, false },
                                                            { BandShape::bandPass, 200.0, 2, false },
                                                            { BandShape::bandPass, 3000.0, 2, false },
                                                            { BandShape::highPass, 7000.0, 2, true } } };

// An attack is a frame this far above the level the band held just before it (the mean of the
// kBaselineFrames frames that end where the frame begins). A real attack takes several hops to
// build, so the rise is measured against that earlier level, not against the hop before, and the
// hit is placed back where the rise began: the first of the frames that climb one after another,
// each kRiseStartDb above the level before and above the floor, at most kLongestRiseSeconds
// before the frame that crossed.
static constexpr int kBaselineFrames = 8;
static constexpr std::array<double, numBands> kAttackRiseDb { 12.0, 10.0, 10.0, 5.0 };
static constexpr double kRiseStartDb = 3.0;
static constexpr double kLongestRiseSeconds = 0.017;

// Noise alone rises and falls too: a frame counts only where the band stands this far above the
// level it keeps for a tenth of the stem (its floor), and above near silence. Narrow bands of
// white, pink or brown noise peak up to about 18 dB over that floor.
static constexpr double kFloorShare = 0.1;
static constexpr double kOverFloorDb = 20.0;
static constexpr double kSilentEnergy = 1e-10; // -100 dBFS
// Nor does an attack count whose frame lies this far under the loudest frame of any band: that
// is what a filter's skirt lets through of a louder sound (the hiss of a ringing cymbal in the low
// band), not a drum that anyone hears. Where a quiet attack's rise began is still looked for down
// to the floor.
static constexpr double kHeardRangeDb = 40.0;
static constexpr double kTinyEnergy = 1e-20;

// The band shape that names a hit is read over the first kAttackSeconds of it. A kick's low band
// stands within kKickLowOverMidDb of its mid band (a snare's lies 10 dB under); a snare's wires
// stay under its body (a hat's upper mids stand 10 dB over its low mids); a hat's high band holds
// its own against its upper mids (a snare's and a kick's lie 7 dB under).
static constexpr double kAttackSeconds = 0.03;
static constexpr double kKickLowOverMidDb = -6.0;
static constexpr double kSnareNoiseOverMidDb = 0.0;
static constexpr double kHatHighOverNoiseDb = -3.0;

// A hat struck with a kick or a snare is hidden in their attack's band shape but rings on after
// it: the high band of a kick or snare falls 8 dB within about 12 ms, a closed hat's takes 50 ms
// or more. The ring is timed from the loudest frame within kPeakSearchSeconds of the attack,
// until the level the hit added falls under kRingShare of its peak (0.4 in amplitude), the next
// hat begins, or the hat decay window ends.
static constexpr double kPeakSearchSeconds = 0.017;
static constexpr double kRingShare = 0.16;
static constexpr double kHatRingMs = 20.0;
static constexpr double kOpenHatRingMs = 95.0;
static constexpr double kCrashRingMs = 330.0;

double powerOf (double decibels)
{
    return std::pow (10.0, decibels / 10.0);
}

int hopsIn (double seconds, double sampleRate)
{
    return std::max (1, static_cast<int> (std::lround (seconds * sampleRate / kHop)));
}

Coefficients::Ptr designOf (const BandShape& band, double sampleRate)
{
    const auto hz = (float) limitCutoff (band.hz, sampleRate);
    switch (band.kind)
    {
        case BandShape::lowPass: return Coefficients::makeLowPass (sampleRate, hz, kButterworthQ);
        case BandShape::bandPass: return Coefficients::makeBandPass (sampleRate, hz, kButterworthQ);
        case BandShape::highPass: break;
    }
    return Coefficients::makeHighPass (sampleRate, hz, kButterworthQ);
}

/** The mean square of every whole hop of each band, in one pass over the stem a block at a time. */
std::optional<std::array<std::vector<double>, numBands>> hopEnergies (const float* mono, int numSamples, double sampleRate)
{
    const int numHops = numSamples / kHop;
    std::array<std::vector<double>, numBands> energies;
    std::vector<IirStageRun> filters;
    for (int b = 0; b < numBands; ++b)
    {
        energies[(size_t) b].assign ((size_t) numHops, 0.0);
        filters.emplace_back (designOf (kBands[(size_t) b], sampleRate));
    }

    std::vector<float> block ((size_t) std::min (kSamplesPerAbandonCheck, numHops * kHop));
    for (int start = 0; start < numHops * kHop; start += kSamplesPerAbandonCheck)
    {
        if (renderAbandoned())
            return std::nullopt;
        const int count = std::min (kSamplesPerAbandonCheck, numHops * kHop - start);
        for (int b = 0; b < numBands; ++b)
        {
            std::copy (mono + start, mono + start + count, block.begin());
            filters[(size_t) b].process (block.data(), count);
            auto& e = energies[(size_t) b];
            for (int h = 0; h < count / kHop; ++h)
            {
                double sum = 0.0;
                for (int i = h * kHop; i < (h + 1) * kHop; ++i)
                    sum += (double) block[(size_t) i] * block[(size_t) i];
                e[(size_t) (start / kHop + h)] = sum / kHop;
            }
        }
    }
    return energies;
}

/** One band's frames and how far each rises over the level before it. */
struct BandLevels
{
    std::vector<double> frame;    // mean square of the frame that ends with each hop
    std::vector<double> baseline; // the level before that frame (0 at the stem's start)
    std::vector<double> riseDb;
    double floor = 0.0;
    double heard = 0.0; // the quietest frame that may cross into an attack

    BandLevels (const std::vector<double>& hops, const BandShape& shape)
    {
        const int hopsPerFrame = shape.hopsPerFrame;
        const auto n = hops.size();
        // Summed afresh for every frame, not kept as a running sum, so that the quiet frames after
        // a loud hit keep their own small level instead of what rounding leaves of the hit's.
        frame.resize (n);
        for (size_t h = 0; h < n; ++h)
        {
            const size_t first = h + 1 >= (size_t) hopsPerFrame ? h + 1 - (size_t) hopsPerFrame : 0;
            frame[h] = std::accumulate (hops.begin() + (long) first, hops.begin() + (long) h + 1, 0.0) / (double) (h + 1 - first);
        }

        baseline.assign (n, 0.0);
        riseDb.resize (n);
        for (size_t h = 0; h < n; ++h)
        {
            // Frames h - hopsPerFrame - kBaselineFrames + 1 to h - hopsPerFrame: none of the hops
            // of frame h is in them.
            if (h >= (size_t) hopsPerFrame)
            {
                const size_t newest = h - (size_t) hopsPerFrame;
                const size_t oldest = newest + 1 >= (size_t) kBaselineFrames ? newest + 1 - (size_t) kBaselineFrames : 0;
                baseline[h] = std::accumulate (frame.begin() + (long) oldest, frame.begin() + (long) newest + 1, 0.0)
                              / (double) (newest + 1 - oldest);
                if (shape.fromLastFrame)
                    baseline[h] = std::min (baseline[h], frame[newest]);
            }
            riseDb[h] = 10.0 * std::log10 ((frame[h] + kTinyEnergy) / (baseline[h] + kTinyEnergy));
        }

        if (n > 0)
        {
            auto sorted = frame;
            const auto at = sorted.begin() + (long) (kFloorShare * (double) (n - 1));
            std::nth_element (sorted.begin(), at, sorted.end());
            floor = *at;
        }
        floor = std::max (floor * powerOf (kOverFloorDb), kSilentEnergy);
    }

    /** The frames where attacks begin: a frame rising `thresholdDb` over the level before, above
        the floor and within hearing of the loudest, at least `minGap` frames after the previous
        attack, placed back where its rise began. After an attack the band must fall back under half that rise before another. */
    std::vector<int> attacks (double thresholdDb, int minGap, int longestRise) const
    {
        std::vector<int> found;
        const auto n = (int) frame.size();
        int last = INT_MIN / 2;
        for (int i = 0; i < n; ++i)
        {
            if (riseDb[(size_t) i] < thresholdDb || frame[(size_t) i] < std::max (floor, heard) || i - last < minGap)
                continue;
            int start = i;
            while (start > 0 && i - start < longestRise && riseDb[(size_t) start - 1] >= kRiseStartDb
                   && frame[(size_t) start - 1] >= floor && frame[(size_t) start - 1] < frame[(size_t) start])
                --start;
            found.push_back (start);
            last = start;
            while (i < n && riseDb[(size_t) i] >= thresholdDb / 2)
                ++i;
        }
        return found;
    }

    /** The loudest frame from `at` over `length` frames. */
    double peakFrom (int at, int length) const
    {
        const auto end = std::min (frame.size(), (size_t) (at + length));
        return at < (int) end ? *std::max_element (frame.begin() + at, frame.begin() + (long) end) : 0.0;
    }
};
} // namespace

AudioToMidi::DrumTimings AudioToMidi::drumTimings (double sampleRate)
{
    const double framesPerSecond = sampleRate / kHop;
    return { std::max (1, static_cast<int> (0.045 * framesPerSecond)),
             std::max (1, static_cast<int> (0.028 * framesPerSecond)),
             std::max (1, static_cast<int> (0.022 * framesPerSecond)),
             static_cast<int> (0.7 * framesPerSecond) };
}

std::optional<std::vector<DrumHit>> findDrumHits (const float* mono, int numSamples, double sampleRate)
{
    std::vector<DrumHit> hits;
    if (sampleRate <= 0.0 || numSamples < kHop)
        return hits;
    const auto energies = hopEnergies (mono, numSamples, sampleRate);
    if (! energies)
        return std::nullopt;

    std::vector<BandLevels> bands;
    for (int b = 0; b < numBands; ++b)
        bands.emplace_back ((*energies)[(size_t) b], kBands[(size_t) b]);
    double loudest = 0.0;
    for (const auto& band : bands)
        loudest = std::max (loudest, band.peakFrom (0, (int) band.frame.size()));
    for (auto& band : bands)
        band.heard = loudest * powerOf (-kHeardRangeDb);

    const auto& low = bands[lowBand];
    const auto& mid = bands[midBand];
    const auto& noise = bands[noiseBand];
    const auto& high = bands[highBand];

    const auto timings = AudioToMidi::drumTimings (sampleRate);
    const int attackLength = hopsIn (kAttackSeconds, sampleRate);
    const int longestRise = hopsIn (kLongestRiseSeconds, sampleRate);
    const int peakSearch = hopsIn (kPeakSearchSeconds, sampleRate);
    const double hopSeconds = kHop / sampleRate;

    for (int at : low.attacks (kAttackRiseDb[lowBand], timings.kickSnareGap, longestRise))
    {
        const double lowPeak = low.peakFrom (at, attackLength);
        if (lowPeak > mid.peakFrom (at, attackLength) * powerOf (kKickLowOverMidDb))
            hits.push_back ({ at * hopSeconds, drumnote::kick, std::sqrt (lowPeak) });
    }

    std::vector<int> snares;
    for (int at : mid.attacks (kAttackRiseDb[midBand], timings.kickSnareGap, longestRise))
    {
        const double midPeak = mid.peakFrom (at, attackLength);
        if (low.peakFrom (at, attackLength) <= midPeak * powerOf (kKickLowOverMidDb)
            && noise.peakFrom (at, attackLength) < midPeak * powerOf (kSnareNoiseOverMidDb))
        {
            hits.push_back ({ at * hopSeconds, drumnote::snare, std::sqrt (midPeak) });
            snares.push_back (at);
        }
    }

    // A hit whose bands say hat right at a snare's attack is the snare's own wires, unless it rings on.
    auto nearSnare = [&] (int frame)
    {
        auto it = std::lower_bound (snares.begin(), snares.end(), frame - timings.snareMaskWindow);
        return it != snares.end() && *it <= frame + timings.snareMaskWindow;
    };
    const auto hatAttacks = high.attacks (kAttackRiseDb[highBand], timings.hatGap, longestRise);
    const auto numFrames = (int) high.frame.size();
    for (size_t a = 0; a < hatAttacks.size(); ++a)
    {
        const int at = hatAttacks[a];
        const int next = a + 1 < hatAttacks.size() ? hatAttacks[a + 1] : numFrames;
        const double before = high.baseline[(size_t) at];
        int peak = at;
        for (int f = at; f < std::min (numFrames, at + peakSearch); ++f)
            if (high.frame[(size_t) f] > high.frame[(size_t) peak])
                peak = f;
        const double added = high.frame[(size_t) peak] - before;
        int end = peak;
        while (end < next && end - peak <= timings.hatDecayWindow && high.frame[(size_t) end] - before >= kRingShare * added)
            ++end;
        const double ringMs = (end - peak) * hopSeconds * 1000.0;

        const double highPeak = high.peakFrom (at, attackLength);
        const bool shapedLikeHat = highPeak > noise.peakFrom (at, attackLength) * powerOf (kHatHighOverNoiseDb);
        if (! (ringMs > kHatRingMs || (shapedLikeHat && ! nearSnare (at))))
            continue;
        const int note = ringMs > kCrashRingMs ? drumnote::crash : ringMs > kOpenHatRingMs ? drumnote::openHat : drumnote::closedHat;
        hits.push_back ({ at * hopSeconds, note, std::sqrt (highPeak) });
    }
    return hits;
}
} // namespace zvl
