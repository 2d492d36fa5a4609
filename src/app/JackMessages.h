#pragma once

namespace zvl
{
/** While one lives, the JACK client library's own error and information lines are dropped
    instead of printed. For the framework's scans of a JACK server that the probe found not
    running: the library then says "Cannot connect to server socket" and "jack server is not
    running" on standard error at every scan, which reads as a fault where there is none (the
    application simply plays through another device). Outside one, the library's lines go where
    the library itself would print them, so a real fault with a running server is still told.
    Message thread; does nothing where no JACK library can be loaded. */
class QuietJackLibrary
{
public:
    QuietJackLibrary();
    ~QuietJackLibrary();

    QuietJackLibrary (const QuietJackLibrary&) = delete;
    QuietJackLibrary& operator= (const QuietJackLibrary&) = delete;
};
} // namespace zvl
