#pragma once

#include "StandIn.h"

#include "../engine/SignalFixtures.h"

#include <app/PluginProcessor.h>
#include <cloud/BackendClient.h>
#include <cloud/ServiceRequest.h>
#include <cloud/VeskSession.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

namespace vesk::test
{
/** One (generation phase, status text) pair as the user sees it. */
struct Step
{
    int phase = 0;
    juce::String text;

    bool operator== (const Step& other) const { return phase == other.phase && text == other.text; }
};

using Steps = std::vector<Step>;

inline std::ostream& operator<< (std::ostream& out, const Step& step)
{
    return out << "(" << step.phase << ", \"" << step.text.toStdString() << "\")";
}

/** A signed-in processor against a fresh stand-in service, with the client's polls paced so a
    whole generation takes about a second while its deadlines stay the product's own. Every
    service request takes 100 ms, long enough for the step sampler to see each status the worker
    shows before it. */
class CloudJob : public ::testing::Test
{
protected:
    StandIn service;
    std::unique_ptr<ZarvelAudioProcessor> processor;
    const juce::String token { "tok-test" };
    const juce::String email { "maker@vesk.example" };

    void SetUp() override;
    void TearDown() override;

    /** Shrinks the poll deadline and the request time-outs to a few seconds, for a test of those
        deadlines only: its stand-in must hold the answer back for good (a job that stays pending,
        a request that hangs), so that the deadline, never a slow answer, ends the wait. */
    void shortenDeadlines();

    /** Calls `start`, then samples the phase and status text until the job has ended; gives
        every change the worker made. */
    Steps record (const std::function<void()>& start);
    /** COMPOSE, recorded. */
    Steps runCompose();

    bool waitFor (const std::function<bool()>& done, int timeoutMs = 10000);
    /** Waits until no note poller runs. */
    void waitForPoller();

    std::array<juce::AudioBuffer<float>, zvl::numStems> stemCopies();
    int fullMixLength();
};
} // namespace vesk::test
