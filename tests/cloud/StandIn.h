#pragma once

#include <juce_core/juce_core.h>

namespace vesk::test
{
/** One request the stand-in service received. Header names are lower case. */
struct StandInRecord
{
    juce::String method, path, body;
    juce::StringPairArray headers;

    juce::String header (const juce::String& name) const { return headers[name.toLowerCase()]; }
    bool hasHeader (const juce::String& name) const { return headers.containsKey (name.toLowerCase()); }
    juce::var json() const { return juce::JSON::parse (body); }
};

/** Runs tests/standin/standin.py on a free loopback port for the life of the object, and points
    the service client at it. Scripts it and reads back what it saw. */
class StandIn
{
public:
    StandIn();
    ~StandIn();

    bool isRunning() const { return port > 0; }
    juce::String baseUrl() const;

    /** Merges settings into the stand-in's configuration (see standin.py's DEFAULT_CONFIG). */
    void configure (const juce::var& settings);
    /** Queues scripted answers: each rule matches a method and a path prefix. A rule with a "gate"
        holds each request it takes until `openGate` opens that gate. */
    void addRule (const juce::var& rule);
    void openGate (const juce::String& gate);
    void addUser (const juce::String& email, const juce::String& password);
    void addToken (const juce::String& token, const juce::String& email);

    juce::Array<StandInRecord> requests() const;
    /** The recorded requests whose path starts with `pathPrefix` (and of `method` unless empty). */
    juce::Array<StandInRecord> requestsTo (const juce::String& method, const juce::String& pathPrefix) const;
    /** The most audio downloads the stand-in served at once. */
    int audioPeak() const;
    /** The notes ([start, end, note], seconds) of the legato bass line that a bass stem of the
        configured length plays when "bassLine" is "legato". */
    juce::var legatoBassNotes() const;

private:
    juce::var control (const juce::String& path, const juce::var& body) const;

    juce::ChildProcess process;
    int port = 0;
};

/** A JSON object from a list of name/value pairs, members in the given order. */
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members);
} // namespace vesk::test
