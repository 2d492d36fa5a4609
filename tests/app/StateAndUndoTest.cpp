/*
 * Tests how the processor saves and restores its state and how its blueprint undo history behaves.
 * The helpers turn a processor or a hand-built ValueTree into bytes and feed bytes back through
 * setStateInformation, the same path a host takes. The restore tests pin down what a saved state
 * holds: one blueprint child and a masterGain property. They check that a restore changes only the
 * blueprint, the gain and the analysis that follows the blueprint, and that refused bytes change
 * nothing. The undo tests check that a commit records only real changes, that undo first commits
 * pending edits, and that the history is capped.
 */
#include "AppTestSupport.h"

#include <app/StateStream.h>
#include <model/CustomStores.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Goes through getStateInformation so the bytes are exactly what a host would store.
juce::MemoryBlock stateOf (ZarvelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (ZarvelAudioProcessor& p, const juce::MemoryBlock& block)
{
    // Hands the bytes back as a host does, with the size narrowed to the int that
    // setStateInformation takes.
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Writes any tree in the framework's binary form, so tests can build states the processor would
// never write itself.
juce::MemoryBlock streamOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    // false starts writing at the start of the fresh block rather than appending to it.
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    return block;
}
} // namespace

// The counts fail if the processor ever writes more than the blueprint child and the single
// masterGain property.
TEST (SavedState, HoldsTheBlueprintAndMasterGainOnly)
{
    ZarvelAudioProcessor p;
    p.masterGain = 0.5f;
    const auto block = stateOf (p);

    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    EXPECT_EQ (tree.getType().toString(), "ZarvelState");
    ASSERT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "ZarvelSpec");
    EXPECT_EQ (tree.getNumProperties(), 1);
    EXPECT_TRUE (tree.getProperty ("masterGain").isDouble());
    EXPECT_DOUBLE_EQ ((double) tree.getProperty ("masterGain"), 0.5);
}

TEST (SavedState, RoundTripRestoresBlueprintAndGainAndTouchesNothingElse)
{
    ZarvelAudioProcessor source;
    source.spec.bpm = 101;
    source.spec.root = 2;
    source.spec.lyrics = "words";
    source.masterGain = 0.75f;
    const auto block = stateOf (source);

    ZarvelAudioProcessor p;
    // Playing, the position, the generation phase and the pushed undo entry are runtime state, and
    // a restore must leave every one of them as it was.
    p.playing = true;
    p.playPosition = 42;
    p.generationPhase = 4;
    p.undoStack.push_back (p.spec.toValueTree());
    restore (p, block);

    EXPECT_EQ (p.spec.bpm, 101);
    EXPECT_EQ (p.spec.root, 2);
    EXPECT_EQ (p.spec.lyrics, "words");
    EXPECT_FLOAT_EQ (p.masterGain, 0.75f);
    {
        // The analysis is read under its own lock, and its bpm must match the restored 101, not
        // the processor's default.
        const juce::ScopedLock sl (p.analysisLock);
        EXPECT_EQ (p.analysis.bpm, 101);
    }
    EXPECT_TRUE (p.playing);
    EXPECT_EQ (p.playPosition, 42);
    EXPECT_EQ (p.generationPhase, 4);
    EXPECT_EQ (p.undoStack.size(), 1u);
}

