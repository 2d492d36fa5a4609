#include <cloud/VeskSession.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
int modeOf (const juce::File& f)
{
    struct stat info {};
    if (::stat (f.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    return (int) (info.st_mode & 0777);
}
} // namespace

TEST (SessionFile, ReadsOnlyATokenObjectAsSignedIn)
{
    const struct
    {
        const char* text;
        bool signedIn;
        const char* email;
    } cases[] = {
        { "[]", false, "" },
        { "plain text", false, "" },
        { "{\"email\": \"a@b.c\"}", false, "a@b.c" },
        { "{\"token\": \"tok\"}", true, "" },
        { "{\"token\": \"tok\", \"email\": \"a@b.c\", \"other\": 1}", true, "a@b.c" },
    };

    for (const auto& c : cases)
    {
        auto f = zvl::VeskSession::file();
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithText (c.text));
        const auto account = zvl::VeskSession::load();
        EXPECT_EQ (account.signedIn, c.signedIn) << c.text;
        EXPECT_EQ (account.email, c.email) << c.text;
    }

    zvl::VeskSession::file().deleteFile();
    EXPECT_FALSE (zvl::VeskSession::load().signedIn);
    zvl::VeskSession::file().createDirectory();
    EXPECT_FALSE (zvl::VeskSession::load().signedIn) << "a folder named session.json";
    zvl::VeskSession::file().deleteRecursively();
}

TEST (SessionFile, TokenIsWrittenPrivatelyAndAtomically)
{
    const auto f = zvl::VeskSession::file();
    f.getParentDirectory().createDirectory();
    ::chmod (f.getParentDirectory().getFullPathName().toRawUTF8(), 0755);
    ASSERT_TRUE (f.replaceWithText ("old"));
    ::chmod (f.getFullPathName().toRawUTF8(), 0644);

    ASSERT_TRUE (zvl::VeskSession::save ("secret-token", "me@example.com"));

    EXPECT_EQ (modeOf (f), 0600);
    EXPECT_EQ (modeOf (f.getParentDirectory()), 0755) << "a folder that exists keeps its mode";
    EXPECT_EQ (f.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0)
        << "no temporary file left behind";

    const auto text = f.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";
    EXPECT_LT (text.indexOf ("\"token\""), text.indexOf ("\"email\""));

    const auto account = zvl::VeskSession::load();
    EXPECT_TRUE (account.signedIn);
    EXPECT_EQ (account.token, "secret-token");
    EXPECT_EQ (account.email, "me@example.com");

    EXPECT_TRUE (zvl::VeskSession::remove());
    EXPECT_FALSE (zvl::VeskSession::load().signedIn);
}

TEST (SessionFile, FoldersItCreatesAreTheOwnersOnly)
{
    const auto vesk = zvl::VeskSession::file().getParentDirectory();
    const auto company = vesk.getParentDirectory();
    company.deleteRecursively();

    ASSERT_TRUE (zvl::VeskSession::save ("tok", "a@b.c"));
    EXPECT_EQ (modeOf (company), 0700);
    EXPECT_EQ (modeOf (vesk), 0700);
    EXPECT_EQ (modeOf (zvl::VeskSession::file()), 0600);

    ::chmod (company.getFullPathName().toRawUTF8(), 0751);
    ASSERT_TRUE (zvl::VeskSession::save ("tok2", "a@b.c"));
    EXPECT_EQ (modeOf (company), 0751);
    company.deleteRecursively();
}
