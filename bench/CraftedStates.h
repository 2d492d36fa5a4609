#pragma once

// Saved states written byte by byte in the framework's value-tree stream format, for what VESK's
// own writer never makes: lists, binary values, deep nesting, other programs' trees.
#include <app/StateStream.h>
#include <engine/StemState.h>
#include <model/BuildSpec.h>

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <utility>
#include <vector>

namespace vesk::crafted
{
/** Marker bytes of the framework's var stream format. */
enum : juce::uint8
{
    intMarker = 1,
    textMarker = 5,
    listMarker = 7,
    binaryMarker = 8
};

using Bytes = juce::MemoryBlock;
using Property = std::pair<juce::String, Bytes>;

inline Bytes bytesOf (const std::function<void (juce::MemoryOutputStream&)>& write)
{
    Bytes bytes;
    {
        juce::MemoryOutputStream out (bytes, false);
        write (out);
    }
    return bytes;
}

/** A list of `count` empty values: one byte each. */
inline Bytes emptyList (int count)
{
    return bytesOf ([count] (juce::MemoryOutputStream& out)
    {
        out.writeCompressedInt (1);
        out.writeByte ((char) listMarker);
        out.writeCompressedInt (count);
        const Bytes empties ((size_t) count, true);
        out.write (empties.getData(), empties.getSize());
    });
}

/** A list of the numbers 0 to `count` - 1. */
inline Bytes numberList (int count)
{
    return bytesOf ([count] (juce::MemoryOutputStream& out)
    {
        out.writeCompressedInt (1);
        out.writeByte ((char) listMarker);
        out.writeCompressedInt (count);
        for (int i = 0; i < count; ++i)
            juce::var (i).writeToStream (out);
    });
}

/** Lists inside one another, `depth` of them. */
inline Bytes nestedLists (int depth)
{
    return bytesOf ([depth] (juce::MemoryOutputStream& out)
    {
        for (int i = 0; i < depth; ++i)
        {
            out.writeCompressedInt (1);
            out.writeByte ((char) listMarker);
            out.writeCompressedInt (i + 1 < depth ? 1 : 0);
        }
    });
}

inline Bytes binaryValue (juce::int64 size)
{
    return bytesOf ([size] (juce::MemoryOutputStream& out)
    {
        out.writeCompressedInt ((int) size + 1);
        out.writeByte ((char) binaryMarker);
        const Bytes data ((size_t) size, true);
        out.write (data.getData(), data.getSize());
    });
}

/** A text of `length` bytes, its end marker not counted. */
inline Bytes textValue (juce::int64 length)
{
    return bytesOf ([length] (juce::MemoryOutputStream& out)
    {
        out.writeCompressedInt ((int) length + 2);
        out.writeByte ((char) textMarker);
        Bytes letters ((size_t) length);
        letters.fillWith ('a');
        out.write (letters.getData(), letters.getSize());
        out.writeByte (0);
    });
}

inline Bytes streamOf (const juce::ValueTree& tree)
{
    return bytesOf ([&tree] (juce::MemoryOutputStream& out) { tree.writeToStream (out); });
}

/** A root of type `rootType` with a master level, the `extra` properties and, unless
    `withBlueprint` is false, the default blueprint as its child. */
inline Bytes stateWith (const std::vector<Property>& extra, const juce::String& rootType = zvl::savedStateType,
                        bool withBlueprint = true)
{
    return bytesOf ([&] (juce::MemoryOutputStream& out)
    {
        out.writeString (rootType);
        out.writeCompressedInt (1 + (int) extra.size());
        out.writeString ("masterGain");
        juce::var (0.5).writeToStream (out);
        for (const auto& [name, value] : extra)
        {
            out.writeString (name);
            out.write (value.getData(), value.getSize());
        }
        out.writeCompressedInt (withBlueprint ? 1 : 0);
        if (withBlueprint)
            zvl::BuildSpec().toValueTree().writeToStream (out);
    });
}

/** One property holding a list of 9,500,000 empty values: 9.5 MB, under the limit on bytes. */
inline Bytes hugeEmptyList()
{
    return stateWith ({ { "list", emptyList (9500000) } });
}

/** The most a state VESK writes holds: the longest lyrics in four-byte characters, and an
    instrument on every stem whose own state is at the cap, kept as text. */
inline Bytes stateAtTheRealMaximum()
{
    zvl::BuildSpec spec;
    spec.lyrics = juce::String::repeatedString (juce::String::fromUTF8 ("\xf0\x9d\x84\x9e"), zvl::BuildSpec::maxLyricsLength);
    juce::ValueTree state (zvl::savedStateType);
    state.appendChild (spec.toValueTree(), nullptr);
    state.setProperty ("masterGain", 0.5, nullptr);

    juce::Random random (52);
    for (int stem = 0; stem < zvl::numStems; ++stem)
    {
        juce::MemoryBlock own ((size_t) zvl::maxSavedInstrumentStateBytes);
        random.fillBitsRandomly (own.getData(), own.getSize());
        juce::ValueTree instrument ("Instrument");
        instrument.setProperty ("stem", stem, nullptr);
        instrument.setProperty ("desc", "LV2-" + juce::String::repeatedString ("Instrument Name ", 8) + "-1234-5678", nullptr);
        instrument.setProperty ("layer", true, nullptr);
        instrument.setProperty ("state", own.toBase64Encoding(), nullptr);
        state.appendChild (instrument, nullptr);
    }
    return streamOf (state);
}

/** A well-formed tree of another program's, with a blueprint in it. */
inline Bytes foreignTree()
{
    juce::ValueTree tree ("PresetBank");
    tree.setProperty ("masterGain", 0.5, nullptr);
    tree.appendChild (zvl::BuildSpec().toValueTree(), nullptr);
    return streamOf (tree);
}
} // namespace vesk::crafted