// Each row stores one masterGain value and gives the gain it must restore to. No row expects the
// starting 0.3, so every row proves the restore wrote a value. Values from 0 up to 1.5 are kept.
// Missing, NaN, infinite, negative, too large and non-numeric values fall back to 1.0. Text
// holding a number is parsed, padding included, but "1e400" overflows a double and falls back.
// true and false become 1 and 0.
TEST (SavedState, MasterGainIsTrustedOnlyWithinTheSlidersRange)
{
    const struct
    {
        juce::var stored;
        float restored;
    } cases[] = {
        { 0.5, 0.5f },
        { 1.5, 1.5f },
        { 0.0, 0.0f },
        { juce::var(), 1.0f }, // missing
        { std::numeric_limits<double>::quiet_NaN(), 1.0f },
        { std::numeric_limits<double>::infinity(), 1.0f },
        { -0.25, 1.0f },
        { 40.0, 1.0f },
        { "loud", 1.0f },
        { "0.5", 0.5f },  // a number stored as text is still that number
        { " 1.25 ", 1.25f },
        { "1e400", 1.0f },
        { true, 1.0f },
        { false, 0.0f },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree state ("ZarvelState");
        // For the void row the property is left out, so that row tests a missing key rather than a
        // stored void.
        if (! c.stored.isVoid())
            state.setProperty ("masterGain", c.stored, nullptr);

        ZarvelAudioProcessor p;
        p.masterGain = 0.3f;
        restore (p, streamOf (state));
        EXPECT_FLOAT_EQ (p.masterGain, c.restored) << c.stored.toString();
    }
}

// Gathers bytes the processor must refuse and checks that none of them touches the blueprint or
// the gain. The set holds an empty block, a good state cut in half, headers whose counts claim far
// more properties or children than follow, random noise, and good states with one bit flipped.
TEST (SavedState, GarbageBytesChangeNothing)
{
    ZarvelAudioProcessor source;
    source.spec.bpm = 99;
    const auto good = stateOf (source);

    std::vector<juce::MemoryBlock> garbage;
    garbage.emplace_back();                                          // empty
    garbage.emplace_back (good.getData(), good.getSize() / 2);       // truncated
    {
        juce::MemoryBlock hugeCounts;
        juce::MemoryOutputStream out (hugeCounts, false);
        out.writeString ("ZarvelState");
        // A reader that trusted this count would try to read about two billion properties from a
        // few bytes.
        out.writeCompressedInt (0x7ffffff0); // properties the bytes do not hold
        garbage.push_back (hugeCounts);
    }
    {
        juce::MemoryBlock hugeChildren;
        juce::MemoryOutputStream out (hugeChildren, false);
        out.writeString ("ZarvelState");
        out.writeCompressedInt (0);
        out.writeCompressedInt (0x7ffffff0); // children
        garbage.push_back (hugeChildren);
    }
    // The fixed seed makes the noise and the flips the same on every run; nextInt ({ 1, 300 })
    // gives sizes from 1 to 299 bytes.
    juce::Random random (17);
    for (int i = 0; i < 200; ++i)
    {
        juce::MemoryBlock noise ((size_t) random.nextInt ({ 1, 300 }));
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        garbage.push_back (noise);
    }
    for (int i = 0; i < 200; ++i)
    {
        auto flipped = good;
        // Flips one random bit of one random byte.
        flipped[(size_t) random.nextInt ((int) flipped.getSize())] ^= (char) (1 << random.nextInt (8));
        // A flip can leave a stream that is still well formed and would rightly restore, so only
        // flips the check rejects are kept.
        if (! zvl::isWellFormedValueTreeStream (flipped.getData(), flipped.getSize()))
            garbage.push_back (flipped);
    }

    ZarvelAudioProcessor p;
    for (const auto& bytes : garbage)
    {
        // Set before each attempt, so a value that leaks through from an earlier garbage block
        // cannot hide a change.
        p.spec.bpm = 123;
        p.masterGain = 0.6f;
        restore (p, bytes);
        EXPECT_EQ (p.spec.bpm, 123);
        EXPECT_FLOAT_EQ (p.masterGain, 0.6f);
    }

    // A null pointer with a nonzero size must be refused as well.
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (p.spec.bpm, 123);
}

