// A JSON reply from the service: the bounded JSON reader, the notes taken from a notes reply and
// the messages made from a refused sign-in or submission.
#include "FuzzEntry.h"

#include <cloud/BackendClient.h>
#include <cloud/FailureMessages.h>
#include <cloud/ServiceRequest.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto reply = zvl::parseJsonBytes (reinterpret_cast<const char*> (data), size);

    std::array<juce::MidiMessageSequence, zvl::numStems> notes;
    BackendClient::parseServerNotes (reply.getProperty ("notes", {}), notes, -1);

    for (const auto status : { 400, 401, 409, 500 })
    {
        zvl::signInFailureMessage ({ status, false }, reply);
        zvl::submitFailureMessage ({ status, false }, reply);
    }
    return 0;
}
