// Short-lived workers: every one runs, and the owner's wait covers all that each one owns.
#include <cloud/WorkerGroup.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

TEST (WorkerGroup, WorkersThatEndAtOnceAllRunAndAreWaitedFor)
{
    // Workers with nothing to do end while their starter is still returning: the starter must
    // not touch anything the ended worker owned (the sanitizer runs watch for it).
    constexpr int workers = 200;
    std::atomic<int> ran { 0 };
    {
        zvl::WorkerGroup group;
        for (int i = 0; i < workers; ++i)
            ASSERT_TRUE (group.launch ([&ran] { ++ran; }));
        EXPECT_TRUE (group.stopAll (-1));
        EXPECT_EQ (group.running(), 0);
        EXPECT_FALSE (group.launch ([&ran] { ++ran; })) << "a stopped group starts nothing";
    }
    EXPECT_EQ (ran.load(), workers);
}

TEST (WorkerGroup, WhatTheWorkCapturedIsGoneWhenTheWaitEnds)
{
    // The owner destroys what the work points into once the wait ends, so the work's captures
    // must be gone by then, not destroyed later on the worker's way out.
    std::vector<std::weak_ptr<int>> captured;
    {
        zvl::WorkerGroup group;
        for (int i = 0; i < 50; ++i)
        {
            auto held = std::make_shared<int> (i);
            captured.push_back (held);
            ASSERT_TRUE (group.launch ([held = std::move (held)] { (void) *held; }));
        }
        ASSERT_TRUE (group.stopAll (-1));
        for (const auto& c : captured)
            EXPECT_TRUE (c.expired());
    }
}
