// The transcription benchmark's stems, held to what the benchmark reports of them: notes written
// where nothing sounds, notes a whole octave away from the one that sounds, and the F measure.
#include "TranscriptionCases.h"

#include <gtest/gtest.h>

using namespace transcriptioncases;

TEST (TranscriptionScore, TheBenchmarksStemsKeepTheirScoreWithAtMostOneNoteInGapsAndNoNewOctaveErrors)
{
    // The F measure each kind reaches today, a little under it: a change that loses notes or
    // writes stray ones shows here before it shows in the benchmark's report.
    const struct { const char* name; Kind kind; int maxInGaps, maxOctaveOff; double minF; } cases[] = {
        { "bass", Kind::bass, 1, 0, 0.99 },
        { "keys", Kind::keys, 1, 0, 0.99 },
        { "lead", Kind::lead, 1, 1, 0.99 },
        { "voice", Kind::voice, 1, 0, 0.99 },
        { "legato bass", Kind::legatoBass, 1, 0, 0.985 },
        { "gapped line", Kind::gappedLine, 1, 0, 0.99 },
        { "guitar", Kind::guitar, 1, 2, 0.99 },
    };
    for (const auto& c : cases)
    {
        const auto s = scoreOf (c.kind);
        EXPECT_EQ (s.reference, 6 * kNotesPerStem) << c.name;
        EXPECT_LE (s.inGaps, c.maxInGaps) << c.name << ": notes where no true note sounds";
        EXPECT_LE (s.octaveOff, c.maxOctaveOff) << c.name << ": notes whole octaves off";
        EXPECT_GE (fMeasure (s), c.minF) << c.name;
    }
}
