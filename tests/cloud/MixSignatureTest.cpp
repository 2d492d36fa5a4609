// The full mix is rendered in the background whenever its signature changes, and the signature is
// read on every tick of the Output page: it has to change whenever the mix-down would come out
// different, and stay put while nothing that the mix-down reads has changed.

#include "CloudFixture.h"

#include <ui/output/RenderReuse.h>

#include <functional>

namespace vesk::test
{
namespace
{
class MixSignature : public CloudJob
{
protected:
    void SetUp() override
    {
        CloudJob::SetUp();
        runCompose();
        ASSERT_TRUE (processor->stemsReady.load());
        ASSERT_TRUE (waitFor ([this] { return ! anyStemRendering(); }));
    }

    bool anyStemRendering() const
    {
        for (int s = 0; s < zvl::numStems; ++s)
            if (processor->isStemRendering (s))
                return true;
        return false;
    }

    /** A stem's settings changed as the strip changes them, then its render, as the strip asks for it. */
    void rerender (int stem)
    {
        processor->requestStemRender (stem);
        ASSERT_TRUE (waitFor ([this] { return ! anyStemRendering(); }));
    }
};

struct Change
{
    const char* what;
    std::function<void (ZarvelAudioProcessor&)> apply;
    bool rendersStem;
    bool changesMix;
};

constexpr int bass = 1;

const Change changes[] = {
    { "gain", [] (ZarvelAudioProcessor& p) { p.stems[bass].gain = 0.5f; }, false, true },
    { "pan", [] (ZarvelAudioProcessor& p) { p.stems[bass].pan = -0.3f; }, false, true },
    { "mute", [] (ZarvelAudioProcessor& p) { p.stems[bass].mute = true; }, false, true },
    { "solo", [] (ZarvelAudioProcessor& p) { p.stems[bass].solo = true; }, false, true },
    { "effect", [] (ZarvelAudioProcessor& p) { p.stems[bass].fxOn[zvl::fxReverb] = true; }, true, true },
    { "EQ", [] (ZarvelAudioProcessor& p)
      {
          p.stems[bass].fxOn[zvl::fxEq] = true;
          p.stems[bass].eqBands[1].gainDb = 6.0f;
      },
      true, true },
    { "pitch", [] (ZarvelAudioProcessor& p) { p.stems[bass].pitch = 2; }, true, true },
    { "half-time", [] (ZarvelAudioProcessor& p) { p.stems[bass].halfTime = true; }, true, true },
    // Neither is part of the exported mix, which leaves out master level and mute.
    { "master level", [] (ZarvelAudioProcessor& p) { p.masterGain = 0.4f; }, false, false },
    { "play position", [] (ZarvelAudioProcessor& p) { p.seekTo (4800); }, false, false },
};
} // namespace

TEST_F (MixSignature, ChangesWithEverythingTheMixDownReadsAndNothingElse)
{
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        const auto before = zvl::fullMixSignature (*processor);
        change.apply (*processor);
        if (change.rendersStem)
            rerender (bass);
        const auto after = zvl::fullMixSignature (*processor);
        EXPECT_EQ (before != after, change.changesMix);
        EXPECT_EQ (after, zvl::fullMixSignature (*processor)) << "an idle tick changed it";
    }
}

TEST_F (MixSignature, ANewSongChangesItAndAnIdleSongKeepsIt)
{
    const auto first = zvl::fullMixSignature (*processor);
    for (int tick = 0; tick < 100; ++tick)
        ASSERT_EQ (zvl::fullMixSignature (*processor), first);

    runCompose();
    ASSERT_TRUE (processor->stemsReady.load());
    EXPECT_NE (zvl::fullMixSignature (*processor), first);
}
} // namespace vesk::test
