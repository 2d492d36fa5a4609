/*
 * Chooses the editor timer's interval from its activity and how many frames each tick counts.
 */
#include "EditorClock.h"

namespace zvl
{
int editorTimerMs (const EditorActivity& a)
{
    return a.playing || a.working || a.settling ? editorFrameMs : editorRestMs;
}

int framesPerCallback (int intervalMs)
{
    return intervalMs > editorFrameMs ? intervalMs / editorFrameMs : 1;
}
} // namespace zvl
