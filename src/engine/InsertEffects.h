#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zvl
{
/** The insert effects of the stem render chain. Each is a pure function of the working buffer,
    its amount (clamped to 0..1), the sample rate and, for two of them, the stem index or the
    tempo. Each allocates what it needs and starts from fresh filter states, so the same input
    always gives the same output. Delay, Tempo Delay and Reverb lengthen the buffer; Reverb also
    gives it at least one channel. */
struct InsertFx
{
    static void removeBleed (juce::AudioBuffer<float>& buffer, float amount, double sampleRate, int stem);
    static void reverse (juce::AudioBuffer<float>& buffer);
    static void deEsser (juce::AudioBuffer<float>& buffer, float amount, double sampleRate);
    static void compression (juce::AudioBuffer<float>& buffer, float amount, double sampleRate);
    static void filter (juce::AudioBuffer<float>& buffer, float amount, double sampleRate);
    static void phaser (juce::AudioBuffer<float>& buffer, float amount, double sampleRate);
    static void chorus (juce::AudioBuffer<float>& buffer, float amount, double sampleRate);
    static void flanger (juce::AudioBuffer<float>& buffer, float amount, double sampleRate);
    static void autopan (juce::AudioBuffer<float>& buffer, float amount, double sampleRate);
    static void loFi (juce::AudioBuffer<float>& buffer, float amount, double sampleRate);
    static void vinyl (juce::AudioBuffer<float>& buffer, float amount, double sampleRate);
    static void delay (juce::AudioBuffer<float>& buffer, float amount, double sampleRate);
    static void tempoDelay (juce::AudioBuffer<float>& buffer, float amount, double sampleRate, double bpm);
    static void reverb (juce::AudioBuffer<float>& buffer, float amount, double sampleRate);
};
} // namespace zvl
