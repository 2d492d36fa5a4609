#pragma once

#include "RenderWorker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zvl
{
/** Where a wanted render stands, for the message thread's decisions. */
enum class RenderStep
{
    ready,   ///< the file for the wanted state is there (it may be empty: nothing to render)
    pending, ///< its render is queued or running
    start    ///< nothing is on its way for it yet
};

/** The step for `wanted`, given the state the last finished render was made for (`settled`) and
    the state of the last render asked for (`requested`). */
RenderStep renderStepFor (const juce::String& wanted, const juce::String& settled, const juce::String& requested);

/** Whether a finished render for `resultState` may be used now that `wanted` is current: a
    render for an outdated state is thrown away. */
bool acceptRender (const juce::String& resultState, const juce::String& wanted);

/** Tells when a state has held long enough to be worth a background render: while a knob is
    being turned the state changes on every tick, and each of those renders would be thrown away. */
class SettledState
{
public:
    explicit SettledState (juce::uint32 holdMs) : hold (holdMs) {}

    /** Notes `state` as seen at `nowMs` and says whether it has been the same for the hold time. */
    bool settled (const juce::String& state, juce::uint32 nowMs);

private:
    juce::uint32 hold;
    juce::String last;
    juce::uint32 since = 0;
};

/** A file rendered on a worker for a given state of the song and kept while that state holds, so
    that a drag or an export finds it ready instead of rendering on the message thread. Each state
    is named by a fingerprint the owner computes (see fullMixSignature); a render finished for a
    state that is no longer wanted is discarded and its file deleted. The file of a state that was
    never handed out is deleted when a newer state replaces it.

    Message thread only, apart from the render functions, which run on the worker. The owner
    component holds it as a member; results come back through the message loop and are dropped
    when the owner (or this object) is gone. Destruction drops queued renders and waits for the
    running one, which is told to stop through the flag it is given: a render that passes the
    flag on ends within a piece of its work, so the wait is short. */
class PreparedRender
{
public:
    /** Makes the file; `stopping` becomes true when nobody wants it any more, and the render
        should then give up soon (its result is thrown away whatever it returns). */
    using Render = RenderToFile;

    explicit PreparedRender (juce::Component& owner);
    ~PreparedRender();

    /** Makes sure the file for `state` is ready or on its way: starts `render` on the worker when
        neither. */
    void prepare (const juce::String& state, Render render);

    /** The ready file for `state`, handed out (it is kept from now on: a drop target or an export
        reads it later). Empty while it is not ready, in which case its render is started, and
        when the render had nothing to write or could not write it: then `whyNone` (when given)
        receives the reason the render gave, and a render that failed so is made again at the
        next take. */
    juce::File take (const juce::String& state, Render render, juce::String* whyNone = nullptr);

    /** A render for the latest wanted state is queued or running. */
    bool isPreparing() const;

    /** The file for `state` is ready (it may be empty: nothing to render). */
    bool isReadyFor (const juce::String& state) const { return state.isNotEmpty() && state == settled; }

    /** Runs on the message thread whenever a render for the wanted state has finished. */
    std::function<void()> onReady;

    /** Drops what is queued, waits for the running render and forgets every state; the next
        prepare or take starts again. */
    void cancelAndWait();

private:
    void finished (const juce::String& state, const juce::File& file, const juce::String& whyNone);
    void forgetSettled();

    juce::Component& owner;
    juce::String requested, settled;
    juce::File settledFile;
    /** Why the settled render made no file, when it could not write one. */
    juce::String settledWhyNone;
    bool handedOut = false;
    std::shared_ptr<std::atomic<int>> latestRequest = std::make_shared<std::atomic<int>> (0);
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    std::unique_ptr<RenderWorker> worker = std::make_unique<RenderWorker>();

    JUCE_DECLARE_NON_COPYABLE (PreparedRender)
};
} // namespace zvl
