#include <benchmark/benchmark.h>

#include "TranscriptionCases.h"

#include <algorithm>
#include <vector>

// How well the pitched transcription finds known notes. Each benchmark synthesises monophonic
// stems of one kind (bass, keys, lead, voice, a legato bass that strikes some notes again at the
// same pitch, a line with silent gaps between its notes, and a plucked guitar whose second and
// third harmonics are stronger than its fundamental) at several tempos, with note lengths from an eighth to a half beat in the kind's
// register, transcribes them and reports:
//   f_measure        a note counts as found when its pitch is exact and its onset within 50 ms
//   median_onset_ms  the median distance between found notes' onsets and the true ones
//   mean_onset_ms    the mean signed distance (negative: early)
//   recall           the share of true notes found
//   shortest_ms      the shortest transcribed note
//   in_gaps          transcribed notes whose middle lies where no true note sounds
//   octave_off       transcribed notes whole octaves away from the true note sounding at their middle
namespace
{
using namespace transcriptioncases;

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
    state.counters["in_gaps"] = s.inGaps;
    state.counters["octave_off"] = s.octaveOff;
}
} // namespace

BENCHMARK_CAPTURE (TranscriptionScore, bass, Kind::bass)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionScore, keys, Kind::keys)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionScore, lead, Kind::lead)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionScore, voice, Kind::voice)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionScore, legato_bass, Kind::legatoBass)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionScore, gapped_line, Kind::gappedLine)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (TranscriptionScore, guitar, Kind::guitar)->Unit (benchmark::kMillisecond)->Iterations (1);
