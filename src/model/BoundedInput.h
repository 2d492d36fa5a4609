#pragma once

#include <juce_core/juce_core.h>

namespace zvl
{
/** Checks made on text from outside (our own files on disk, the service's replies) before it
    reaches a parser. The framework's JSON and XML parsers recurse once per nesting level and
    trust what they read, so deep nesting exhausts the stack and a huge file stalls the caller. */

/** Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above
    U+10FFFF) and hold no NUL byte, which would silently cut the text short. */
bool isValidUtf8Text (const char* data, size_t size);

/** Whether JSON text opens more than `maxDepth` arrays or objects inside each other. Reads the
    bytes only up to `size`; brackets inside strings do not count. */
bool jsonNestsDeeperThan (const char* data, size_t size, int maxDepth);

/** Digits that a JSON integer (or exponent) may have: the framework's parser gathers them in a
    64-bit integer, which overflows past 18. */
inline constexpr size_t maxJsonNumberDigits = 18;

/** Whether JSON text holds a number with more than maxJsonNumberDigits digits before its decimal
    point or in its exponent, which the framework's parser cannot read without overflowing. */
bool jsonHasOverlongNumber (const char* data, size_t size);

/** What an XML document may hold before the framework parses it. Its parser recurses once per
    level, looks through an element's attributes for each one it adds, and keeps every attribute
    and tag name in one sorted pool, each new name shifting the ones after it: nesting costs
    stack, and attributes and distinct names cost time that grows with their square. */
struct XmlShape
{
    int maxDepth = 0;
    int maxAttributesPerElement = 0;
    int maxElements = 0;
    /** Distinct tag and attribute names over the whole document. */
    int maxDistinctNames = 0;
};

/** Whether XML text stays within `shape`. Reads the bytes only up to `size`, once, and stops at
    the first excess; comments, CDATA sections, declarations and attribute values are skipped. */
bool xmlFitsShape (const char* data, size_t size, const XmlShape& shape);

/** How much a file may hold before it is parsed. */
struct InputLimits
{
    juce::int64 maxBytes = 0;
    /** Nesting the JSON parser may meet; 0 when the format does not nest. */
    int maxDepth = 0;
    /** For XML files: nesting, attributes, elements and names. */
    XmlShape xml {};
};

enum class FileCheck
{
    missing,    ///< no such file (or a folder in its place): use the defaults
    usable,     ///< within its limits, valid UTF-8: `text` holds it
    setAside    ///< over its limits or unreadable as text: moved away, use the defaults
};

enum class TextSyntax
{
    lines,
    json,
    xml
};

/** Reads a settings file whole when it fits its limits and is valid UTF-8 (lines files are
    checked line by line by their reader instead). A file that does not fit is renamed beside
    itself (never deleted), so the program starts with its defaults while the user keeps the file;
    the rename is remembered for `takeSetAsideNotice`. */
FileCheck readSettingsText (const juce::File& file, const InputLimits& limits, TextSyntax syntax,
                            juce::MemoryBlock& bytes);

/** Renames a file that could not be used to "<name>.damaged" (a free variant of it) in the same
    folder and remembers it for the notice. Returns the new file, or an invalid one when the
    rename failed. Safe from any thread. */
juce::File setAsideDamagedFile (const juce::File& file);

/** The one-time notice naming the files set aside since the last call; empty when there were
    none. Safe from any thread; the editor shows what it takes. */
juce::String takeSetAsideNotice();
} // namespace zvl
