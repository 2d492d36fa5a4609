#pragma once

#include "SharedAudio.h"

#include <atomic>

namespace zvl
{
/** Audio is converted to the device's rate before it is installed, and a download or a file read
    takes seconds: the device may change its rate in between. The background conversion takes
    only what was installed when the change came, so audio installed afterwards at the old rate
    would play at the wrong speed and pitch for good.

    Runs `install` under a hold of `kind` when the device's rate, read under that hold, is still
    `madeAt`, the rate the audio was converted to; returns false, with nothing done, when it is
    not: the caller converts it again, outside the hold, and tries once more. The device sets its
    rate under a hold too, so audio installed here is at the rate played. */
template <typename Install>
bool installIfStillAt (SharedAudio& shared, SharedAudio::HoldKind kind, const std::atomic<double>& deviceRate,
                       double madeAt, Install&& install)
{
    const SharedAudio::Hold hold (shared, kind);
    if (! juce::approximatelyEqual (deviceRate.load(), madeAt))
        return false;
    install();
    return true;
}
} // namespace zvl
