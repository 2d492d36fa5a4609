// A saved state is checked against what a real one holds before the framework's reader sees it:
// a table of crafted states (a list of 9,500,000 empty values in 9.5 MB, deep nesting, many values,
// binary values and texts past the largest an instrument's state is kept at, trees of other
// programs) beside the states VESK itself writes, the largest of them included.
#include "AppTestSupport.h"
#include <CraftedStates.h>

#include <app/StateStream.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

using namespace vesk::crafted;

namespace
{
using Check = zvl::StateStreamCheck;

// Wraps depth "Deep" trees one inside the next: each pass makes a new outer tree around the
// previous one, so depth 1 gives a single tree. The chain sits beside an ordinary gain and
// blueprint, so only its depth can make the state past bounds.
Bytes treesNested (int depth)
{
    juce::ValueTree inner ("Deep");
    for (int i = 1; i < depth; ++i)
    {
        juce::ValueTree outer ("Deep");
        outer.appendChild (inner, nullptr);
        inner = outer;
    }
    juce::ValueTree state (zvl::savedStateType);
    state.setProperty ("masterGain", 0.5, nullptr);
    state.appendChild (zvl::BuildSpec().toValueTree(), nullptr);
    state.appendChild (inner, nullptr);
    return streamOf (state);
}

// The blueprint sits under a "Song" child instead of directly under the root, so the check reports
// no blueprint.
Bytes blueprintOneLevelDown()
{
    juce::ValueTree state (zvl::savedStateType);
    state.setProperty ("masterGain", 0.5, nullptr);
    juce::ValueTree wrapper ("Song");
    wrapper.appendChild (zvl::BuildSpec().toValueTree(), nullptr);
    state.appendChild (wrapper, nullptr);
    return streamOf (state);
}

Bytes writtenByVesk()
{
    ZarvelAudioProcessor source;
    // 97 differs from the default 145 and from the test's 123, so the restored bpm shows which
    // blueprint loaded.
    source.spec.bpm = 97;
    source.masterGain = 0.5f;
    Bytes state;
    source.getStateInformation (state);
    return state;
}
} // namespace

TEST (StateBounds, ACraftedStateIsRefusedBeforeTheFrameworkReadsItAndARealOneStillLoads)
{
    const auto real = writtenByVesk();
    const auto largest = stateAtTheRealMaximum();
    // The largest real state must itself fit the size limit, or a genuine state would be refused.
    ASSERT_LE ((juce::int64) largest.getSize(), zvl::maxSavedStateBytes) << "a state a state file may hold";

    struct Case
    {
        const char* name;
        Bytes bytes;
        Check check;
    };
    const Case cases[] {
        { "a state VESK wrote", real, Check::state },
        { "a state at the real maximum", largest, Check::state },
        { "a list of 9,500,000 empty values", hugeEmptyList(), Check::pastBounds },
        { "a list of a thousand numbers", stateWith ({ { "list", numberList (1000) } }), Check::state },
        { "a list of more values than a state holds", stateWith ({ { "list", numberList (zvl::stateBounds::maxValues) } }), Check::pastBounds },
        { "values spread over lists", stateWith ({ { "a", emptyList (1500) }, { "b", emptyList (1500) } }), Check::pastBounds },
        { "lists nested 100,000 deep", stateWith ({ { "list", nestedLists (100000) } }), Check::pastBounds },
        { "lists nested a few deep", stateWith ({ { "list", nestedLists (4) } }), Check::state },
        { "trees nested 200 deep", treesNested (200), Check::pastBounds },
        { "a binary value at the cap", stateWith ({ { "blob", binaryValue (zvl::stateBounds::maxBinaryBytes) } }), Check::state },
        { "a binary value past the cap", stateWith ({ { "blob", binaryValue (zvl::stateBounds::maxBinaryBytes + 1) } }), Check::pastBounds },
        { "a text past the longest kept", stateWith ({ { "text", textValue (zvl::stateBounds::maxTextBytes) } }), Check::pastBounds },
        { "another program's tree", foreignTree(), Check::foreign },
        { "a state without its blueprint", stateWith ({}, zvl::savedStateType, false), Check::noBlueprint },
        { "the blueprint a level too deep", blueprintOneLevelDown(), Check::noBlueprint },
        { "a state cut short", Bytes (real.getData(), real.getSize() - 1), Check::malformed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (c.check, zvl::checkStateStream (c.bytes.getData(), c.bytes.getSize()));
        const auto checkMs = juce::Time::getMillisecondCounterHiRes() - started;

        // Foreign and blueprint-less trees are still well-formed streams. Only bytes past the
        // bounds or malformed are rejected by the stream check.
        const bool readable = c.check != Check::pastBounds && c.check != Check::malformed;
        EXPECT_EQ (readable, zvl::isWellFormedValueTreeStream (c.bytes.getData(), c.bytes.getSize()));

        // The processor builds only what passed: a state past the bounds changes nothing.
        ZarvelAudioProcessor p;
        p.spec.bpm = 123;
        p.masterGain = 0.6f;
        const auto restoring = juce::Time::getMillisecondCounterHiRes();
        p.setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
        const auto restoreMs = juce::Time::getMillisecondCounterHiRes() - restoring;
        // Every readable case here stores a gain of 0.5, so a readable state sets it and a refused
        // one leaves 0.6.
        EXPECT_FLOAT_EQ (p.masterGain, readable ? 0.5f : 0.6f);
        if (c.check == Check::state)
        {
            // Apart from the state written with bpm 97, every accepted state holds a default
            // blueprint, whose bpm is 145.
            EXPECT_EQ (p.spec.bpm, c.bytes == real ? 97 : 145);
        }
        else if (! readable)
        {
            EXPECT_EQ (p.spec.bpm, 123);
        }
        // The timings are only printed, not asserted, to show how long the check and the restore
        // take.
        std::printf ("%-44s %8.2f MB: checked in %7.2f ms, restored in %8.2f ms\n", c.name, c.bytes.getSize() / 1048576.0,
                     checkMs, restoreMs);
    }
}

TEST (StateBounds, TheStateFileFuzzSeedsAreCheckedAsWhatTheyHold)
{
    const auto seeds = juce::File (VESK_SOURCE_DIR).getChildFile ("fuzz/corpus/state_file");
    const std::map<juce::String, Check> expected {
        { "good.state", Check::state },
        { "cut-short.state", Check::malformed },
        { "bytes-after.state", Check::malformed },
        { "child-count-beyond-its-bytes.state", Check::malformed },
        { "nested-deep.state", Check::pastBounds },
        { "many-names.state", Check::pastBounds },
        { "list-of-empty-values.state", Check::pastBounds },
        { "lists-nested-deep.state", Check::pastBounds },
        { "binary-past-the-cap.state", Check::pastBounds },
        { "text-past-the-cap.state", Check::pastBounds },
        { "foreign-tree.state", Check::foreign },
        { "no-blueprint.state", Check::noBlueprint },
    };
    // Each seed file must load and be classed exactly as the table says.
    for (const auto& [name, check] : expected)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (seeds.getChildFile (name).loadFileAsData (bytes)) << name;
        EXPECT_EQ (zvl::checkStateStream (bytes.getData(), bytes.getSize()), check) << name;
    }
    // The count ties the folder to the table, so a new seed cannot go unchecked.
    EXPECT_EQ (seeds.getNumberOfChildFiles (juce::File::findFiles), (int) expected.size()) << "every seed is in the table";
}
