// What the watch of the message thread reports: the longest stretch of its CPU time between two
// returns to its event loop, named after the part of it that took longest.
#include <ui/LoopWatch.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
// One call made on LoopStretches by replay. `kind` picks the method, `cpuMs` is the CPU-time
// reading passed with it and `what` is the name. The defaults let a restart give only its kind.
struct Event
{
    enum Kind
    {
        returned,
        woke,
        began,
        ended,
        restart
    } kind;
    double cpuMs = 0.0;
    const char* what = "";
};

// One rule: its events, then the length and name expected for the longest stretch after them, and
// how many stretches were counted.
struct Case
{
    const char* rule;
    std::vector<Event> events;
    double longestMs;
    const char* doing;
    int stretches;
};

// Feeds the events in order to a fresh LoopStretches. woke passes only the name, returned only the
// time, and restart nothing.
zvl::LoopStretches replay (const std::vector<Event>& events)
{
    zvl::LoopStretches s;
    for (const auto& e : events)
    {
        switch (e.kind)
        {
            case Event::returned: s.returned (e.cpuMs); break;
            case Event::woke: s.woke (e.what); break;
            case Event::began: s.began (e.cpuMs, e.what); break;
            case Event::ended: s.ended (e.cpuMs, e.what); break;
            case Event::restart: s.restart(); break;
        }
    }
    return s;
}
} // namespace

TEST (LoopStretches, ReportTheLongestStretchNamedAfterItsLargestPart)
{
    using E = Event;
    // Worked through: returns at 0, 5, 25 and 26 give stretches of 5, 20 and 1 ms, so the result
    // is 20 "other" out of 3. In the second case the timer editor's part ending at 32 outweighs
    // the paint's 8 ms from 32 to 40. In the third, the paint's 57 ms from 3 to 60 wins although
    // the timer's mark came first. After a restart only 170..180 counts, 10 ms; with a single
    // return after it there is no stretch, so 0 ms, an empty name and a count of 0.
    const Case cases[] {
        { "unmarked stretches are other work", { { E::returned, 0 }, { E::returned, 5 }, { E::returned, 25 }, { E::returned, 26 } }, 20.0,
          "other", 3 },
        { "a part that ends at a mark is named by it",
          { { E::returned, 0 }, { E::began, 2, "timer editor" }, { E::ended, 32, "timer editor" }, { E::ended, 40, "paint zvl::OutputPage" },
            { E::returned, 41 } },
          41.0, "timer editor", 1 },
        { "the largest part names the stretch, however many marks come before it",
          { { E::returned, 0 }, { E::began, 1, "timer editor" }, { E::ended, 3, "timer editor" }, { E::ended, 60, "paint zvl::StemStrip" },
            { E::returned, 61 } },
          61.0, "paint zvl::StemStrip", 1 },
        { "work begun and not ended runs to the return",
          { { E::returned, 0 }, { E::began, 10, "timer editor" }, { E::returned, 50 } }, 50.0, "timer editor", 1 },
        { "the longest stretch keeps its own name",
          { { E::returned, 0 }, { E::ended, 30, "mouse drag zvl::DragChip" }, { E::returned, 31 }, { E::ended, 40, "paint zvl::OutputPage" },
            { E::returned, 50 } },
          31.0, "mouse drag zvl::DragChip", 2 },
        { "nothing counts before the first return",
          { { E::began, 0, "timer editor" }, { E::ended, 500, "timer editor" }, { E::returned, 500 }, { E::returned, 510 } }, 10.0, "other", 1 },
        { "a restart forgets what came before it and the stretch under way",
          { { E::returned, 0 }, { E::returned, 100 }, { E::restart }, { E::returned, 170 }, { E::returned, 180 } }, 10.0, "other", 1 },
        { "unmarked parts are named after what woke the loop",
          { { E::returned, 0 }, { E::woke, 0, "X events" }, { E::ended, 5, "mouse up zvl::StemStrip" }, { E::returned, 40 },
            { E::returned, 41 }, { E::woke, 41, "messages" }, { E::returned, 60 } },
          40.0, "X events", 3 },
        { "what woke the loop names that stretch only",
          { { E::returned, 0 }, { E::woke, 0, "messages" }, { E::returned, 10 }, { E::returned, 50 } }, 40.0, "other", 2 },
        { "no stretch since the restart reports none", { { E::returned, 0 }, { E::returned, 100 }, { E::restart }, { E::returned, 170 } }, 0.0,
          "", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rule);
        const auto s = replay (c.events);
        EXPECT_DOUBLE_EQ (s.longest().ms, c.longestMs);
        EXPECT_EQ (s.longest().doing, juce::String (c.doing));
        EXPECT_EQ (s.count(), c.stretches);
    }
}

TEST (LoopWatch, APaintIsNamedAfterTheFrontmostInnermostComponentHoldingItsWholeArea)
{
    // root is 1000 x 800 and holds page, which holds strip. hidden and cover are added after page,
    // so they sit in front of it, but only cover is shown.
    juce::Component root, page, strip, hidden, cover;
    root.setBounds (0, 0, 1000, 800);
    page.setBounds (0, 100, 1000, 700);
    strip.setBounds (20, 30, 600, 100); // in the page
    hidden.setBounds (0, 0, 1000, 800);
    cover.setBounds (800, 0, 200, 100);
    root.addAndMakeVisible (page);
    page.addAndMakeVisible (strip);
    root.addChildComponent (hidden); // in front, not shown
    root.addAndMakeVisible (cover);  // in front, shown

    struct Case
    {
        juce::Rectangle<int> area;
        const juce::Component* expected;
        const char* rule;
    };
    // Areas are in root's coordinates, where strip covers x 20..620 and y 130..230, so the first
    // area fits inside it. The third starts at x 10, y 120: outside the strip but inside the page.
    // The fourth spans y 50..150, across the page's top at 100. hidden holds every area but, being
    // unshown, is never chosen.
    for (const auto& c : { Case { { 30, 140, 100, 50 }, &strip, "inside a strip: the strip" },
                           Case { { 0, 100, 1000, 700 }, &page, "the page's whole area: the page" },
                           Case { { 10, 120, 700, 50 }, &page, "across the strip's edge: the page" },
                           Case { { 0, 50, 1000, 100 }, &root, "across the page's edge: the root" },
                           Case { { 850, 20, 50, 50 }, &cover, "under the shown cover: the cover" } })
    {
        SCOPED_TRACE (c.rule);
        EXPECT_EQ (&zvl::loopwatch::innermostHolding (root, c.area), c.expected);
    }
}
