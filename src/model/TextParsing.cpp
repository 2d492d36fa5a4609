/*
 * Converts texts and framework variant values into ints, bools and lines without overflow.
 * readLeadingInt gathers digits into a 64-bit magnitude and clamps once at the end. varToInt,
 * numberToInt and varToBool pass every text through readLeadingInt, so a text gives the same
 * number whichever of them reads it. splitLines walks the characters once, cutting at each line
 * end.
 */
#include "TextParsing.h"

#include <cmath>
#include <limits>

namespace zvl
{
namespace
{
constexpr juce::int64 intMax = std::numeric_limits<int>::max();
constexpr juce::int64 intMin = std::numeric_limits<int>::min();

int clampToInt (juce::int64 value) noexcept
{
    return (int) juce::jlimit (intMin, intMax, value);
}
} // namespace

int readLeadingInt (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    // Accumulating past the int range stops early: one step beyond it is enough to clamp.
    juce::int64 magnitude = 0;
    while (p.isDigit())
    {
        // The bound is intMax + 1, not intMax, so "-2147483648" reads exactly: the magnitude
        // 2147483648 is negated to intMin. The magnitude then grows at most once more, to (intMax
        // + 1) * 10 + 9, which fits easily in 64 bits; more digits are read past but not added.
        if (magnitude <= intMax + 1)
            magnitude = magnitude * 10 + (*p - '0');
        ++p;
    }
    // For example, "99999999999" gives intMax and "-99999999999" gives intMin.
    return clampToInt (negative ? -magnitude : magnitude);
}

int varToInt (const juce::var& value)
{
    if (value.isInt())
        return (int) value;
    if (value.isBool())
        return (bool) value ? 1 : 0;
    if (value.isInt64())
        return clampToInt ((juce::int64) value);
    if (value.isDouble())
    {
        const auto d = (double) value;
        if (std::isnan (d))
            return 0;
        // Truncates toward zero before clamping: -2.7 gives -2, and 1e20 gives intMax.
        return (int) juce::jlimit ((double) intMin, (double) intMax, std::trunc (d));
    }
    if (value.isString())
        return readLeadingInt (value.toString());
    return 0;
}

bool numberToInt (const juce::var& value, int& out)
{
    if (value.isInt64())
    {
        const auto wide = (juce::int64) value;
        if (wide < intMin || wide > intMax)
            return false;
        out = (int) wide;
        return true;
    }
    if (value.isDouble())
    {
        const auto d = (double) value;
        // The open bounds intMin - 1 and intMax + 1 admit every value whose truncation fits:
        // -2147483648.5 gives intMin, while -2147483649.0 is refused.
        if (! std::isfinite (d) || d <= (double) intMin - 1.0 || d >= (double) intMax + 1.0)
            return false;
        out = (int) d;
        return true;
    }
    // These kinds always convert within range through varToInt, so they never fail.
    if (value.isInt() || value.isBool() || value.isString())
    {
        out = varToInt (value);
        return true;
    }
    return false;
}

bool varToBool (const juce::var& value)
{
    if (! value.isString())
        return (bool) value;

    const auto text = value.toString().trim();
    // The trim matters only to the word comparisons, since readLeadingInt skips leading whitespace
    // itself: "  Yes " is on, "2abc" is on, "0" and "no" are off.
    return readLeadingInt (text) != 0 || text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
}

juce::StringArray splitLines (const juce::String& text)
{
    juce::StringArray lines;
    auto start = text.getCharPointer();
    auto p = start;
    for (;;)
    {
        const auto c = *p;
        if (c == 0 || c == '\r' || c == '\n')
        {
            // A piece is kept when a line end closes it or when it is not empty, so "a\n" gives
            // one line, "" gives none and "\n" gives one empty line.
            if (c != 0 || p != start)
                lines.add (juce::String (start, p));
            if (c == 0)
                break;
            ++p;
            // CR LF is taken as one line end, not as a line end followed by an empty line.
            if (c == '\r' && *p == '\n')
                ++p;
            start = p;
            continue;
        }
        ++p;
    }
    return lines;
}
} // namespace zvl
