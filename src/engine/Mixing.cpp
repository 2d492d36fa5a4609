#include "Mixing.h"

namespace zvl::mixing
{
namespace
{
constexpr float panScale = 1.4142f;
constexpr float meterDecay = 0.85f;
constexpr int allNotesOffController = 0x7B;
constexpr int drumChannel = 10;

/** Index of the first event at or after `seconds`; the sequence is kept in time order. */
int firstEventAtOrAfter (const juce::MidiMessageSequence& notes, double seconds)
{
    int low = 0, high = notes.getNumEvents();
    while (low < high)
    {
        const int mid = (low + high) / 2;
        if (notes.getEventPointer (mid)->message.getTimeStamp() < seconds)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

/** The song sample a time stamp falls on (truncated). The allowance keeps a time that is a whole
    number of samples on that sample despite binary rounding: 0.0625 s at 48 kHz is sample 3000,
    though 0.0625 - 2560 / 48000 seconds comes to a hair under 440 samples. */
juce::int64 sampleOf (double seconds, double rate)
{
    constexpr double allowance = 1.0e-6;
    return (juce::int64) std::floor (seconds * rate + allowance);
}

/** What one event takes in a MidiBuffer besides its own bytes: its sample position and size. */
constexpr size_t midiEventOverhead = sizeof (juce::int32) + sizeof (juce::uint16);
/** Kept free for the All Notes Off pair at a loop wrap. */
constexpr size_t notesOffReserveBytes = 32;

/** Whether the event still fits the buffer's room (`maxBytes`, 0 for no limit). Note-ons stop at
    half of it, so note-offs always have as much room as the note-ons took. */
bool eventFits (const juce::MidiBuffer& midi, const juce::MidiMessage& message, size_t maxBytes)
{
    if (maxBytes == 0)
        return true;

    const auto limit = message.isNoteOn() ? maxBytes / 2 : maxBytes - notesOffReserveBytes;
    return (size_t) midi.data.size() + midiEventOverhead + (size_t) message.getRawDataSize() <= limit;
}

/** Adds the events on song samples from <= sample < to at offset base + (sample - from). Working
    in whole samples keeps every event in exactly one block, at its exact offset. */
void addWindow (const juce::MidiMessageSequence& notes, juce::int64 from, juce::int64 to, int base, double rate,
                juce::MidiBuffer& midi, size_t maxBytes)
{
    for (int i = firstEventAtOrAfter (notes, (double) (from - 1) / rate); i < notes.getNumEvents(); ++i)
    {
        const auto& message = notes.getEventPointer (i)->message;
        const auto sample = sampleOf (message.getTimeStamp(), rate);
        if (sample >= to)
            break;

        if (sample >= from && eventFits (midi, message, maxBytes))
            midi.addEvent (message.getRawData(), message.getRawDataSize(), base + (int) (sample - from));
    }
}
} // namespace

PanGains panGains (float pan)
{
    const auto quarterPi = juce::MathConstants<float>::pi / 4.0f;
    const float angle = pan < -1.0f ? 0.0f
                      : pan > 1.0f  ? juce::MathConstants<float>::halfPi
                                    : (pan + 1.0f) * quarterPi;
    return { std::cos (angle) * panScale, std::sin (angle) * panScale };
}

float peakOf (const float* samples, int numSamples)
{
    if (numSamples <= 0)
        return 0.0f;

    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);
    return juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
}

float nextMeterLevel (float oldLevel, float blockPeak)
{
    return blockPeak >= oldLevel ? blockPeak : oldLevel * meterDecay;
}

bool isAudible (int stem, int playStem, bool anySolo, bool solo, bool mute)
{
    if (playStem >= 0)
        return stem == playStem;
    if (anySolo)
        return solo;
    return ! mute;
}

void addLooped (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& dest,
                int position, int loopLength, int numSamples)
{
    const int sourceLength = source.getNumSamples();
    const int sourceChannels = source.getNumChannels();
    if (loopLength <= 0 || sourceLength <= 0 || sourceChannels <= 0 || dest.getNumChannels() <= 0)
        return;

    const float* left = source.getReadPointer (0);
    const float* right = source.getReadPointer (sourceChannels > 1 ? 1 : 0);
    const bool stereoOut = dest.getNumChannels() > 1;

    // Walk the block in runs that neither cross the loop end nor the source's end.
    int k = 0;
    while (k < numSamples)
    {
        const int idx = (int) (((juce::int64) position + k) % loopLength);
        const int run = juce::jmin (numSamples - k, loopLength - idx);
        const int audible = juce::jmin (run, sourceLength - idx);

        if (audible > 0)
        {
            if (stereoOut)
            {
                juce::FloatVectorOperations::add (dest.getWritePointer (0, k), left + idx, audible);
                juce::FloatVectorOperations::add (dest.getWritePointer (1, k), right + idx, audible);
            }
            else
            {
                juce::FloatVectorOperations::addWithMultiply (dest.getWritePointer (0, k), left + idx, 0.5f, audible);
                juce::FloatVectorOperations::addWithMultiply (dest.getWritePointer (0, k), right + idx, 0.5f, audible);
            }
        }

        k += run;
    }
}

void addAllNotesOff (juce::MidiBuffer& midi, int sampleOffset)
{
    midi.addEvent (juce::MidiMessage::controllerEvent (1, allNotesOffController, 0), sampleOffset);
    midi.addEvent (juce::MidiMessage::controllerEvent (drumChannel, allNotesOffController, 0), sampleOffset);
}

void addBlockMidi (const juce::MidiMessageSequence& notes, int position, int numSamples, int loopLength,
                   double sampleRate, juce::MidiBuffer& midi, size_t maxBytes)
{
    if (sampleRate <= 0.0 || notes.getNumEvents() == 0 || loopLength <= 0 || numSamples <= 0)
        return;

    const juce::int64 start = position;
    const juce::int64 end = start + numSamples;

    if (end <= loopLength)
    {
        addWindow (notes, start, end, 0, sampleRate, midi, maxBytes);
        return;
    }

    addWindow (notes, start, loopLength, 0, sampleRate, midi, maxBytes);

    const int wrap = juce::jlimit (0, numSamples - 1, (int) (loopLength - start));
    addAllNotesOff (midi, wrap);

    addWindow (notes, 0, end - loopLength, wrap, sampleRate, midi, maxBytes);
}
} // namespace zvl::mixing
