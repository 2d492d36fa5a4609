// The drag-out chip: when a drag starts, what it hands the system, and that it stays usable.
#include "TestSupport.h"

#include <ui/output/DragChip.h>

#include <gtest/gtest.h>

namespace
{
// Builds a left-button drag event on c whose press point is `down` and current point is `now`, so
// the chip measures the gesture as the distance between the two; press and event share one
// timestamp, and the event is marked as already dragged.
juce::MouseEvent dragEvent (juce::Component& c, juce::Point<float> down, juce::Point<float> now)
{
    const auto t = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), now, juce::ModifierKeys::leftButtonModifier,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, t, down, t, 1, true);
}

// Each test gets a chip whose provider and startDrag only record what happens: `renders` counts
// provider calls, `starts` counts startDrag calls, `accept` is what startDrag reports back,
// `handed` keeps the offered URIs, and `pendingEnd` keeps the end callback so a test can finish
// the drag itself.
struct ChipFixture : ::testing::Test
{
    zvl::DragChip chip;
    juce::File file;
    int renders = 0;
    int starts = 0;
    bool accept = true;
    juce::StringArray handed;
    std::function<void()> pendingEnd;

    void SetUp() override
    {
        // The file must exist on disk: NoFileNeverEntersDragging shows that a missing path or a
        // folder never starts a drag.
        file = vesk::test::freshDir ("chip").getChildFile ("VESK-Instrumental-145bpm.wav");
        file.replaceWithText ("RIFF");
        chip.setBounds (0, 0, 86, 30);
        // Swapped out per test; a test that needs an empty or missing file assigns its own
        // provider.
        chip.provider = [this]
        {
            ++renders;
            return file;
        };
        // The chip must hand itself as the source; a refused drag is simulated by setting `accept`
        // to false before the gesture.
        chip.startDrag = [this] (const juce::StringArray& uris, juce::Component* source, std::function<void()> onEnd)
        {
            EXPECT_EQ (source, &chip);
            ++starts;
            handed = uris;
            pendingEnd = std::move (onEnd);
            return accept;
        };
    }

    // Calls mouseDrag directly, with the press always at (10, 10) and no mouseDown first, so each
    // call is measured from the same point.
    void drag (float dx, float dy = 0.0f) { chip.mouseDrag (dragEvent (chip, { 10.0f, 10.0f }, { 10.0f + dx, 10.0f + dy })); }
};
} // namespace

TEST_F (ChipFixture, FivePixelsDoNotStartSixDo)
{
    // Both gestures are exactly 5 pixels long: 5 along x, and 3 and 4 give sqrt(9 + 16) = 5.
    // Neither starts a drag; 6 along x does.
    drag (5.0f);
    drag (3.0f, 4.0f);
    EXPECT_EQ (starts, 0);
    EXPECT_EQ (renders, 0) << "nothing is rendered for a gesture that is not a drag";
    EXPECT_FALSE (chip.isDragging());

    drag (6.0f);
    EXPECT_EQ (starts, 1);
    EXPECT_TRUE (chip.isDragging());
    ASSERT_EQ (handed.size(), 1);
    // The single offered entry is the file's URI as fileUriFor builds it.
    EXPECT_EQ (handed[0], zvl::fileUriFor (file));
}

TEST_F (ChipFixture, OneDragAtATimeAndUsableAgainWhenItEnds)
{
    drag (20.0f);
    drag (30.0f);
    // The second gesture reaches the chip while the first drag is still pending, and startDrag is
    // not called again.
    EXPECT_EQ (starts, 1) << "a further gesture during a drag does nothing";
    ASSERT_TRUE (pendingEnd != nullptr);
    // Ending the drag through the kept callback is what returns the chip to its idle state.
    pendingEnd();
    EXPECT_FALSE (chip.isDragging());
    drag (20.0f);
    EXPECT_EQ (starts, 2);
}

TEST_F (ChipFixture, RefusedDragLeavesTheChipUsable)
{
    accept = false;
    drag (20.0f);
    EXPECT_EQ (starts, 1);
    // When startDrag returns false the chip clears its dragging state at once, because no end
    // callback will follow.
    EXPECT_FALSE (chip.isDragging()) << "the system never calls back for a drag it refused";
    accept = true;
    drag (20.0f);
    EXPECT_EQ (starts, 2);
    EXPECT_TRUE (chip.isDragging());
}

TEST_F (ChipFixture, NoFileNeverEntersDragging)
{
    struct Case { const char* name; std::function<juce::File()> provider; };
    const auto folder = vesk::test::freshDir ("chip-folder");
    // Four ways of getting no usable file: no provider at all, a default File, a path that does
    // not exist, and a directory. None of them may call startDrag.
    for (const auto& c : { Case { "empty provider", nullptr }, Case { "empty file", [] { return juce::File(); } },
                           Case { "missing file", [folder] { return folder.getChildFile ("gone.wav"); } },
                           Case { "folder", [folder] { return folder; } } })
    {
        chip.provider = c.provider;
        drag (20.0f);
        EXPECT_FALSE (chip.isDragging()) << c.name;
    }
    EXPECT_EQ (starts, 0);
}

