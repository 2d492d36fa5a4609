#include "ConversionNotice.h"

namespace zvl
{
namespace
{
/** Two decimals tell every rate in use apart (22.05, 88.2, 176.4 kHz). */
constexpr int kilohertzDecimals = 2;
constexpr double hertzPerKilohertz = 1000.0;
} // namespace

juce::String rateInKilohertz (double rate)
{
    auto text = juce::String (rate / hertzPerKilohertz, kilohertzDecimals);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text + " kHz";
}

juce::String conversionNotice (double rate)
{
    return "Converting the song to " + rateInKilohertz (rate) + juce::String::fromUTF8 ("\xe2\x80\xa6");
}
} // namespace zvl