// The check must accept any stream the framework writes, including arrays, binary blocks, 64-bit
// integers and nested children, not only the processor's own states.
TEST (SavedState, WellFormedStreamsPassTheCheck)
{
    ZarvelAudioProcessor source;
    const auto good = stateOf (source);
    EXPECT_TRUE (zvl::isWellFormedValueTreeStream (good.getData(), good.getSize()));

    juce::ValueTree nested ("A");
    juce::Array<juce::var> list { 1, "two", 3.0, true };
    nested.setProperty ("list", list, nullptr);
    nested.setProperty ("blob", juce::MemoryBlock ("xyz", 3), nullptr);
    nested.setProperty ("big", (juce::int64) 1 << 40, nullptr);
    nested.appendChild (juce::ValueTree ("B").setProperty ("s", "text", nullptr), nullptr);
    const auto block = streamOf (nested);
    EXPECT_TRUE (zvl::isWellFormedValueTreeStream (block.getData(), block.getSize()));
}

// The root's type is not checked. A tree of another type that holds a blueprint and a gain
// restores both. Without them, the bpm stays 123, while the gain goes to the neutral 1.0 rather
// than staying at 0.6.
TEST (SavedState, RootTypeIsNotCompared)
{
    ZarvelAudioProcessor source;
    source.spec.bpm = 111;
    auto blueprint = source.spec.toValueTree();

    // Each row: the root's type, whether it holds the blueprint and a master level of 0.5.
    const struct
    {
        const char* type;
        bool withBlueprint;
        bool withGain;
        int bpm;
        float gain;
    } cases[] = {
        { "ZarvelState", true, true, 111, 0.5f },
        { "SomethingElse", true, true, 111, 0.5f },
        { "SomethingElse", false, false, 123, 1.0f }, // a foreign tree: blueprint kept, level neutral
    };

    for (const auto& c : cases)
    {
        juce::ValueTree state (c.type);
        if (c.withGain)
            state.setProperty ("masterGain", 0.5, nullptr);
        if (c.withBlueprint)
            state.appendChild (blueprint.createCopy(), nullptr);

        ZarvelAudioProcessor p;
        p.spec.bpm = 123;
        p.masterGain = 0.6f;
        restore (p, streamOf (state));
        EXPECT_EQ (p.spec.bpm, c.bpm) << c.type;
        EXPECT_FLOAT_EQ (p.masterGain, c.gain) << c.type;
        // Even when the blueprint is kept, the analysis bpm must match it.
        const juce::ScopedLock sl (p.analysisLock);
        EXPECT_EQ (p.analysis.bpm, c.bpm) << "the analysis follows the restored blueprint";
    }
}

// A state without a blueprint child keeps the current blueprint but still applies its gain.
TEST (SavedState, StateWithoutBlueprintKeepsTheCurrentOne)
{
    ZarvelAudioProcessor p;
    p.spec.bpm = 88;
    juce::ValueTree state ("ZarvelState");
    state.setProperty ("masterGain", 0.5, nullptr);
    restore (p, streamOf (state));
    EXPECT_EQ (p.spec.bpm, 88);
    EXPECT_FLOAT_EQ (p.masterGain, 0.5f);
}

TEST (Undo, CommitsOnlyChangesAndUndoStepsBack)
{
    ZarvelAudioProcessor p;
    // The first commit records the starting blueprint, and the second finds nothing changed, so
    // one entry remains. With nothing before it, undo is not possible.
    p.commitUndo();
    p.commitUndo();
    EXPECT_EQ (p.undoStack.size(), 1u);
    EXPECT_FALSE (p.canUndo());

    p.spec.bpm = 90;
    // Commits compare content, not edits: the bpm is back at its default 145, so no entry is
    // added.
    p.spec.bpm = 145; // changed and changed back before the commit
    p.commitUndo();
    EXPECT_EQ (p.undoStack.size(), 1u);

    p.spec.bpm = 90;
    p.commitUndo();
    EXPECT_EQ (p.undoStack.size(), 2u);
    EXPECT_TRUE (p.canUndo());

    // undoBlueprint commits this pending root change first, making three entries, then steps back
    // to the bpm-90 entry. That leaves two entries and restores the default root 5.
    p.spec.root = 0; // uncommitted; undo commits it first, then steps back to bpm 90
    EXPECT_TRUE (p.undoBlueprint());
    EXPECT_EQ (p.spec.bpm, 90);
    EXPECT_EQ (p.spec.root, 5);
    EXPECT_EQ (p.undoStack.size(), 2u);

    EXPECT_TRUE (p.undoBlueprint());
    EXPECT_EQ (p.spec.bpm, 145);
    EXPECT_EQ (p.undoStack.size(), 1u);
    // With only the starting entry left there is nothing to step back to.
    EXPECT_FALSE (p.undoBlueprint());
}

