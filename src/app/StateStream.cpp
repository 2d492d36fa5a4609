#include "StateStream.h"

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

constexpr int maxNesting = 64;
constexpr int maxCompressedIntBytes = 4;
/** A state holds the root, the blueprint and an entry per hosted instrument, some eighty
    properties in all. The framework's reader keeps every property name and tree type for the life
    of the program in its sorted name pool, and looks through a tree's properties for each one it
    adds: a stream of many distinct names costs time with the square of their number (400,000 of
    them, in a state file of 6 MB, held the window for three minutes), so no more are read than a
    state could hold many times over. */
constexpr int maxTrees = 64;
constexpr int maxProperties = 1024;

/** A bounds-checked walk over the stream, mirroring the framework's reader. */
class StreamWalker
{
public:
    StreamWalker (const void* data, size_t size) : bytes (static_cast<const juce::uint8*> (data)), end (size) {}

    bool tree (int depth)
    {
        size_t typeLength = 0;
        if (depth > maxNesting || ++trees > maxTrees || ! string (typeLength) || typeLength == 0)
            return false;

        int numProperties = 0;
        if (! count (numProperties) || numProperties > maxProperties - properties)
            return false;
        properties += numProperties;

        for (int i = 0; i < numProperties; ++i)
        {
            size_t nameLength = 0;
            if (! string (nameLength) || nameLength == 0 || ! var (depth + 1))
                return false;
        }

        int numChildren = 0;
        if (! count (numChildren))
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! tree (depth + 1))
                return false;

        return true;
    }

    bool atEnd() const { return pos == end; }

private:
    bool string (size_t& length)
    {
        const auto start = pos;
        while (pos < end && bytes[pos] != 0)
            ++pos;
        if (pos >= end)
            return false;
        length = pos - start;
        ++pos;
        return true;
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

    bool var (int depth)
    {
        int numBytes = 0;
        if (depth > maxNesting || ! compressedInt (numBytes))
            return false;
        if (numBytes <= 0)
            return true;
        if (pos >= end)
            return false;

        switch (bytes[pos++])
        {
            case markerInt:       return skip (4);
            case markerBoolTrue:
            case markerBoolFalse: return true;
            case markerDouble:
            case markerInt64:     return skip (8);
            case markerString:
            case markerBinary:
            case markerUndefined: return skip ((size_t) numBytes - 1);
            case markerArray:
            {
                int numItems = 0;
                if (! count (numItems))
                    return false;
                for (int i = 0; i < numItems; ++i)
                    if (! var (depth + 1))
                        return false;
                return true;
            }
            default:              return skip ((size_t) numBytes - 1);
        }
    }

    const juce::uint8* bytes;
    size_t end;
    size_t pos = 0;
    int trees = 0;
    int properties = 0;
};
} // namespace

bool isWellFormedValueTreeStream (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return false;

    StreamWalker walker (data, size);
    return walker.tree (0) && walker.atEnd();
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
