// The transcription benchmark's stems, held to what the benchmark reports of them: notes written
// where nothing sounds, and notes a whole octave away from the one that sounds.
#include "TranscriptionCases.h"

#include <gtest/gtest.h>

using namespace transcriptioncases;

TEST (TranscriptionScore, TheBenchmarksStemsGiveAtMostOneNoteInGapsAndNoMoreOctaveErrorsThanToday)
{
    const struct { const char* name; Kind kind; int maxInGaps, maxOctaveOff; } cases[] = {
        { "bass", Kind::bass, 1, 0 },
        { "keys", Kind::keys, 1, 2 },
        { "lead", Kind::lead, 1, 2 },
        { "voice", Kind::voice, 1, 0 },
        { "legato bass", Kind::legatoBass, 1, 0 },
        { "gapped line", Kind::gappedLine, 1, 0 },
        { "guitar", Kind::guitar, 1, 2 },
    };
    for (const auto& c : cases)
    {
        const auto s = scoreOf (c.kind);
        EXPECT_EQ (s.reference, 6 * kNotesPerStem) << c.name;
        EXPECT_LE (s.inGaps, c.maxInGaps) << c.name << ": notes where no true note sounds";
        EXPECT_LE (s.octaveOff, c.maxOctaveOff) << c.name << ": notes whole octaves off";
        // Most notes found as they were played, so that the counts above are of a transcription
        // that works, not of one that writes nothing.
        EXPECT_GE (s.matched, s.reference * 3 / 4) << c.name << ": F " << fMeasure (s);
    }
}
