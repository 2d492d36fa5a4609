#include "StateStream.h"

#include <model/BuildSpec.h>

#include <cstring>
#include <limits>

namespace zvl
{
namespace
{
// Marker bytes of the framework's var stream format.
enum VarMarker
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8,
    markerUndefined = 9
};

constexpr int maxCompressedIntBytes = 4;

/** A bounds-checked walk over the stream, mirroring the framework's reader, that stops at the
    first count past a bound of a saved state. */
class StreamWalker
{
public:
    StreamWalker (const void* data, size_t size) : bytes (static_cast<const juce::uint8*> (data)), end (size) {}

    /** Walks the root tree and everything in it. */
    bool root() { return tree (1); }

    bool atEnd() const { return pos == end; }
    /** Whether the walk stopped at a bound rather than at bytes that are not the format. */
    bool stoppedAtBound() const { return pastBound; }
    bool rootIsState() const { return rootState; }
    bool rootHoldsBlueprint() const { return blueprint; }

private:
    bool bound (bool within)
    {
        pastBound = pastBound || ! within;
        return within;
    }

    bool tree (int level)
    {
        const auto typeStart = pos;
        size_t typeLength = 0;
        if (! bound (level <= stateBounds::maxNesting && ++trees <= stateBounds::maxTrees) || ! string (typeLength)
            || typeLength == 0)
            return false;
        noteType (level, typeStart, typeLength);

        int numProperties = 0;
        if (! count (numProperties) || ! bound (numProperties <= stateBounds::maxProperties - properties))
            return false;
        properties += numProperties;

        for (int i = 0; i < numProperties; ++i)
        {
            size_t nameLength = 0;
            if (! string (nameLength) || nameLength == 0 || ! var (level))
                return false;
        }

        int numChildren = 0;
        if (! count (numChildren))
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! tree (level + 1))
                return false;

        return true;
    }

    /** Keeps what the root's type and its children's types say about whose state this is. */
    void noteType (int level, size_t start, size_t length)
    {
        const auto is = [&] (const juce::String& name)
        {
            const auto utf8 = name.toRawUTF8();
            return length == std::strlen (utf8) && std::memcmp (bytes + start, utf8, length) == 0;
        };
        if (level == 1)
            rootState = is (savedStateType);
        else if (level == 2 && is (BuildSpec::typeId.toString()))
            blueprint = true;
    }

    bool string (size_t& length)
    {
        const auto start = pos;
        while (pos < end && bytes[pos] != 0)
            ++pos;
        if (pos >= end)
            return false;
        length = pos - start;
        ++pos;
        return bound ((juce::int64) length < stateBounds::maxTextBytes);
    }

    bool compressedInt (int& value)
    {
        if (pos >= end)
            return false;

        const auto sizeByte = bytes[pos++];
        const int numBytes = sizeByte & 0x7f;
        if (numBytes > maxCompressedIntBytes || end - pos < (size_t) numBytes)
            return false;

        juce::uint32 magnitude = 0;
        for (int i = 0; i < numBytes; ++i)
            magnitude |= (juce::uint32) bytes[pos++] << (8 * i);

        if (magnitude > (juce::uint32) std::numeric_limits<int>::max())
            return false;

        value = (sizeByte & 0x80) != 0 ? -(int) magnitude : (int) magnitude;
        return true;
    }

    /** A count of items that follow: never negative, and each item takes at least one byte. */
    bool count (int& value)
    {
        return compressedInt (value) && value >= 0 && (size_t) value <= end - pos;
    }

    bool skip (size_t numBytes)
    {
        if (end - pos < numBytes)
            return false;
        pos += numBytes;
        return true;
    }

    /** One value at `level`: a property's value is at its tree's level, a list's items one deeper. */
    bool var (int level)
    {
        int numBytes = 0;
        if (! bound (level <= stateBounds::maxNesting && ++values <= stateBounds::maxValues) || ! compressedInt (numBytes))
            return false;
        if (numBytes <= 0)
            return true;
        if (pos >= end)
            return false;

        const auto payload = (size_t) numBytes - 1;
        switch (bytes[pos++])
        {
            case markerInt:       return skip (4);
            case markerBoolTrue:
            case markerBoolFalse: return true;
            case markerDouble:
            case markerInt64:     return skip (8);
            case markerString:    return bound ((juce::int64) payload <= stateBounds::maxTextBytes) && skip (payload);
            case markerBinary:    return bound ((juce::int64) payload <= stateBounds::maxBinaryBytes) && skip (payload);
            case markerArray:
            {
                int numItems = 0;
                if (! count (numItems))
                    return false;
                for (int i = 0; i < numItems; ++i)
                    if (! var (level + 1))
                        return false;
                return true;
            }
            case markerUndefined:
            default:              return skip (payload);
        }
    }

    const juce::uint8* bytes;
    size_t end;
    size_t pos = 0;
    int trees = 0;
    int properties = 0;
    int values = 0;
    bool pastBound = false;
    bool rootState = false;
    bool blueprint = false;
};
} // namespace

StateStreamCheck checkStateStream (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return StateStreamCheck::malformed;

    StreamWalker walker (data, size);
    if (! walker.root())
        return walker.stoppedAtBound() ? StateStreamCheck::pastBounds : StateStreamCheck::malformed;
    if (! walker.atEnd())
        return StateStreamCheck::malformed;
    if (! walker.rootIsState())
        return StateStreamCheck::foreign;
    return walker.rootHoldsBlueprint() ? StateStreamCheck::state : StateStreamCheck::noBlueprint;
}

bool isWellFormedValueTreeStream (const void* data, size_t size)
{
    const auto check = checkStateStream (data, size);
    return check != StateStreamCheck::pastBounds && check != StateStreamCheck::malformed;
}

float sanitisedMasterGain (const juce::var& value, float maxGain)
{
    constexpr float neutral = 1.0f;

    // A text counts when it is a number written out ("0.5"); any other text, an object or an
    // array says nothing about a level.
    const auto text = value.isString() ? value.toString().trim() : juce::String();
    const bool numericText = text.isNotEmpty() && text.containsOnly ("0123456789.+-eE")
                             && text.containsAnyOf ("0123456789");

    if (! (value.isDouble() || value.isInt() || value.isInt64() || value.isBool() || numericText))
        return neutral;

    const auto gain = (double) value;
    if (! std::isfinite (gain) || gain < 0.0 || gain > (double) maxGain)
        return neutral;

    return (float) gain;
}
} // namespace zvl
