/*
 * Runs zvl::scanPlugins on folders built per case and on the system search with saved folders. The
 * built folders are one holding the mda LV2 bundle, an empty one, one holding the test VST3, and
 * one with a bundle whose library is plain text. It checks PluginScanResult's candidates (plug-ins
 * seen), found (those that loaded), placeName and folderPath. It also checks the texts built by
 * scanResultText and scanNotSavedText. Those two text builders are fed hand-made results and save
 * outcomes, so their wording is checked without scanning.
 */
#include "HostingFixtures.h"
#include "TestSupport.h"

#include <engine/PluginScanner.h>

#include <gtest/gtest.h>

using namespace vesk::test;

namespace
{
// Linear search by fileOrIdentifier. The pointer returned points into the caller's array and stays
// valid only while that array does.
const juce::PluginDescription* findById (const juce::Array<juce::PluginDescription>& list, const juce::String& id)
{
    for (auto& d : list)
        if (d.fileOrIdentifier == id)
            return &d;
    return nullptr;
}

// The stop callback always says false, so each scan runs to its end.
zvl::PluginScanResult scan (const juce::File& folder, const juce::StringArray& saved = {})
{
    return zvl::scanPlugins (folder, saved, [] { return false; });
}
} // namespace

TEST (PluginScan, AFolderHoldingMdaFindsItsInstrumentsOnly)
{
    // The mda bundle must be installed on the machine; the test stops here otherwise.
    ASSERT_TRUE (mdaBundle().isDirectory()) << "mda-lv2 must be installed";
    const auto folder = folderHolding (mdaBundle(), freshDir ("mda"));

    const auto result = scan (folder);
    const auto* jx10 = findById (result.found, mdaJx10);
    ASSERT_NE (jx10, nullptr);
    EXPECT_EQ (jx10->pluginFormatName, "LV2");
    EXPECT_TRUE (jx10->isInstrument);
    // found equals candidates, so every LV2 plug-in that lv2PluginsInFolder lists in this folder
    // loaded.
    EXPECT_EQ (result.candidates, zvl::lv2PluginsInFolder (folder).size());
    EXPECT_EQ (result.found.size(), result.candidates);
    EXPECT_EQ (result.placeName, folder.getFullPathName());
    EXPECT_EQ (result.folderPath, folder.getFullPathName());
    // Every identifier carries the mda prefix, so nothing from the system folders leaks into a
    // scan of one folder.
    for (auto& d : result.found)
        EXPECT_TRUE (d.fileOrIdentifier.startsWith ("http://drobilla.net/plugins/mda/")) << d.fileOrIdentifier;
}

TEST (PluginScan, AnEmptyFolderFindsNothingEvenThoughSystemPluginsExist)
{
    const auto folder = freshDir ("empty");
    const auto result = scan (folder);
    EXPECT_EQ (result.candidates, 0);
    EXPECT_TRUE (result.found.isEmpty());
    // The empty-folder text names the folder, suggests scanning another, and states which formats
    // are hosted.
    EXPECT_EQ (zvl::scanResultText (result),
               "No LV2 or VST3 plug-ins found in " + folder.getFullPathName()
                   + juce::String::fromUTF8 (". If your instruments are in another folder, use INST → Scan a folder… (e.g. ~/.vst3 or ~/.lv2)."
                                             " Note: VESK hosts LV2 and VST3 only — not VST2 (.so) plug-ins."));
}

TEST (PluginScan, AFolderHoldingOurVst3FindsIt)
{
    const auto folder = folderHolding (impulseBundle(), freshDir ("vst3"));
    const auto result = scan (folder);
    ASSERT_EQ (result.found.size(), 1);
    EXPECT_EQ (result.candidates, 1);
    EXPECT_EQ (result.found[0].pluginFormatName, "VST3");
    EXPECT_EQ (result.found[0].name, "VeskImpulse");
    EXPECT_TRUE (result.found[0].isInstrument);
    EXPECT_EQ (zvl::scanResultText (result), juce::String::fromUTF8 ("1 instrument found — open INST → Load instrument."));
}

