#include "Mixing.h"

#include <cstring>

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
constexpr int numMidiChannels = 16;
constexpr size_t controllerBytes = 3;
/** Kept free, when a block's events overflow, for an All Notes Off on every channel: the last
    resort that ends notes whose note-offs found no room. */
constexpr size_t rescueReserveBytes = numMidiChannels * (midiEventOverhead + controllerBytes);

size_t bytesInBuffer (int rawSize)
{
    return midiEventOverhead + (size_t) rawSize;
}

/** Whether a message ends notes: a note-off, a released sustain or sostenuto pedal, or a channel
    mode message (all of which but local control stop notes or reset the pedals). */
bool endsNotes (const juce::MidiMessage& message)
{
    if (message.isNoteOff())
        return true;
    if (! message.isController())
        return false;

    constexpr int sustainPedal = 64, sostenutoPedal = 66, firstModeMessage = 120, localControl = 122;
    constexpr int pedalDownFrom = 64;
    const int controller = message.getControllerNumber();
    if (controller == sustainPedal || controller == sostenutoPedal)
        return message.getControllerValue() < pedalDownFrom;
    return controller >= firstModeMessage && controller != localControl;
}

/** Calls visit (message, offset) for every event of the block in the order the instrument gets
    them: the events on song samples from the position to the loop end, and where the loop wraps
    inside the block, the All Notes Off pair at the wrap and the song's first events after it.
    Working in whole samples keeps every event in exactly one block, at its exact offset. */
template <typename Visit>
void forEachBlockEvent (const juce::MidiMessageSequence& notes, juce::int64 start, int numSamples,
                        int loopLength, double rate, Visit&& visit)
{
    const auto window = [&] (juce::int64 from, juce::int64 to, int base)
    {
        for (int i = firstEventAtOrAfter (notes, (double) (from - 1) / rate); i < notes.getNumEvents(); ++i)
        {
            const auto& message = notes.getEventPointer (i)->message;
            const auto sample = sampleOf (message.getTimeStamp(), rate);
            if (sample >= to)
                break;
            if (sample >= from)
                visit (message, base + (int) (sample - from));
        }
    };

    const juce::int64 end = start + numSamples;
    if (end <= loopLength)
    {
        window (start, end, 0);
        return;
    }

    window (start, loopLength, 0);

    const int wrap = juce::jlimit (0, numSamples - 1, (int) (loopLength - start));
    visit (juce::MidiMessage::controllerEvent (1, allNotesOffController, 0), wrap);
    visit (juce::MidiMessage::controllerEvent (drumChannel, allNotesOffController, 0), wrap);

    window (0, end - loopLength, wrap);
}

/** Adds a block's events to a MidiBuffer in time order. The buffer's own addEvent looks for the
    place of each event from the first one on, so a block of n events would cost n squared steps:
    thousands of notes in one block took several blocks' time. Events at or after the last one are
    appended in the framework's layout (sample position, size, bytes), which tests check against
    addEvent; an earlier one goes through addEvent. */
class BlockWriter
{
public:
    explicit BlockWriter (juce::MidiBuffer& target)
        : midi (target), last (target.getNumEvents() > 0 ? target.getLastEventTime() : 0)
    {
    }

    void add (const juce::MidiMessage& message, int offset)
    {
        const int size = message.getRawDataSize();
        if (offset < last)
        {
            midi.addEvent (message.getRawData(), size, offset);
            return;
        }

        const int start = midi.data.size();
        midi.data.resize (start + (int) bytesInBuffer (size));
        auto* event = midi.data.begin() + start;
        juce::writeUnaligned<juce::int32> (event, offset);
        juce::writeUnaligned<juce::uint16> (event + sizeof (juce::int32), (juce::uint16) size);
        std::memcpy (event + midiEventOverhead, message.getRawData(), (size_t) size);
        last = offset;
    }

private:
    juce::MidiBuffer& midi;
    int last;
};

/** Fills `midi` with a block whose events do not all fit in `room` bytes. Events that end notes go
    first: the others get only the room those leave, so a note that sounds is always ended. When
    even the ending events overflow, they and the others share the room, nothing starts after the
    first ending event that is lost, and every channel that lost one gets All Notes Off there, from
    the reserve. Events keep their order, so a note that starts and ends on one sample still ends
    after it starts. */
template <typename Events>
void addOverflowingBlock (const Events& forEach, juce::MidiBuffer& midi, size_t room)
{
    size_t endingBytes = 0;
    forEach ([&] (const juce::MidiMessage& message, int)
    {
        if (endsNotes (message))
            endingBytes += bytesInBuffer (message.getRawDataSize());
    });

    const size_t used = (size_t) midi.data.size();
    const size_t spare = room > used + rescueReserveBytes ? room - used - rescueReserveBytes : 0;
    size_t othersLeft = endingBytes <= spare ? spare - endingBytes : spare / 2;
    size_t endingLeft = spare - othersLeft;
    juce::uint16 lostChannels = 0;
    int lostAt = 0;
    BlockWriter writer (midi);

    forEach ([&] (const juce::MidiMessage& message, int offset)
    {
        const auto bytes = bytesInBuffer (message.getRawDataSize());
        if (! endsNotes (message))
        {
            if (lostChannels == 0 && bytes <= othersLeft)
            {
                othersLeft -= bytes;
                writer.add (message, offset);
            }
            return;
        }

        if (lostChannels == 0 && bytes <= endingLeft)
        {
            endingLeft -= bytes;
            writer.add (message, offset);
            return;
        }

        if (lostChannels == 0)
            lostAt = offset;
        lostChannels |= (juce::uint16) (1 << (message.getChannel() - 1));
    });

    for (int channel = 1; channel <= numMidiChannels; ++channel)
    {
        const auto notesOff = juce::MidiMessage::controllerEvent (channel, allNotesOffController, 0);
        if ((lostChannels & (1 << (channel - 1))) != 0
            && (size_t) midi.data.size() + bytesInBuffer (notesOff.getRawDataSize()) <= room)
            writer.add (notesOff, lostAt);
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

    const auto forEach = [&] (auto&& visit)
    {
        forEachBlockEvent (notes, position, numSamples, loopLength, sampleRate, visit);
    };

    size_t needed = 0;
    if (maxBytes > 0)
        forEach ([&] (const juce::MidiMessage& message, int) { needed += bytesInBuffer (message.getRawDataSize()); });

    if (maxBytes > 0 && (size_t) midi.data.size() + needed > maxBytes)
    {
        addOverflowingBlock (forEach, midi, maxBytes);
        return;
    }

    BlockWriter writer (midi);
    forEach ([&] (const juce::MidiMessage& message, int offset) { writer.add (message, offset); });
}
} // namespace zvl::mixing
