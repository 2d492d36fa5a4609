#include "PreparedRender.h"

namespace zvl
{
RenderStep renderStepFor (const juce::String& wanted, const juce::String& settled, const juce::String& requested)
{
    if (wanted == settled)
        return RenderStep::ready;
    return wanted == requested ? RenderStep::pending : RenderStep::start;
}

bool acceptRender (const juce::String& resultState, const juce::String& wanted)
{
    return resultState == wanted;
}

bool SettledState::settled (const juce::String& state, juce::uint32 nowMs)
{
    if (state != last)
    {
        last = state;
        since = nowMs;
    }
    return nowMs - since >= hold;
}

PreparedRender::PreparedRender (juce::Component& o) : owner (o) {}

PreparedRender::~PreparedRender()
{
    *alive = false;
    worker->stopAndWait();
    if (! handedOut)
        settledFile.deleteFile();
}

void PreparedRender::prepare (const juce::String& state, Render render)
{
    // A ready file someone removed from the temporary folder is made again.
    if (state == settled && settledFile.getFullPathName().isNotEmpty() && ! settledFile.existsAsFile())
        forgetSettled();

    if (renderStepFor (state, settled, requested) != RenderStep::start)
        return;

    requested = state;
    const int request = ++*latestRequest;
    juce::Component::SafePointer<juce::Component> safeOwner (&owner);
    worker->post ([this, state, request, render, safeOwner, latest = latestRequest, life = alive] (const std::atomic<bool>& stopping)
    {
        // A render asked for and overtaken while it waited in the queue is not worth doing.
        if (stopping.load() || latest->load() != request || render == nullptr)
            return;
        juce::String whyNone;
        const auto file = render (stopping, whyNone);
        // Stopped, it may have given up half way, and an empty file would pass for "nothing to
        // render" if the same state were asked for again before this result came back.
        if (stopping.load())
        {
            file.deleteFile();
            return;
        }
        juce::MessageManager::callAsync ([this, state, file, whyNone, safeOwner, life]
        {
            if (safeOwner == nullptr || ! *life)
            {
                file.deleteFile();
                return;
            }
            finished (state, file, whyNone);
        });
    });
}

juce::File PreparedRender::take (const juce::String& state, Render render, juce::String* whyNone)
{
    prepare (state, std::move (render));
    if (state != settled)
        return {};
    if (settledWhyNone.isNotEmpty())
    {
        // Told once; the disk may have room by the next take, which renders again.
        if (whyNone != nullptr)
            *whyNone = settledWhyNone;
        forgetSettled();
        return {};
    }
    if (settledFile.existsAsFile())
        handedOut = true;
    return settledFile;
}

bool PreparedRender::isPreparing() const
{
    return requested.isNotEmpty() && requested != settled;
}

void PreparedRender::finished (const juce::String& state, const juce::File& file, const juce::String& whyNone)
{
    if (! acceptRender (state, requested))
    {
        file.deleteFile();
        return;
    }
    if (! handedOut && settledFile != file)
        settledFile.deleteFile();
    settled = state;
    settledFile = file;
    settledWhyNone = whyNone;
    handedOut = false;
    if (onReady != nullptr)
        onReady();
}

void PreparedRender::forgetSettled()
{
    if (! handedOut)
        settledFile.deleteFile();
    if (requested == settled)
        requested.clear();
    settled.clear();
    settledFile = juce::File();
    settledWhyNone.clear();
    handedOut = false;
}

void PreparedRender::cancelAndWait()
{
    worker->stopAndWait();
    worker = std::make_unique<RenderWorker>();
    ++*latestRequest;
    forgetSettled();
    requested.clear();
}
} // namespace zvl
