/*
 * Checks a stem record's starting values, what reset puts back and the lookup tables indexed by
 * stem, EQ band and effect id. A fresh stem and a reset stem are each compared against literal
 * values. A changed default in the stem header therefore shows up here first.
 */
#include <engine/StemState.h>

#include <gtest/gtest.h>

TEST (StemState, FreshStemHasItsMemberDefaults)
{
    zvl::StemState stem;
    EXPECT_EQ (stem.gain, 1.0f);
    EXPECT_EQ (stem.pan, 0.0f);
    EXPECT_EQ (stem.pitch, 0);
    for (auto& band : stem.eqBands)
    {
        EXPECT_EQ (band.freq, 1000.0f);
        EXPECT_EQ (band.gainDb, 0.0f);
    }
    // Each amount slot is compared with the same index in fxDefaultAmounts, so the member defaults
    // and that table must keep the same order.
    for (size_t slot = 0; slot < stem.fxAmount.size(); ++slot)
        EXPECT_EQ (stem.fxAmount[slot], zvl::fxDefaultAmounts[slot]);
    for (auto& on : stem.fxOn)
        EXPECT_FALSE (on);
}

TEST (StemState, ResetEmptiesTheBuffersAndRestoresEverySetting)
{
    zvl::StemState stem;
    stem.audio.setSize (2, 100);
    stem.rendered.setSize (1, 50);
    stem.gain = 0.2f;
    stem.pan = -1.0f;
    stem.mute = stem.solo = stem.locked = stem.hasAudio = stem.halfTime = true;
    stem.level = 0.9f;
    stem.pitch = 7;
    stem.fxOn[3] = true;
    stem.fxAmount[5] = 0.9f;
    stem.eqBands[2].gainDb = 6.0f;

    stem.reset();

    EXPECT_EQ (stem.audio.getNumChannels(), 0);
    EXPECT_EQ (stem.audio.getNumSamples(), 0);
    EXPECT_EQ (stem.rendered.getNumSamples(), 0);
    EXPECT_EQ (stem.gain, 1.0f);
    EXPECT_EQ (stem.pan, 0.0f);
    EXPECT_FALSE (stem.mute || stem.solo || stem.locked || stem.hasAudio || stem.halfTime);
    EXPECT_EQ (stem.level, 0.0f);
    EXPECT_EQ (stem.pitch, 0);
    EXPECT_FALSE (stem.fxOn[3]);
    // Slot 5 was set to 0.9 above, and reset must bring it back to 0.5.
    EXPECT_EQ (stem.fxAmount[5], 0.5f);
    // After reset, each band returns to its own frequency rather than the 1000 Hz a fresh stem
    // starts with, so reset does not simply restore the member initialisers.
    const float expected[] = { 90.0f, 400.0f, 2500.0f, 9000.0f };
    for (size_t band = 0; band < 4; ++band)
    {
        EXPECT_EQ (stem.eqBands[band].freq, expected[band]);
        EXPECT_EQ (stem.eqBands[band].gainDb, 0.0f);
    }
}

TEST (StemState, TablesByIndex)
{
    const char* keys[] = { "drums", "bass", "piano", "guitar", "melodic", "vocals" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (zvl::stemKey (i), keys[i]);
    EXPECT_STREQ (zvl::stemNames[3], "Guitar");

    // Band indices outside the range clamp: -3 gives the first band's 90 Hz and 7 gives the last
    // band's 9000 Hz.
    EXPECT_EQ (zvl::eqDefaultFreq (-3), 90.0f);
    EXPECT_EQ (zvl::eqDefaultFreq (1), 400.0f);
    EXPECT_EQ (zvl::eqDefaultFreq (7), 9000.0f);

    EXPECT_STREQ (zvl::fxNames[9], "De-esser");
    // Effect ids 3 and 11 have no amount slot (-1). Later ids therefore sit one or two below their
    // id, and id 15, past the table, also gives -1.
    const int slots[] = { 0, 1, 2, -1, 3, 4, 5, 6, 7, 8, 9, -1, 10, 11, 12 };
    for (int id = 0; id < 15; ++id)
        EXPECT_EQ (zvl::fxAmountSlot (id), slots[id]) << id;
    EXPECT_EQ (zvl::fxAmountSlot (15), -1);
}
