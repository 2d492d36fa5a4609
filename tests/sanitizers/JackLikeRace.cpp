// A deliberate data race of our own, reached the way our processBlock is reached while JACK
// plays: from a function named like the framework's JACK device's process callback. Run with the
// ThreadSanitizer suppressions, it must still be reported; scripts/sanitize.sh checks that it is,
// so that the suppressions never silence a race of ours again. Built only under ThreadSanitizer.
#include <thread>

namespace
{
/** Stands in for our processor: its counter is written by the device's thread and by the main
    thread without any synchronisation, which is the race. */
struct RacyProcessor
{
    long blocksSeen = 0;

    __attribute__ ((noinline)) void processBlock (int numSamples) { blocksSeen += numSamples; }
};
} // namespace

namespace juce
{
/** Named like the framework's device, so that a suppression naming its frames anywhere in a stack
    would match this report too. */
class JackAudioIODevice
{
public:
    explicit JackAudioIODevice (RacyProcessor& p) : processor (p) {}

    __attribute__ ((noinline)) void process (int numSamples) { processor.processBlock (numSamples); }

private:
    RacyProcessor& processor;
};
} // namespace juce

int main()
{
    RacyProcessor processor;
    juce::JackAudioIODevice device (processor);
    std::thread jackThread ([&device] { device.process (512); });
    processor.blocksSeen = -1;
    jackThread.join();
    return 0;
}