TEST_F (ChipFixture, AGestureThatFindsNothingToDragSaysSoOnce)
{
    // The chip reports through onNothingToDrag; the provider here always returns an empty file.
    int told = 0;
    chip.onNothingToDrag = [&told] { ++told; };
    chip.provider = [this]
    {
        ++renders;
        return juce::File();
    };

    // Nothing on its way: the first move past the start distance says so, the later ones ask no more.
    chip.mouseDown (dragEvent (chip, { 10.0f, 10.0f }, { 10.0f, 10.0f }));
    drag (20.0f);
    drag (30.0f);
    drag (40.0f);
    EXPECT_EQ (told, 1);
    // Three moves past the start distance ask the provider only once and report only once in the
    // same gesture.
    EXPECT_EQ (renders, 1);
    EXPECT_FALSE (chip.isDragging());

    // A new gesture asks again.
    chip.mouseDown (dragEvent (chip, { 10.0f, 10.0f }, { 10.0f, 10.0f }));
    drag (20.0f);
    EXPECT_EQ (told, 2);

    // A render on its way: the held gesture waits, and says so only when the render wrote nothing.
    chip.mouseDown (dragEvent (chip, { 10.0f, 10.0f }, { 10.0f, 10.0f }));
    // While a render is in progress, the held gesture waits for the file instead of giving up, and
    // it reports nothing yet.
    chip.setPreparing (true);
    drag (20.0f);
    EXPECT_TRUE (chip.isWaitingForFile());
    EXPECT_EQ (told, 2);
    chip.setPreparing (false);
    // The render ends with nothing written, so the waiting gesture reports then, which makes three
    // reports in total.
    chip.fileReady();
    EXPECT_EQ (told, 3);
    EXPECT_FALSE (chip.isDragging());

    // A render that wrote its file is dragged, and says nothing.
    chip.mouseDown (dragEvent (chip, { 10.0f, 10.0f }, { 10.0f, 10.0f }));
    chip.setPreparing (true);
    drag (20.0f);
    // The provider is replaced before fileReady, so the waiting gesture finds the file and starts
    // the only drag of this test.
    chip.provider = [this] { return file; };
    chip.setPreparing (false);
    chip.fileReady();
    EXPECT_EQ (told, 3);
    EXPECT_TRUE (chip.isDragging());
    EXPECT_EQ (starts, 1);
}

// The end callback outlives the chip it came from; calling it after the chip has been destroyed
// must have no effect.
TEST_F (ChipFixture, CallbackAfterTheChipIsGoneDoesNothing)
{
    auto other = std::make_unique<zvl::DragChip>();
    other->setBounds (0, 0, 86, 30);
    other->provider = [this] { return file; };
    std::function<void()> end;
    other->startDrag = [&end] (const juce::StringArray&, juce::Component*, std::function<void()> onEnd)
    {
        end = std::move (onEnd);
        return true;
    };
    other->mouseDrag (dragEvent (*other, { 0.0f, 0.0f }, { 20.0f, 0.0f }));
    ASSERT_TRUE (other->isDragging());
    other.reset();
    end(); // must not touch the deleted chip
}

TEST (FileUri, PercentEncodesEverythingButUnreservedAndSlashes)
{
    struct Case { const char* path; const char* uri; };
    // Slashes and unreserved characters such as '-' and '.' pass through unchanged. Space, '+',
    // '%', '#' and '?' are percent-encoded, and so is each UTF-8 byte of a non-ASCII letter.
    for (const auto& c : { Case { "/tmp/VESK/VESK-Drums-145bpm.wav", "file:///tmp/VESK/VESK-Drums-145bpm.wav" },
                           Case { "/home/me/My Songs/a b.wav", "file:///home/me/My%20Songs/a%20b.wav" },
                           Case { "/home/me/Müsik/ß+%#?.wav", "file:///home/me/M%C3%BCsik/%C3%9F%2B%25%23%3F.wav" } })
    {
        const auto uri = zvl::fileUriFor (juce::File (juce::String::fromUTF8 (c.path)));
        EXPECT_EQ (uri, juce::String (c.uri)) << c.path;
        // Read back as a receiver does.
        EXPECT_EQ (juce::URL::removeEscapeChars (uri.fromFirstOccurrenceOf ("file://", false, false)),
                   juce::String::fromUTF8 (c.path));
    }
}

TEST (DragChipCaption, ArrowThenLabel)
{
    // The caption is the label after a fixed UTF-8 prefix and one space.
    EXPECT_EQ (zvl::dragChipCaption ("FULL WAV"), juce::String::fromUTF8 ("\xe2\xa4\x93 FULL WAV"));
}

TEST (UriList, EveryLineEndsWithCrLfOnceTheFrameworkJoinsTheEntries)
{
    // The framework's X11 drag joins the entries with CR LF (and keeps an entry that already has
    // a scheme as it is); what it offers must be a text/uri-list whose last line ends too.
    const juce::StringArray one { "file:///tmp/VESK/VESK-Drums-145bpm.mid" };
    // With a single entry, the joined text is that entry alone, so the entry itself must carry the
    // closing CR LF.
    EXPECT_EQ (zvl::uriListEntries (one).joinIntoString ("\r\n"), "file:///tmp/VESK/VESK-Drums-145bpm.mid\r\n");
    for (const auto& entry : zvl::uriListEntries (one))
        EXPECT_TRUE (entry.matchesWildcard ("?*://*", false)) << "passed on untouched";

    const juce::StringArray two { "file:///a.wav", "file:///b%20c.wav" };
    EXPECT_EQ (zvl::uriListEntries (two).joinIntoString ("\r\n"), "file:///a.wav\r\nfile:///b%20c.wav\r\n");
    // An empty list gives no entries.
    EXPECT_TRUE (zvl::uriListEntries ({}).isEmpty());
}