TEST (PluginScan, WithoutAFolderItSearchesTheSystemAndTheSavedFolders)
{
    const auto saved = folderHolding (impulseBundle(), freshDir ("saved"));
    // A default File, a missing path and a file inside a bundle are not folders. Each falls back
    // to the system search plus the saved folders. A saved folder that does not exist is passed
    // over without ending the search.
    for (const auto& notAFolder : { juce::File(), saved.getChildFile ("missing"), impulseBundle().getChildFile ("Contents/x86_64-linux/VeskImpulse.so") })
    {
        const auto result = scan (notAFolder, { saved.getFullPathName(), "/does/not/exist" });
        EXPECT_EQ (result.placeName, "your system plug-in folders");
        EXPECT_NE (findById (result.found, mdaJx10), nullptr) << "default LV2 locations";
        bool foundImpulse = false;
        for (auto& d : result.found)
            foundImpulse = foundImpulse || d.name == "VeskImpulse";
        EXPECT_TRUE (foundImpulse) << "saved folder";
    }
}

TEST (PluginScan, ResultTextsCountAndNameThePlace)
{
    // When anything is found, only the found count is used, singular or plural. When nothing
    // loaded, the text counts the candidates instead, with plug-in or plug-ins.
    struct Case { int found; int candidates; const char* expected; };
    const Case cases[] = {
        { 1, 1, "1 instrument found — open INST → Load instrument." },
        { 3, 7, "3 instruments found — open INST → Load instrument." },
        { 0, 1, "1 plug-in found in your system plug-in folders, but none could be loaded (they may be an incompatible"
                " format or architecture). VESK hosts 64-bit LV2 and VST3 only." },
        { 0, 2, "2 plug-ins found in your system plug-in folders, but none could be loaded (they may be an incompatible"
                " format or architecture). VESK hosts 64-bit LV2 and VST3 only." },
    };
    for (const auto& c : cases)
    {
        zvl::PluginScanResult r;
        r.candidates = c.candidates;
        r.placeName = "your system plug-in folders";
        for (int i = 0; i < c.found; ++i)
            r.found.add ({});
        EXPECT_EQ (zvl::scanResultText (r), juce::String::fromUTF8 (c.expected));
    }
}

TEST (PluginScan, APluginThatCannotBeLoadedIsCountedButNotFound)
{
    const auto folder = freshDir ("broken");
    const auto bundle = folder.getChildFile ("Broken.vst3");
    // A bundle laid out like a VST3, but whose library is plain text, is counted as a candidate
    // that fails to load.
    ASSERT_TRUE (bundle.getChildFile ("Contents/x86_64-linux").createDirectory());
    bundle.getChildFile ("Contents/x86_64-linux/Broken.so").replaceWithText ("not a shared object");

    const auto result = scan (folder);
    EXPECT_EQ (result.candidates, 1);
    EXPECT_TRUE (result.found.isEmpty());
    EXPECT_EQ (zvl::scanResultText (result),
               "1 plug-in found in " + folder.getFullPathName()
                   + ", but none could be loaded (they may be an incompatible format or architecture)."
                     " VESK hosts 64-bit LV2 and VST3 only.");
}

TEST (PluginScan, TheNoticeNamesEachFileOfTheScanThatWasNotSaved)
{
    // Each failed save adds its own sentence, carrying the failure message in parentheses. The
    // list sentence comes first, the folder sentence second, joined by a space. Two successes give
    // an empty text.
    const auto ok = juce::Result::ok();
    const auto full = juce::Result::fail ("the disk is full");
    const juce::String list = "The plug-in list (plugins.xml) could not be saved (the disk is full), so VESK will not remember this scan next time.";
    const juce::String folder = "The folder was not remembered: scan-folders.txt could not be saved (the disk is full), so later scans "
                                "of your system plug-in folders will not look in it.";
    const struct
    {
        juce::Result listSaved, folderSaved;
        juce::String said;
    } cases[] { { ok, ok, {} }, { full, ok, list }, { ok, full, folder }, { full, full, list + " " + folder } };
    for (const auto& c : cases)
        EXPECT_EQ (zvl::scanNotSavedText (c.listSaved, c.folderSaved), c.said);
}
