#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace zvl
{
/** The rule for audio buffers that the audio thread plays while other threads read and replace
    them, all behind one spin lock that the audio thread only tries:

    - a reader takes, under the lock, only what finds the samples (a `Pin`) and reads them after
      leaving it, so that copying, mixing, hashing or transcribing never holds the lock;
    - an installer prepares its buffer outside the lock and only swaps it in under it, then hands
      the storage it swapped out to `retire`, which frees it at once, or, while a reader still has
      it pinned, when the last such pin lets go.

    Storage is therefore never freed under the lock, never while someone reads it, and never on
    the audio thread (which neither pins nor retires: its try of the lock is its pin). Installers
    must not write into storage that is installed (or was): only whole buffers change places. */
class SharedAudio
{
public:
    explicit SharedAudio (juce::SpinLock& lock);
    ~SharedAudio();

    /** What a hold of the lock is taken for, so that a measurement can tell one kind from
        another: a long hold is then known by what was done in it, not only that it was long. */
    enum class HoldKind
    {
        pin,        ///< a reader pins a source (to render, transcribe, fingerprint or resample it)
        renderSwap, ///< a stem's new render swapped in
        replace,    ///< a stem's source replaced, or converted to a new rate
        notes,      ///< notes read or swapped
        exportPin,  ///< an export pins what it writes
        instrument, ///< a hosted instrument looked at, installed or removed
        newSong,    ///< a job installs a new song's mix or stems
        newProject, ///< New Project empties everything
        prepare,    ///< the device prepares the callback's buffers and instruments
        unnamed     ///< tests' own fixtures
    };
    static constexpr int numHoldKinds = (int) HoldKind::unnamed + 1;
    static const char* holdKindName (HoldKind kind);

    /** The lock as every thread but the audio thread takes it: blocking, and, while holds are
        being measured, timed. Holds must stay as short as a few swaps. */
    class Hold
    {
    public:
        explicit Hold (SharedAudio& shared, HoldKind kind = HoldKind::unnamed);
        ~Hold();

    private:
        juce::SpinLock& lock;
        const HoldKind kind;
        juce::int64 startNs = 0;
        juce::int64 startCpuNs = 0;
        JUCE_DECLARE_NON_COPYABLE (Hold)
    };

    /** A reader's hold on one buffer's samples, from `pin` until it is released or destroyed.
        Lives on the reader's stack (it neither moves nor copies). */
    class Pin
    {
    public:
        Pin() = default;
        ~Pin() { release(); }

        /** The pinned samples: a buffer that refers to them and owns nothing. Empty when nothing
            was pinned, or the pinned buffer had no samples. */
        const juce::AudioBuffer<float>& audio() const noexcept { return view; }

        /** Lets go of the samples; retired storage with no other pin is freed here. Any thread
            but the audio thread; no lock of the caller's may be held. */
        void release();

    private:
        friend class SharedAudio;
        SharedAudio* owner = nullptr;
        const float* key = nullptr;
        Pin* next = nullptr;
        Pin* previous = nullptr;
        juce::AudioBuffer<float> view;
        JUCE_DECLARE_NON_COPYABLE (Pin)
    };

    /** Pins `buffer`'s current samples into `pin` (released first if it held some). Call with a
        `Hold` taken; allocates nothing for up to 31 channels. */
    void pin (Pin& pin, const juce::AudioBuffer<float>& buffer);

    /** Takes the storage of `old` (leaving it empty), which a swap under the lock has just taken
        out of a shared buffer, and frees it now or, while it is pinned, when its last pin goes.
        Call after the `Hold` is gone, never on the audio thread. */
    void retire (juce::AudioBuffer<float>& old);

    /** Moves on at every `retire`, which every install ends with, so that a reader can tell that
        some shared buffer may have been replaced without reading any samples. It moves after the
        swap, so whoever sees a new count and then pins finds the new audio. Any thread. */
    juce::uint32 installCount() const noexcept { return installs.load(); }

    /** Timing of every `Hold`, for measurements: off until switched on, and then counted from
        zero again. */
    static void measureHolds (bool on);

    /** What was measured of one kind of hold. A hold's processor time is the time its thread ran
        inside it: a hold much longer than its processor time was a holder that the system stopped
        running meanwhile, not work done under the lock. */
    struct HoldFigures
    {
        juce::int64 holds = 0;
        /** The longest hold, and the processor time of that same hold. */
        double longestMs = 0.0;
        double processorMsOfLongest = 0.0;
        /** The most processor time any one hold took: the most work done under the lock. */
        double mostProcessorMs = 0.0;
    };
    static HoldFigures measuredHolds (HoldKind kind);
    /** The longest `Hold` of any kind since holds were last switched on to be measured, in ms. */
    static double longestHoldMs();

    /** Tests and benchmarks only: while holds are measured, `watcher` is called on the holding
        thread as each `Hold` begins (true) and just before it ends (false), so that they can see
        what the holder does inside, whatever the machine's speed. Null for none. */
    using HoldWatcher = void (*) (HoldKind kind, bool holding);
    static void watchHolds (HoldWatcher watcher);

private:
    struct Retired;

    void unpin (Pin& pin);
    static void freeAll (Retired* list);
    bool isPinnedLocked (const float* key) const;

    juce::SpinLock& audioLock;
    /** Guards the lists below. Taken inside a `Hold` only by `pin`, otherwise alone; every hold of
        it is a few pointer moves, and nothing is freed or allocated under it. */
    juce::SpinLock listLock;
    Pin* pins = nullptr;
    Retired* retired = nullptr;
    std::atomic<juce::uint32> installs { 0 };

    /** Updated after the hold has ended, under its own lock, which only measurements take. */
    struct Measured
    {
        juce::SpinLock lock;
        juce::int64 holds = 0;
        juce::int64 longestNs = 0;
        juce::int64 cpuNsOfLongest = 0;
        juce::int64 mostCpuNs = 0;
    };
    static std::atomic<bool> measuring;
    static std::array<Measured, numHoldKinds> measured;
    static std::atomic<HoldWatcher> holdWatcher;

    JUCE_DECLARE_NON_COPYABLE (SharedAudio)
};
} // namespace zvl
