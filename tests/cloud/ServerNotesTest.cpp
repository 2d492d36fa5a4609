#include <cloud/BackendClient.h>

#include <gtest/gtest.h>

#include <limits>

namespace
{
using Sequences = std::array<juce::MidiMessageSequence, zvl::numStems>;

juce::var note (std::initializer_list<juce::var> fields)
{
    return juce::var (juce::Array<juce::var> (fields));
}

juce::var notesFor (const char* stemKey, std::initializer_list<juce::var> notes)
{
    auto* object = new juce::DynamicObject();
    object->setProperty (stemKey, juce::var (juce::Array<juce::var> (notes)));
    return juce::var (object);
}

Sequences parse (const juce::var& notes, int stem = -1)
{
    Sequences out;
    out[4].addEvent (juce::MidiMessage::noteOn (1, 10, (juce::uint8) 10));    // anything old goes
    BackendClient::parseServerNotes (notes, out, stem);
    return out;
}
} // namespace

TEST (ServerNotes, AKeptNoteBecomesAChannelOnePairAtTheServicesTimes)
{
    const auto out = parse (notesFor ("drums", { note ({ 0.5, 0.75, 64, 100 }) }));

    ASSERT_EQ (out[0].getNumEvents(), 2);
    const auto& on = out[0].getEventPointer (0)->message;
    const auto& off = out[0].getEventPointer (1)->message;
    EXPECT_TRUE (on.isNoteOn());
    EXPECT_EQ (on.getChannel(), 1);
    EXPECT_EQ (on.getNoteNumber(), 64);
    EXPECT_EQ (on.getVelocity(), 100);
    EXPECT_DOUBLE_EQ (on.getTimeStamp(), 0.5);
    EXPECT_TRUE (off.isNoteOff());
    EXPECT_DOUBLE_EQ (off.getTimeStamp(), 0.75);
    EXPECT_EQ (out[0].getIndexOfMatchingKeyUp (0), 1);
    EXPECT_EQ (out[4].getNumEvents(), 0);
}

TEST (ServerNotes, EachNoteIsCheckedOnItsOwn)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    struct Case { const char* name; juce::var value; int kept; int velocity; };
    const Case cases[] = {
        { "end equals start", note ({ 1.0, 1.0, 60, 90 }), 0, 0 },
        { "end before start", note ({ 2.0, 1.0, 60, 90 }), 0, 0 },
        { "note above 127", note ({ 1.0, 2.0, 128, 90 }), 0, 0 },
        { "negative note", note ({ 1.0, 2.0, -1, 90 }), 0, 0 },
        { "velocity 0", note ({ 1.0, 2.0, 60, 0 }), 1, 1 },
        { "velocity 300", note ({ 1.0, 2.0, 60, 300 }), 1, 127 },
        { "three values", note ({ 1.0, 2.0, 60 }), 0, 0 },
        { "five values", note ({ 1.0, 2.0, 60, 90, 7 }), 1, 90 },
        { "not an array", juce::var ("1.0 2.0 60 90"), 0, 0 },
        { "negative start", note ({ -0.5, 2.0, 60, 90 }), 0, 0 },
        { "start not a number", note ({ nan, 2.0, 60, 90 }), 0, 0 },
        { "endless", note ({ 1.0, inf, 60, 90 }), 0, 0 },
        { "past the longest song", note ({ 1.0, 1.0e7, 60, 90 }), 0, 0 },
    };

    for (const auto& c : cases)
    {
        const auto out = parse (notesFor ("bass", { c.value, note ({ 3.0, 4.0, 40, 80 }) }));
        EXPECT_EQ (out[1].getNumEvents(), 2 * (c.kept + 1)) << c.name;
        if (c.kept > 0)
            EXPECT_EQ (out[1].getEventPointer (0)->message.getVelocity(), c.velocity) << c.name;
    }
}

TEST (ServerNotes, OneStemOrNothingUsable)
{
    auto* all = new juce::DynamicObject();
    for (int s = 0; s < zvl::numStems; ++s)
        all->setProperty (zvl::stemKey (s), juce::var (juce::Array<juce::var> { note ({ 0.0, 1.0, 50 + s, 90 }) }));
    all->setProperty ("bass", "not a list");
    const juce::var notes (all);

    const auto piano = parse (notes, 2);
    for (int s = 0; s < zvl::numStems; ++s)
        EXPECT_EQ (piano[(size_t) s].getNumEvents(), s == 2 ? 2 : 0) << s;

    const auto everything = parse (notes);
    for (int s = 0; s < zvl::numStems; ++s)
        EXPECT_EQ (everything[(size_t) s].getNumEvents(), s == 1 ? 0 : 2) << s;

    for (const auto& nothing : { juce::var(), juce::var (juce::Array<juce::var>()), juce::var ("notes") })
        for (const auto& sequence : parse (nothing))
            EXPECT_EQ (sequence.getNumEvents(), 0);
}
