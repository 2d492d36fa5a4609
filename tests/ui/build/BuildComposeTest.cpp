// COMPOSE from the Build page, in process against the stand-in service: what the user set on the
// form is what the service receives.
#include "BuildPageTestAccess.h"
#include "TestSupport.h"
#include "cloud/StandIn.h"
#include "ui/EditorTestAccess.h"

#include <cloud/VeskSession.h>
#include <model/CustomStores.h>

#include <gtest/gtest.h>

using A = EditorTestAccess;
using P = zvl::BuildPageTestAccess;

TEST (BuildCompose, TheServiceReceivesWhatTheFormShows)
{
    vesk::test::StandIn service;
    ASSERT_TRUE (service.isRunning());
    const juce::String token ("tok-build-form"), email ("maker@vesk.example");
    service.addToken (token, email);
    ASSERT_TRUE (zvl::VeskSession::save (token, email));
    // With the custom stores reset, the groove pills are the built-in grooves, as the
    // builtinGrooves checks below expect.
    zvl::resetCustomStoresForTesting();

    ZarvelAudioProcessor processor;
    auto editor = std::make_unique<ZarvelAudioProcessorEditor> (processor);
    A::stopClock (*editor);
    ASSERT_EQ (processor.authState.load(), 3);

    auto& page = A::buildPage (*editor);
    auto& form = *page.getContent();
    form.keyBox.setSelectedId (10, juce::sendNotificationSync); // A
    form.tempoSlider.setValue (96.0, juce::sendNotificationSync);
    form.scalePills[4]->onClick();    // Major
    form.groovePills[3]->onClick();   // a second genre, after the first
    form.moodPills[0]->onClick();     // Dark off
    form.moodPills[5]->onClick();     // Chill on
    form.harmonyPills[1]->onClick();  // Major 7ths as well
    // Clearing the arrangement leaves only the two sections clicked next, so the brief's
    // arrangement is exactly Verse then Hook.
    form.clearButton.onClick();
    form.sectionButtons[1]->onClick(); // Verse
    form.sectionButtons[2]->onClick(); // Hook
    form.vocalistPills[2]->onClick();  // female
    form.lyricsEditor.setText ("city lights", true);
    // The typed lyrics reach the spec only as messages are pumped, so composing waits until they
    // have arrived.
    ASSERT_TRUE (vesk::test::pumpUntil ([&processor] { return processor.spec.lyrics == "city lights"; }));

    P::composeButton (page).onClick();
    ASSERT_TRUE (vesk::test::pumpUntil ([&service] { return service.requestsTo ("POST", "/api/compose").size() > 0; }, 20000));
    // Only the recorded request is checked, so the generation is cancelled once the request is
    // seen.
    processor.cancelGeneration();

    const auto brief = service.requestsTo ("POST", "/api/compose")[0].json();
    EXPECT_EQ ((int) brief["bpm"], 96);
    EXPECT_EQ (brief["key"].toString(), "A");
    EXPECT_EQ (brief["scale"].toString(), "Major");
    const auto grooves = vesk::test::stringsOf (brief["grooves"]);
    ASSERT_EQ (grooves.size(), 2);
    EXPECT_EQ (grooves[0], zvl::builtinGrooves[0]);
    EXPECT_EQ (grooves[1], zvl::builtinGrooves[3]);
    EXPECT_EQ (vesk::test::stringsOf (brief["mood"]), juce::StringArray { "Chill" });
    EXPECT_EQ (vesk::test::stringsOf (brief["harmony"]), (juce::StringArray { "Minor 7ths", "Major 7ths" }));
    EXPECT_EQ (vesk::test::stringsOf (brief["arrangement"]), (juce::StringArray { "Verse", "Hook" }));
    // Comparing the whole JSON catches any field that differs from the processor's brief, not just
    // the fields checked one by one.
    EXPECT_EQ (juce::JSON::toString (brief, true), juce::JSON::toString (processor.spec.toBrief(), true));
    EXPECT_EQ (brief["lyrics"].toString(), "city lights");
    EXPECT_EQ (brief["voiceGender"].toString(), "female");

    processor.backend->stopJob (5000);
    editor.reset();
}
