#include "StemFixtures.h"
#include "TestSupport.h"
#include "TranscriptionCases.h"

#include <gtest/gtest.h>
#include <cloud/AudioDownload.h>
#include <engine/AudioToMidi.h>

#include <algorithm>

using namespace vesk::test;

// Short clips of a sampled General MIDI kit, rendered by bench/material/gm_drums.py through
// fluidsynth and the FluidR3 GM sound font, each beside the hits it was rendered from (seconds,
// note, velocity). Kick, snare and hats sound together there, every attack builds over several
// milliseconds, and the reverberant clip's hits ring into each other.
namespace
{
// A note counts as the hit's when it names the same drum and starts this near its attack. The
// samples speak 2 to 5 ms after their note begins; the hop of the analysis adds up to 3 ms.
constexpr double kAttackTolerance = 0.02;
// A closed hat struck while a crash still rings adds only a little to the high band that the
// crash fills: such hats may go unheard (the crash's ring lasts about this long here). Of the
// others, a quiet one right after a loud one may be lost; at least this share is found.
constexpr double kCrashRingSeconds = 1.2;
constexpr double kClosedHatShare = 0.9;

struct Hit
{
    double time;
    int note;
};

std::vector<Hit> hitsIn (const juce::String& text)
{
    std::vector<Hit> hits;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto fields = juce::StringArray::fromTokens (line, ", ", "");
        if (fields.size() >= 2)
            hits.push_back ({ fields[0].getDoubleValue(), fields[1].getIntValue() });
    }
    return hits;
}

juce::File drumFixture (const juce::String& name)
{
    return juce::File (VESK_SOURCE_DIR).getChildFile ("tests/fixtures/drums").getChildFile (name);
}

/** The file's audio, through the reader every outside audio file goes through. */
bool readClip (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate)
{
    juce::MemoryBlock bytes;
    return file.loadFileAsData (bytes) && zvl::decodeAudioBytes (bytes.getData(), bytes.getSize(), audio, rate);
}

/** The drum notes of the Drums stem's MIDI file as another program reads them: "seconds note" a
    line, for every note-on on channel 10. */
juce::String drumNotesReadBack (const juce::File& mid)
{
    juce::String out;
    const int status = runCommand ({ "/usr/bin/python3", "-c",
                                     "import sys, mido\n"
                                     "t = 0.0\n"
                                     "for m in mido.MidiFile(sys.argv[1]):\n"
                                     "    t += m.time\n"
                                     "    if m.type == 'note_on' and m.velocity > 0 and m.channel == 9:\n"
                                     "        print('%.4f %d' % (t, m.note))",
                                     mid.getFullPathName() },
                                   &out);
    EXPECT_EQ (status, 0) << out;
    return out;
}

const char* drumName (int note)
{
    switch (note)
    {
        case 36: return "kick";
        case 38: return "snare";
        case 42: return "closed hat";
        case 46: return "open hat";
        case 49: return "crash";
        default: return "other";
    }
}
} // namespace

TEST (DrumHits, EachDrumOfASampledKitIsWrittenAtItsAttackAndNamed)
{
    for (const char* clip : { "rock-s3", "fast-s3", "reverb-s3", "openhat-s3" })
    {
        SCOPED_TRACE (clip);
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        ASSERT_TRUE (readClip (drumFixture (juce::String (clip) + ".flac"), audio, rate));
        const auto truth = hitsIn (drumFixture (juce::String (clip) + ".csv").loadFileAsString());
        ASSERT_GE (truth.size(), 10u);

        ZarvelAudioProcessor p;
        p.sampleRate = rate;
        installSource (p, 0, audio);
        const auto mid = p.writeStemMidiTemp (0);
        ASSERT_TRUE (mid.existsAsFile());
        const auto written = hitsIn (drumNotesReadBack (mid));
        mid.deleteFile();

        auto underACrash = [&] (const Hit& hit)
        {
            return std::any_of (truth.begin(), truth.end(), [&] (const Hit& h)
                                { return h.note == 49 && hit.time > h.time && hit.time - h.time < kCrashRingSeconds; });
        };
        std::vector<bool> claimed (written.size(), false);
        int closedHats = 0, closedHatsFound = 0;
        for (const auto& hit : truth)
        {
            int best = -1;
            for (size_t i = 0; i < written.size(); ++i)
                if (! claimed[i] && written[i].note == hit.note && std::abs (written[i].time - hit.time) <= kAttackTolerance
                    && (best < 0 || std::abs (written[i].time - hit.time) < std::abs (written[(size_t) best].time - hit.time)))
                    best = (int) i;
            if (best >= 0)
                claimed[(size_t) best] = true;
            if (hit.note == 42)
            {
                closedHats += underACrash (hit) ? 0 : 1;
                closedHatsFound += best >= 0 && ! underACrash (hit) ? 1 : 0;
            }
            else
            {
                EXPECT_GE (best, 0) << "the " << drumName (hit.note) << " at " << hit.time << " s";
            }
        }
        EXPECT_GE (closedHatsFound, kClosedHatShare * closedHats) << closedHatsFound << " of " << closedHats << " closed hats";
        for (size_t i = 0; i < written.size(); ++i)
            EXPECT_TRUE (claimed[i]) << "a " << drumName (written[i].note) << " written at " << written[i].time << " s that was not struck";
    }
}

TEST (DrumHits, NoiseAloneGivesNoDrums)
{
    using namespace transcriptioncases;
    for (const auto colour : { Noise::white, Noise::pink, Noise::brown })
        for (double level = -20.0; level >= -80.0; level -= 10.0)
        {
            juce::MidiMessageSequence seq;
            zvl::AudioToMidi::transcribeDrums (noiseOf (colour, level, 5.0, 11), kRate, seq);
            EXPECT_EQ (seq.getNumEvents(), 0) << "noise " << (int) colour << " at " << level << " dBFS RMS";
        }
}
