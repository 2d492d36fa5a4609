// A folder scan runs on the message thread (a drop on the Build page, a chosen samples folder), so
// however large the folder, it ends soon: it goes a bounded depth and a bounded number of entries.
#include "ModelTestSupport.h"
#include "TestSupport.h"

#include <model/CustomStores.h>

using DrumFolderScan = vesk::test::CleanStoresTest;

TEST_F (DrumFolderScan, StopsAtABoundedDepth)
{
    auto folder = vesk::test::freshDir ("deep-samples");
    auto level = folder;
    for (int depth = 0; depth < 12; ++depth)
    {
        ASSERT_TRUE (level.getChildFile ("kick" + juce::String (depth) + ".wav").replaceWithText ("x"));
        level = level.getChildFile ("d");
        ASSERT_TRUE (level.createDirectory());
    }
    const auto added = zvl::addCustomDrumFolder (folder);
    EXPECT_EQ (added, 7) << "the folder itself and six levels below it";
    int total = 0;
    for (auto& list : zvl::customDrumStore())
        total += (int) list.size();
    EXPECT_EQ (total, 7);
}

TEST_F (DrumFolderScan, StopsAfterABoundedNumberOfEntries)
{
    auto folder = vesk::test::freshDir ("wide-samples");
    for (int sub = 0; sub < 6; ++sub)
    {
        auto dir = folder.getChildFile ("set" + juce::String (sub));
        ASSERT_TRUE (dir.createDirectory());
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE (dir.getChildFile ("snare" + juce::String (i) + ".wav").create());
    }
    zvl::SampleRefusals refused;
    const auto added = zvl::addCustomDrumFiles ({ folder.getFullPathName() }, &refused);
    EXPECT_EQ (added, zvl::maxCustomDrums);
    const auto seen = added + refused.pastCap;
    EXPECT_GT (seen, 4000);
    EXPECT_LT (seen, 6000) << "the scan ends before it has seen everything";
}
