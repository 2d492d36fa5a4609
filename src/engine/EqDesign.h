#pragma once

#include "StemFx.h"
#include "StemState.h"

namespace zvl
{
/** The one description of the stems' 4-band EQ, shared by the render and by whatever draws the
    EQ's curve, so that what is drawn is what is heard. */
namespace eq
{
/** The shape every stem gives one of its four bands: band 0 a low shelf with Q 0.7, bands 1 and 2
    peaks with Q 1.0, band 3 a high shelf with Q 0.7. A band index outside 0 to 3 is clamped. */
struct BandShape
{
    int type;
    float q;
};
BandShape bandShape (int band);

/** Band `band` of a stem at `freq` Hz and `gainDb` dB, in the renderer's description. */
StemFx::EqBand stemBand (int band, float freq, float gainDb);

/** A band within 0.05 dB of 0 is left out of the render (and draws flat). */
bool isFlat (float gainDb);

/** The cookbook design of one band at `sampleRate`: the frequency kept between 20 Hz and
    0.45 x the rate, Q at 0.1 or more, the gain factor 10^(gainDb/20) (0 at -100 dB or below).
    The band is designed even when it is flat; null only for a rate of 0 or less. */
StemFx::Design design (const StemFx::EqBand& band, double sampleRate);

/** The design of band `band` of a stem, or null when the band is flat (left out) or the rate is 0
    or less: what the render runs for that band. */
StemFx::Design designStemBand (int band, float freq, float gainDb, double sampleRate);
} // namespace eq
} // namespace zvl
