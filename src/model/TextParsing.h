#pragma once

#include <juce_core/juce_core.h>

namespace zvl
{
/** Reads a decimal integer from the start of a text: leading whitespace skipped, one optional
    sign, then digits up to the first other character; no digits reads as 0. Values beyond the
    `int` range are clamped to it, so a hostile file cannot cause an overflow. */
int readLeadingInt (const juce::String& text);

/** The framework's integer conversion of a value-tree property, made safe for any stored value:
    texts read as `readLeadingInt`, doubles truncate with NaN as 0 and huge values clamped, 64-bit
    integers clamped, booleans 0 or 1. */
int varToInt (const juce::var& value);

/** A number from outside (a service reply) as an `int`, only when it is one: a finite number
    within the `int` range (truncated), an integer, a boolean, or a text read as `readLeadingInt`.
    False for 1e999, NaN, values beyond the range, and anything that is not a number; converting
    those with a cast would be undefined. */
bool numberToInt (const juce::var& value, int& out);

/** The framework's boolean conversion of a value-tree property, except that a text is read with
    `readLeadingInt`: on when it reads as a non-zero integer or is "true" or "yes" in any letter
    case. (The framework's own text reading overflows on "-2147483648" and ignores a "+" sign.) */
bool varToBool (const juce::var& value);

/** Splits a text into lines at CR LF, LF or CR. Empty lines are kept; a final line end does not
    add an empty line. */
juce::StringArray splitLines (const juce::String& text);
} // namespace zvl
