#pragma once

#include <juce_graphics/juce_graphics.h>

/** The interface's colours (0xAARRGGBB), shared by the shell, the pages and the theme. */
namespace zvl::palette
{
static constexpr juce::uint32 background = 0xFF0C0E11;
static constexpr juce::uint32 surface = 0xFF1C2027;
static constexpr juce::uint32 border = 0xFF2A2F39;
static constexpr juce::uint32 text = 0xFFEEF1F5;
static constexpr juce::uint32 muted = 0xFF97A0AC;
static constexpr juce::uint32 accent = 0xFF12C98A;
static constexpr juce::uint32 gold = 0xFFE6C069;
static constexpr juce::uint32 lightAccent = 0xFF53E0AC;
static constexpr juce::uint32 dimText = 0xFF626B78;
static constexpr juce::uint32 red = 0xFFEF6A6A;
static constexpr juce::uint32 raisedSurface = 0xFF242932;
static constexpr juce::uint32 cardBody = 0xFF15181E;
static constexpr juce::uint32 canvasTop = 0xFF11141A;
static constexpr juce::uint32 comboTop = 0xFF24282F;
static constexpr juce::uint32 knobBottom = 0xFF171B21;
static constexpr juce::uint32 knobTrack = 0xFF21252D;
static constexpr juce::uint32 sliderFillStart = 0xFF10B37B;

/** The colour with its alpha replaced by `alpha` (0..1, clamped), rounded to a byte. */
inline juce::Colour withAlpha (juce::uint32 argb, float alpha)
{
    return juce::Colour (argb).withAlpha ((juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 1.0f, alpha) * 255.0f));
}
} // namespace zvl::palette
