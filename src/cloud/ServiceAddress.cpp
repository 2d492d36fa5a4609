#include "ServiceAddress.h"

#include <iostream>

namespace zvl
{
namespace
{
    // A port is one to five ASCII digits, as in "8080"; an empty port after a colon is refused.
    bool isPort (const juce::String& text)
    {
        static constexpr int maxPortDigits = 5;
        return text.isNotEmpty() && text.length() <= maxPortDigits && text.containsOnly ("0123456789");
    }

    /** The host of an authority (no user part), or empty when what follows the host is not a port. */
    juce::String hostOf (const juce::String& authority)
    {
        // This handles a bracketed IPv6 literal: "[::1]:8080" gives "::1", while "[::1]x" gives
        // empty because "x" is not a colon followed by a port.
        if (authority.startsWithChar ('['))
        {
            const auto close = authority.indexOfChar (']');
            if (close < 0)
                return {};
            const auto rest = authority.substring (close + 1);
            if (rest.isNotEmpty() && ! (rest.startsWithChar (':') && isPort (rest.substring (1))))
                return {};
            return authority.substring (1, close);
        }

        // An unbracketed IPv6 host fails here: for "::1" the first colon is at 0 and ":1" is not a
        // port, so the host is empty.
        const auto colon = authority.indexOfChar (':');
        if (colon < 0)
            return authority;
        return isPort (authority.substring (colon + 1)) ? authority.substring (0, colon) : juce::String();
    }

    /** The address as compared: scheme and authority in lower case, no trailing slashes. */
    juce::String comparable (const juce::String& url)
    {
        auto trimmed = url;
        while (trimmed.endsWithChar ('/'))
            trimmed = trimmed.dropLastCharacters (1);
        const auto separator = trimmed.indexOf ("://");
        if (separator < 0)
            return trimmed;
        const auto rest = trimmed.substring (separator + 3);
        const auto authorityEnd = rest.indexOfAnyOf ("/?#");
        const auto authorityLength = authorityEnd < 0 ? rest.length() : authorityEnd;
        return trimmed.substring (0, separator + 3 + authorityLength).toLowerCase() + rest.substring (authorityLength);
    }

    bool sameAddress (const juce::String& a, const juce::String& b) { return comparable (a) == comparable (b); }
} // namespace

juce::String loopbackServiceUrl (const juce::String& value)
{
    // Any space, control character or character outside ASCII is refused outright: the address
    // must read the same to every parser that sees it.
    for (auto p = value.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= 0x20 || *p >= 0x7f || *p == '\\')
            return {};

    const auto separator = value.indexOf ("://");
    if (separator < 0)
        return {};

    const auto scheme = value.substring (0, separator).toLowerCase();
    if (scheme != "http" && scheme != "https")
        return {};

    const auto rest = value.substring (separator + 3);
    // The authority ends at the first '/', '?' or '#', or at the end of the text.
    const auto authorityEnd = rest.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);

    // A user part ("localhost@elsewhere") would make the host whatever follows it.
    if (authority.containsChar ('@'))
        return {};

    const auto host = hostOf (authority).toLowerCase();
    const bool loopback = host == "127.0.0.1" || host == "::1" || host == "localhost";
    return loopback ? value : juce::String();
}

ServiceUrlChoice chooseServiceUrl (const juce::String& fromEnvironment, const juce::String& built)
{
    // An empty variable, or one naming the built address, gives the built address with no warning.
    if (fromEnvironment.isEmpty() || sameAddress (fromEnvironment, built))
        return { built, {} };

    const auto loopback = loopbackServiceUrl (fromEnvironment);
    if (loopback.isNotEmpty())
        return { loopback, {} };

    return { built, juce::String (serviceUrlVariable) + " ignored: it may name only the address VESK was built with or this "
                    "machine (127.0.0.1, ::1, localhost). Using " + built + "." };
}

juce::String builtServiceUrl()
{
    return VESK_SERVICE_URL;
}

juce::String configuredServiceUrl()
{
    // A function-local static is initialised once, even with concurrent callers, so the
    // environment is read and any warning printed only on the first call.
    static const juce::String url = []
    {
        const auto choice = chooseServiceUrl (juce::SystemStats::getEnvironmentVariable (serviceUrlVariable, {}),
                                              builtServiceUrl());
        if (choice.warning.isNotEmpty())
            std::cerr << choice.warning << std::endl;
        return choice.url;
    }();
    return url;
}
} // namespace zvl