TEST (Undo, AChainOfPageEditsUndoesStepByStepToTheStart)
{
    // Edits as the Build page makes them: genres appended in click order, a picker cleared, a
    // custom sample picked. Each undo must land on the step before, never on the same one twice.
    zvl::resetCustomStoresForTesting();
    zvl::customDrumStore()[zvl::kick].push_back ({ "My Kick", "/samples/my kick.wav" }); // option 64
    ZarvelAudioProcessor p;
    // steps mirrors every committed blueprint, starting with the default one, so each undo can be
    // compared with the one before.
    std::vector<zvl::BuildSpec> steps { p.spec };
    p.commitUndo();

    const std::function<void (zvl::BuildSpec&)> edits[] = {
        [] (zvl::BuildSpec& s) { s.groove.push_back (2); },
        [] (zvl::BuildSpec& s) { s.groove.push_back (5); },
        [] (zvl::BuildSpec& s) { s.groove = { 5, 2 }; },
        [] (zvl::BuildSpec& s) { s.drum[1].clear(); },
        [] (zvl::BuildSpec& s) { s.instSel[3].clear(); s.instOn[3] = true; },
        [] (zvl::BuildSpec& s) { s.drum[0] = { 3, 64 }; },
        [] (zvl::BuildSpec& s) { s.groove = { 27, 0, 4 }; },
    };
    for (auto& edit : edits)
    {
        edit (p.spec);
        steps.push_back (p.spec);
        p.commitUndo();
    }
    // Every edit changes the blueprint, so there is one entry per edit plus the starting one.
    ASSERT_EQ (p.undoStack.size(), steps.size());

    // Walks back from the second-to-last step. After undoing to step i, the stack holds steps 0 to
    // i.
    for (int i = (int) steps.size() - 2; i >= 0; --i)
    {
        SCOPED_TRACE ("step " + std::to_string (i));
        ASSERT_TRUE (p.undoBlueprint());
        EXPECT_EQ (p.spec.groove, steps[(size_t) i].groove);
        EXPECT_EQ (p.spec.drum, steps[(size_t) i].drum);
        EXPECT_EQ (p.spec.instSel, steps[(size_t) i].instSel);
        EXPECT_EQ (p.spec.instOn, steps[(size_t) i].instOn);
        EXPECT_EQ (p.undoStack.size(), (size_t) i + 1) << "the stack shrinks by one per undo";
    }
    EXPECT_FALSE (p.undoBlueprint());
    // The walk ends on the default blueprint, whose groove is the single genre 0.
    EXPECT_EQ (p.spec.groove, (std::vector<int> { 0 }));
    zvl::resetCustomStoresForTesting();
}

TEST (Undo, KeepsTheLastSixtySnapshots)
{
    ZarvelAudioProcessor p;
    // The first commit records bpm 60 and the last 120, 61 snapshots in all. The cap drops the
    // oldest, so 61 through 120 remain.
    for (int i = 0; i < 61; ++i)
    {
        p.spec.bpm = 60 + i;
        p.commitUndo();
    }
    ASSERT_EQ (p.undoStack.size(), 60u);
    EXPECT_EQ ((int) p.undoStack.front().getProperty ("bpm"), 61);
    EXPECT_EQ ((int) p.undoStack.back().getProperty ("bpm"), 120);
}
