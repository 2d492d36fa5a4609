#pragma once

namespace zvl
{
/** From now on, this process's every load of the JACK client library fails as if it were not
    installed, so the framework's JACK device type finds no device and calls nothing of it. For a
    server that did not answer the probe: its library would hold the calling thread for as long as
    it does not answer. Only the standalone application, whose loads pass through
    src/app/JackGate.cpp, has the gate; call it before the audio devices are first scanned. */
void shutJackGate();
} // namespace zvl
