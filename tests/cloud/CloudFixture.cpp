#include "CloudFixture.h"

#include "TestSupport.h"

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

namespace vesk::test
{
namespace
{
    const std::set<juce::String> starterSteps { "Preparing your blueprint...", "Preparing your remix...",
                                                "Regenerating Drums...", "Regenerating Bass...",
                                                "Regenerating Piano...", "Regenerating Guitar...",
                                                "Regenerating Melodic...", "Regenerating Vocals..." };

    constexpr int sampleIntervalMs = 1;
    constexpr int jobTimeoutMs = 20000;

    /** Paces the polls so that a whole generation takes about a second. Every wall-clock deadline
        stays the product's own: a healthy job on a loaded machine must not be given up on. */
    zvl::ServiceTiming fastPacing()
    {
        zvl::ServiceTiming timing;
        timing.jobPollIntervalMs = 20;
        timing.notePollIntervalMs = 40;
        return timing;
    }

    // Deadlines for the tests of those deadlines alone, where the stand-in never answers in time.
    constexpr int shortJobPollDeadlineMs = 2500;
    constexpr int shortJsonTimeoutMs = 2000;
    constexpr int shortSubmitTimeoutMs = 2000;
    constexpr int shortDownloadTimeoutMs = 3000;
} // namespace

void CloudJob::SetUp()
{
    ASSERT_TRUE (service.isRunning());
    zvl::setServiceTimingForTesting (fastPacing());
    service.configure (object ({ { "apiDelayMs", 100 }, { "audioDelayMs", 100 } }));
    service.addToken (token, email);

    zvl::VeskSession::save (token, email);
    processor = std::make_unique<ZarvelAudioProcessor>();
    {
        const juce::ScopedLock sl (processor->accountLock);
        processor->account = zvl::VeskSession::load();
    }
    processor->authState = 3;
}

void CloudJob::shortenDeadlines()
{
    auto timing = zvl::serviceTiming();
    timing.jobPollDeadlineMs = shortJobPollDeadlineMs;
    timing.jsonTimeoutMs = shortJsonTimeoutMs;
    timing.submitTimeoutMs = shortSubmitTimeoutMs;
    timing.downloadTimeoutMs = shortDownloadTimeoutMs;
    zvl::setServiceTimingForTesting (timing);
}

void CloudJob::TearDown()
{
    processor.reset();
    zvl::setServiceTimingForTesting ({});
}

Steps CloudJob::record (const std::function<void()>& start)
{
    start();

    Steps steps;
    // Writers store the phase, then the text. A step is taken when its text first shows, with the
    // phase read after it; reading the pair the other way round could catch a new phase beside
    // the old text.
    const auto sample = [&]
    {
        const auto text = processor->getStatusText();
        const Step now { processor->generationPhase.load(), text };
        if (steps.empty() || steps.back().text != text)
            steps.push_back (now);
    };

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + vesk::test::waitCapMs (jobTimeoutMs);
    while (processor->backend->isJobRunning() && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        sample();
        juce::Thread::sleep (sampleIntervalMs);
    }
    sample();
    EXPECT_FALSE (processor->backend->isJobRunning()) << "the job did not end";

    // The starter's own step is set on this thread just before the worker starts, so the worker
    // may already have replaced it; only the worker's steps are compared.
    if (! steps.empty() && starterSteps.count (steps.front().text) > 0)
        steps.erase (steps.begin());
    return steps;
}

Steps CloudJob::runCompose()
{
    return record ([this] { processor->startCompose(); });
}

bool CloudJob::waitFor (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + vesk::test::waitCapMs (timeoutMs);
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

void CloudJob::waitForPoller()
{
    EXPECT_TRUE (waitFor ([this]
    {
        const juce::ScopedLock sl (processor->backend->notePollLock);
        return processor->backend->notePoll == nullptr || ! processor->backend->notePoll->isThreadRunning();
    }));
}

std::array<juce::AudioBuffer<float>, zvl::numStems> CloudJob::stemCopies()
{
    std::array<juce::AudioBuffer<float>, zvl::numStems> copies;
    const juce::SpinLock::ScopedLockType sl (processor->audioLock);
    for (size_t s = 0; s < copies.size(); ++s)
        copies[s].makeCopyOf (processor->stems[s].audio);
    return copies;
}

int CloudJob::fullMixLength()
{
    const juce::SpinLock::ScopedLockType sl (processor->audioLock);
    return processor->fullMix.getNumSamples();
}

} // namespace vesk::test
