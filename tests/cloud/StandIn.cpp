#include "StandIn.h"

#include "../TestSupport.h"

#include <cloud/ServiceRequest.h>

namespace vesk::test
{
namespace
{
    // Connection timeout, in milliseconds, for each control request.
    constexpr int controlTimeoutMs = 5000;
    // Caps how many characters the constructor collects while looking for the end of the port
    // line.
    constexpr int maxPortLineBytes = 64;
} // namespace

StandIn::StandIn()
{
    const auto script = sourceDir().getChildFile ("tests/standin/standin.py");
    // If the process fails to start, port stays 0, so isRunning is false and the client's base URL
    // is left alone.
    if (! process.start (juce::StringArray { "/usr/bin/python3", script.getFullPathName() },
                         juce::ChildProcess::wantStdOut))
        return;

    // The first line the stand-in prints is "PORT <n>", once it listens.
    juce::String line;
    char c = 0;
    // Reads one byte at a time so that nothing after the newline is consumed. It stops at the
    // newline, at the end of the output, or after 64 characters.
    while (line.length() < maxPortLineBytes && process.readProcessOutput (&c, 1) == 1 && c != '\n')
        line << c;

    // For example, "PORT 40123" sets port to 40123. Any other first line leaves port at 0.
    if (line.startsWith ("PORT "))
        port = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();

    // The client is redirected only when a usable port was parsed.
    if (port > 0)
        zvl::setServiceBaseUrlForTesting (baseUrl());
}

StandIn::~StandIn()
{
    // Resets the client's override with an empty URL, whether or not the constructor set one.
    zvl::setServiceBaseUrlForTesting ({});
    if (process.isRunning())
        process.kill();
}

juce::String StandIn::baseUrl() const
{
    return "http://127.0.0.1:" + juce::String (port);
}

juce::var StandIn::control (const juce::String& path, const juce::var& body) const
{
    auto url = juce::URL (baseUrl() + path);
    // A void body selects a GET with nothing sent. Any other body is serialised as JSON and
    // POSTed.
    const bool post = ! body.isVoid();
    if (post)
        url = url.withPOSTData (juce::JSON::toString (body));

    auto stream = url.createInputStream (juce::URL::InputStreamOptions (post ? juce::URL::ParameterHandling::inPostData
                                                                               : juce::URL::ParameterHandling::inAddress)
                                             .withConnectionTimeoutMs (controlTimeoutMs));
    // A connection that fails gives a void var. The setters below discard the result either way.
    return stream != nullptr ? juce::JSON::parse (stream->readEntireStreamAsString()) : juce::var();
}

void StandIn::configure (const juce::var& settings) { control ("/__standin/config", settings); }

void StandIn::addRule (const juce::var& rule)
{
    // The rules endpoint takes an array, so a single rule is sent as a one-element array.
    juce::Array<juce::var> rules { rule };
    control ("/__standin/rules", rules);
}

void StandIn::openGate (const juce::String& gate) { control ("/__standin/open", object ({ { "gate", gate } })); }

void StandIn::addUser (const juce::String& email, const juce::String& password)
{
    // The email becomes the member name and the password its value, so one call sends {email:
    // password}.
    control ("/__standin/users", object ({ { email.toRawUTF8(), password } }));
}

void StandIn::addToken (const juce::String& token, const juce::String& email)
{
    // Sends {token: email}, so the token is the member name.
    control ("/__standin/tokens", object ({ { token.toRawUTF8(), email } }));
}

juce::Array<StandInRecord> StandIn::requests() const
{
    juce::Array<StandInRecord> out;
    // Sent as a GET. If the answer is not a JSON array, the result is empty.
    const auto list = control ("/__standin/requests", {});
    if (auto* items = list.getArray())
    {
        for (const auto& item : *items)
        {
            StandInRecord record;
            record.method = item["method"].toString();
            record.path = item["path"].toString();
            record.body = item["body"].toString();
            // Records without a headers object keep an empty header set. Each header value is
            // stored as a string.
            if (auto* headers = item["headers"].getDynamicObject())
                for (const auto& property : headers->getProperties())
                    record.headers.set (property.name.toString(), property.value.toString());
            out.add (record);
        }
    }
    return out;
}

juce::Array<StandInRecord> StandIn::requestsTo (const juce::String& method, const juce::String& pathPrefix) const
{
    juce::Array<StandInRecord> out;
    for (const auto& record : requests())
        if ((method.isEmpty() || record.method == method) && record.path.startsWith (pathPrefix))
            out.add (record);
    return out;
}

int StandIn::audioPeak() const
{
    // A failed request or a missing "audioPeak" member converts to 0.
    return (int) control ("/__standin/stats", {})["audioPeak"];
}

juce::var StandIn::legatoBassNotes() const { return control ("/__standin/bassline", {}); }

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    // The returned var holds the object by reference count, so nothing is freed here.
    auto* obj = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        obj->setProperty (juce::Identifier (name), value);
    return juce::var (obj);
}
} // namespace vesk::test
