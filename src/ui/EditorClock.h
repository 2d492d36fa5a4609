#pragma once

namespace zvl
{
/** What the editor's timer found under way on its last tick. */
struct EditorActivity
{
    bool playing = false;  // the transport runs: the playhead and the meters follow it
    bool working = false;  // a job, a stem separation or a sign-in request is under way
    bool settling = false; // something on screen still glides to rest (a meter falling back, a card fading)
};

/** The editor's frame while something moves. Counters the editor keeps (notices, undo snapshots,
    the account refresh) are counted in these frames. */
constexpr int editorFrameMs = 33;
/** The editor's poll at rest: slow enough to cost next to nothing, quick enough that a change made
    behind the editor (a saved state loaded, an account refresh, a finished render) shows within a
    fraction of a second. A whole number of frames, so that the counters keep their meaning. */
constexpr int editorRestFrames = 8;
constexpr int editorRestMs = editorFrameMs * editorRestFrames;

/** The timer interval that suits what is under way: frames while anything moves, else the rest poll. */
int editorTimerMs (const EditorActivity&);

/** How many frames one timer callback at `intervalMs` stands for (at least one). */
int framesPerCallback (int intervalMs);
} // namespace zvl
