#include <cloud/BackendClient.h>
#include <cloud/ServiceRequest.h>
#include <model/TextParsing.h>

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
        { "note beyond every number", note ({ 1.0, 2.0, inf, 90 }), 0, 0 },
        { "note not a number", note ({ 1.0, 2.0, nan, 90 }), 0, 0 },
        { "note beyond int", note ({ 1.0, 2.0, 4294967356.0, 90 }), 0, 0 },
        { "velocity beyond every number", note ({ 1.0, 2.0, 60, inf }), 0, 0 },
        { "velocity below every number", note ({ 1.0, 2.0, 60, -inf }), 0, 0 },
        { "velocity beyond int", note ({ 1.0, 2.0, 60, 1.0e12 }), 0, 0 },
        { "velocity as a wide integer", note ({ 1.0, 2.0, 60, (juce::int64) 100 }), 1, 100 },
    };

    for (const auto& c : cases)
    {
        const auto out = parse (notesFor ("bass", { c.value, note ({ 3.0, 4.0, 40, 80 }) }));
        EXPECT_EQ (out[1].getNumEvents(), 2 * (c.kept + 1)) << c.name;
        if (c.kept > 0)
        {
            EXPECT_EQ (out[1].getEventPointer (0)->message.getVelocity(), c.velocity) << c.name;
        }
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

TEST (ServerNotes, NumbersTooLargeForAnyTypeInTheReplyText)
{
    const auto notes = zvl::parseJsonText (R"({"bass": [[1.0, 2.0, 1e999, 90], [1.0, 2.0, 60, 1e999], [1.0, 2.0, 60, -1e999], [3.0, 4.0, 40, 80]]})");
    ASSERT_TRUE (notes.isObject());
    const auto out = parse (notes);
    ASSERT_EQ (out[1].getNumEvents(), 2) << "only the last note is usable";
    EXPECT_EQ (out[1].getEventPointer (0)->message.getNoteNumber(), 40);
}

TEST (ReplyNumbers, OnlyNumbersInsideTheIntRangeConvert)
{
    const auto inf = std::numeric_limits<double>::infinity();
    struct Case { const char* name; juce::var value; bool ok; int expected; };
    const Case cases[] = {
        { "int", 42, true, 42 },
        { "double truncates", 41.9, true, 41 },
        { "negative double", -7.5, true, -7 },
        { "largest int as double", 2147483647.0, true, 2147483647 },
        { "just past int", 2147483648.0, false, 0 },
        { "just below int", -2147483649.0, false, 0 },
        { "infinity", inf, false, 0 },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), false, 0 },
        { "wide integer inside", (juce::int64) -5, true, -5 },
        { "wide integer outside", (juce::int64) 1 << 40, false, 0 },
        { "text", "120", true, 120 },
        { "boolean", true, true, 1 },
        { "nothing", juce::var(), false, 0 },
        { "array", juce::var (juce::Array<juce::var> { 1 }), false, 0 },
    };
    for (const auto& c : cases)
    {
        int out = 0;
        EXPECT_EQ (zvl::numberToInt (c.value, out), c.ok) << c.name;
        if (c.ok)
        {
            EXPECT_EQ (out, c.expected) << c.name;
        }
    }
}
