// What the checks on files and replies from outside cost: they run before every parse and
// decode, so they must stay a small fraction of the work they guard.
#include <engine/AudioFileShape.h>
#include <model/BoundedInput.h>

#include <benchmark/benchmark.h>

#include <string>

namespace
{
/** A known-plug-in list of real shape: `plugins` entries of fifteen attributes. */
std::string pluginList (int plugins)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KNOWNPLUGINS>\n";
    for (int i = 0; i < plugins; ++i)
        text += "  <PLUGIN name=\"Synth " + std::to_string (i) + "\" format=\"LV2\" category=\"Generator Plugin\""
                " manufacturer=\"Someone\" version=\"1.0\" file=\"http://example.org/plugins/" + std::to_string (i)
                + "\" uniqueId=\"4f8cdd27\" isInstrument=\"1\" fileTime=\"1a2711ff710\" infoUpdateTime=\"1a2714318ca\""
                  " numInputs=\"2\" numOutputs=\"2\" isShell=\"0\" hasARAExtension=\"0\" uid=\"4f8cdd27\"/>\n";
    return text + "</KNOWNPLUGINS>\n";
}

void BM_XmlShapeOfAKnownPluginList (benchmark::State& state)
{
    const auto text = pluginList ((int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (zvl::xmlFitsShape (text.data(), text.size(), { 16, 64, 20000, 256 }));
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.size());
}
BENCHMARK (BM_XmlShapeOfAKnownPluginList)->Arg (36)->Arg (3000);

/** MPEG-1 layer III frames at 128 kbit/s: about 26 ms of audio each. */
void BM_InspectMp3 (benchmark::State& state)
{
    std::string bytes;
    for (int i = 0; i < state.range (0); ++i)
    {
        bytes += std::string ("\xff\xfb\x90\x40", 4);
        bytes += std::string (413, (char) (i & 0x7f));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (zvl::inspectAudioFile (bytes.data(), bytes.size()));
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bytes.size());
}
BENCHMARK (BM_InspectMp3)->Arg (10000);
} // namespace
