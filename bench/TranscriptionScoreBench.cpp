#include <benchmark/benchmark.h>

#include "TranscriptionCases.h"

#include <algorithm>
#include <functional>
#include <vector>

// How well the pitched transcription finds known notes. Each benchmark synthesises stems of one
// kind and transcribes them. The monophonic lines: bass, keys, lead, voice, a legato bass that
// strikes some notes again at the same pitch, a line with silent gaps between its notes, and a
// plucked guitar whose second and third harmonics are stronger than its fundamental, at several
// tempos, with note lengths from an eighth to a half beat in the kind's register. Around them:
// noise alone (white, pink, brown) at -50, -60, -70 and -80 dBFS RMS; a melody with rests over
// that noise; loud chords with quiet plucks in their decay; a legato organ whose notes ring 80 ms
// (or, in a room, 250 ms) into the next; and quiet lines (a passage 24, 30 or 36 dB under the rest, a whole stem at -36
// to -54 dBFS peak, a bass at -40 dBFS peak). Each reports:
//   f_measure        a note counts as found when its pitch is exact and its onset within 50 ms
//   median_onset_ms  the median distance between found notes' onsets and the true ones
//   mean_onset_ms    the mean signed distance (negative: early)
//   recall           the share of true notes found
//   shortest_ms      the shortest transcribed note
//   in_gaps          transcribed notes whose middle lies where no true note sounds
//   octave_off       transcribed notes whole octaves away from the true note sounding at their middle
//   foreign          transcribed notes of a pitch nothing in the stem sounds while they last
//   below_chord      transcribed notes under the lowest note of a chord that sounds
namespace
{
using namespace transcriptioncases;

void report (benchmark::State& state, const Score& s, int foreign, int below)
{
    const double recall = s.reference > 0 ? (double) s.matched / s.reference : 0.0;
    std::vector<double> absolute;
    double sum = 0.0;
    for (double e : s.errors)
    {
        absolute.push_back (std::abs (e));
        sum += e;
    }
    std::sort (absolute.begin(), absolute.end());
    state.counters["f_measure"] = fMeasure (s);
    state.counters["median_onset_ms"] = absolute.empty() ? 0.0 : 1000.0 * absolute[absolute.size() / 2];
    state.counters["mean_onset_ms"] = s.errors.empty() ? 0.0 : 1000.0 * sum / (double) s.errors.size();
    state.counters["recall"] = recall;
    state.counters["shortest_ms"] = s.estimated > 0 ? 1000.0 * s.shortest : 0.0;
    state.counters["notes"] = s.reference;
    state.counters["written"] = s.estimated;
    state.counters["in_gaps"] = s.inGaps;
    state.counters["octave_off"] = s.octaveOff;
    state.counters["foreign"] = foreign;
    state.counters["below_chord"] = below;
}

void TranscriptionScore (benchmark::State& state, Kind kind)
{
    std::vector<juce::AudioBuffer<float>> stems;
    std::vector<std::vector<Note>> truths;
    benchStems (kind, stems, truths);

    Score s;
    for (auto _ : state)
    {
        s = {};
        for (size_t i = 0; i < stems.size(); ++i)
            score (truths[i], transcribed (stems[i]), s);
    }
    report (state, s, 0, 0);
}

/** The stems `make` returns, made before the clock starts, transcribed and judged. */
void TranscriptionAround (benchmark::State& state, const std::function<std::vector<Material>()>& make)
{
    const auto stems = make();
    Verdict all;
    for (auto _ : state)
    {
        all = {};
        for (const auto& stem : stems)
            judge (stem, transcribed (stem.audio), all);
    }
    report (state, all.score, all.foreign, all.below);
}

constexpr std::array<double, 4> kNoiseLevels { -50.0, -60.0, -70.0, -80.0 };

std::vector<Material> noiseAt (Noise colour, bool underMelody)
{
    std::vector<Material> stems;
    for (double level : kNoiseLevels)
        stems.push_back (underMelody ? melodyOverNoise (colour, level) : noiseAlone (colour, level));
    return stems;
}

std::vector<Material> chords()
{
    std::vector<Material> stems;
    for (int take = 0; take < kChordTakes; ++take)
        stems.push_back (chordThenPlucks (take));
    return stems;
}
} // namespace

BENCHMARK_CAPTURE (TranscriptionScore, bass, Kind::bass)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionScore, keys, Kind::keys)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionScore, lead, Kind::lead)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionScore, voice, Kind::voice)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionScore, legato_bass, Kind::legatoBass)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionScore, gapped_line, Kind::gappedLine)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionScore, guitar, Kind::guitar)->Unit (benchmark::kMillisecond)->Iterations (1);

BENCHMARK_CAPTURE (TranscriptionAround, white_noise, [] { return noiseAt (Noise::white, false); })->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionAround, pink_noise, [] { return noiseAt (Noise::pink, false); })->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionAround, brown_noise, [] { return noiseAt (Noise::brown, false); })->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionAround, melody_over_white, [] { return noiseAt (Noise::white, true); })->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionAround, melody_over_pink, [] { return noiseAt (Noise::pink, true); })->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionAround, melody_over_brown, [] { return noiseAt (Noise::brown, true); })->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionAround, chord_then_plucks, chords)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionAround, organ_80ms_overlaps, [] { return organLines (kOrganRelease); })->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionAround, organ_250ms_overlaps, [] { return organLines (kOrganInARoom); })->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionAround, passages_24_30_36_dB_under, []
                   { return std::vector<Material> { quietLine (Quiet::passageUnder, 24.0), quietLine (Quiet::passageUnder, 30.0), quietLine (Quiet::passageUnder, 36.0) }; })
    ->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionAround, stems_at_36_to_54_dBFS, []
                   { return std::vector<Material> { quietLine (Quiet::wholeStemAt, -36.0), quietLine (Quiet::wholeStemAt, -42.0),
                                                    quietLine (Quiet::wholeStemAt, -48.0), quietLine (Quiet::wholeStemAt, -54.0) }; })
    ->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionAround, bass_at_40_dBFS, [] { return std::vector<Material> { quietLine (Quiet::bassAt, -40.0) }; })
    ->Unit (benchmark::kMillisecond)->Iterations (1);
