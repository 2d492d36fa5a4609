#pragma once

#include <optional>
#include <vector>

namespace zvl
{
/** General MIDI percussion numbers the drum transcription writes. */
namespace drumnote
{
static constexpr int kick = 36;
static constexpr int snare = 38;
static constexpr int closedHat = 42;
static constexpr int openHat = 46;
static constexpr int crash = 49;
} // namespace drumnote

/** One drum struck: where its attack begins (seconds), which drum (a `drumnote`), and the RMS
    level of its band at the attack, which the velocity is scaled from. */
struct DrumHit
{
    double time;
    int note;
    double level;
};

/** The hits of a kit in a mono signal: kick, snare and hats where they sound together, each found
    where its attack begins and named by the shape of its bands there. Fewer than one frame of
    samples gives none. Inside an abandoned render (see AbandonScope) it stops within a block and
    returns nothing. */
std::optional<std::vector<DrumHit>> findDrumHits (const float* mono, int numSamples, double sampleRate);
} // namespace zvl
