/*
 * Checks that MessageTable reads message texts from messages.json in Settings::resourceDir and
 * fills placeholders from the settings. The fixture loads the build's resource directory with
 * fixed setting values, and the tests compare texts with those values already in place. A separate
 * test uses a temporary folder to show that a missing or malformed file makes load fail with every
 * text empty, and that an inserted value is not itself expanded again.
 */
#include "base/MessageTable.h"
#include "base/Settings.h"
#include "base/TextUtils.h"

#include "base/BuildPaths.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>

namespace {

// text(id) must be non-empty for exactly these ids and empty for every other id from -1 to 70.
const std::set<int> kListedIds = {1,  2,  3,  4,  6,  7,  8,  9,  10, 11, 12, 13, 14, 19, 20, 21, 22, 23, 24,
                                  25, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
                                  45, 46, 47, 48, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 62, 64, 65};

class MessageTableTest : public testing::Test
{
protected:
    // ASSERT here stops each test when loading fails, so the checks never run against an empty
    // table.
    void SetUp() override
    {
        m_settings.resourceDir = buildResourceDir();
        m_settings.supportUrl = "https://help.radio.example/faq";
        m_settings.termsUrl = "https://radio.example/terms";
        m_settings.webSite = "radio.example";
        m_settings.supportEmail = "care@radio.example";
        m_settings.newsletterName = "Radio Weekly";
        ASSERT_TRUE(m_table.load(m_settings));
    }

    Settings m_settings;
    MessageTable m_table;
};

TEST_F(MessageTableTest, EveryListedIdHasATextAndNoOtherIdDoes)
{
    for (int id = -1; id <= 70; ++id) {
        if (kListedIds.count(id))
            EXPECT_FALSE(m_table.text(id).empty()) << id;
        else
            EXPECT_EQ(m_table.text(id), "") << id;
    }
}

TEST_F(MessageTableTest, TextsKeepTheirLineBreaksAndDoubleSpaces)
{
    // Line breaks stay as the file writes them, "\n\n" in one text and "\r\n" in another, and the
    // double space between sentences must survive loading.
    EXPECT_EQ(m_table.text(MSG_NETWORK_ERROR),
              "We're experiencing network communication difficulties.\n\nPlease try again later.");
    EXPECT_EQ(m_table.text(MSG_WHICH_ARTIST),
              "We aren't sure which artist you mean.\r\nPlease choose from the list below:");
    EXPECT_EQ(m_table.text(MSG_MAINTENANCE),
              "Velmara is conducting system maintenance.  Please try again later.");
    EXPECT_EQ(m_table.text(MSG_TITLE), "Velmara");
    EXPECT_EQ(m_table.text(MSG_WINDOW_CLASS), "VELMARA");
}

// Each check expects the matching setting value where the file has a placeholder; the newsletter
// check also expects a double space kept inside the text.
TEST_F(MessageTableTest, AddressesComeFromTheSettings)
{
    EXPECT_EQ(
        m_table.text(MSG_LOGIN_FAILED),
        "We didn't recognize your email address or password.\n\nYou may try again, have your password mailed "
        "to you, or contact customer support at https://help.radio.example/faq.");
    EXPECT_EQ(m_table.text(MSG_TERMS), "Please agree to the Velmara Terms of Use, which can be found at "
                                       "https://radio.example/terms");
    EXPECT_NE(
        m_table.text(MSG_NEWSLETTER).find("\n\nThe Radio Weekly email newsletter includes  personalized"),
        std::string::npos);
    EXPECT_EQ(
        m_table.text(MSG_DEVICE_LINKED_ELSEWHERE),
        "This mobile phone is already linked to another account. Please contact Velmara listener support at "
        "care@radio.example.");
    EXPECT_NE(m_table.text(MSG_BOOKMARK_CREATED).find("on the web at radio.example."), std::string::npos);
    EXPECT_NE(m_table.text(MSG_ACCOUNT_INACTIVE).find("support at care@radio.example."), std::string::npos);
    for (const int id : {MSG_HELP_TROUBLESHOOTING, MSG_HELP_MORE}) {
        EXPECT_NE(m_table.text(id).find("https://help.radio.example/faq"), std::string::npos) << id;
        EXPECT_NE(m_table.text(id).find("care@radio.example"), std::string::npos) << id;
    }
}

// No '{' left means every placeholder was replaced; the 1024 limit is applied to the wide form,
// whose length can differ from the byte length of the stored text.
TEST_F(MessageTableTest, NoPlaceholderIsLeftAndEveryTextFitsTheScreensMessageBuffer)
{
    for (const int id : kListedIds) {
        const std::string text = m_table.text(id);
        EXPECT_EQ(text.find('{'), std::string::npos) << id;
        EXPECT_LT(ConvertToWide(text).size(), 1024u) << id;
    }
}

TEST(MessageTableLoadTest, AMissingOrMalformedFileLeavesTheTableEmpty)
{
    // The random suffix keeps separate runs from sharing a folder; no messages.json exists yet, so
    // the first load must fail.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("velmara-messages-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder);
    Settings settings;
    settings.resourceDir = folder.string();
    MessageTable table;
    EXPECT_FALSE(table.load(settings));

    // A top-level array, a non-numeric key, a non-string value and a truncated object must each
    // fail, leaving text(1) empty.
    for (const char* content :
         {"[\"Velmara\"]", "{\"one\": \"Velmara\"}", "{\"1\": 5}", "{\"1\": \"Velmara\""}) {
        std::ofstream(folder / "messages.json") << content;
        EXPECT_FALSE(table.load(settings)) << content;
        EXPECT_EQ(table.text(1), "") << content;
    }
    // The value inserted for both placeholders itself contains "{webSite}" and must appear
    // literally, so "{webSite} {webSite}" becomes "a{webSite}b a{webSite}b" and substitution never
    // rescans inserted text.
    std::ofstream(folder / "messages.json") << R"({"1": "Velmara {webSite} {webSite}", "60": "x"})";
    settings.webSite = "a{webSite}b";
    EXPECT_TRUE(table.load(settings));
    EXPECT_EQ(table.text(1), "Velmara a{webSite}b a{webSite}b");
    std::filesystem::remove_all(folder);
}

} // namespace
