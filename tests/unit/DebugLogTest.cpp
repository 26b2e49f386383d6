/*
 * Checks the debug log: redactSecrets masks secret values in a line, debugLog writes a line only
 * while setLogDestination has a file set and masks it first, and assertionFailed prints a short
 * location and the failed expression, then ends the process.
 */
#include "base/DebugLog.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(DebugLog, RedactsSecretsInRequestsRepliesAndUrls)
{
    struct Case
    {
        const char* line;
        const char* expected;
    };
    // Values of secret JSON keys and of the auth_token query parameter become three asterisks,
    // even with an escaped quote inside. A line of 32 hex digits alone is replaced whole.
    // Lookalike keys, a secret word used as a value, a longer parameter name and a short hex word
    // all pass unchanged.
    const Case cases[] = {
        {R"({"password":"hunter22","username":"a@b.example"})",
         R"({"password":"***","username":"a@b.example"})"},
        {R"({"explicitPIN" : "1234"})", R"({"explicitPIN" : "***"})"},
        {R"({"partnerAuthToken":"p\"q","userAuthToken":"u1"})",
         R"({"partnerAuthToken":"***","userAuthToken":"***"})"},
        {"https://h/services/json/?method=m&auth_token=abc%2bdef&partner_id=7",
         "https://h/services/json/?method=m&auth_token=***&partner_id=7"},
        {"?auth_token=x", "?auth_token=***"},
        {"3f9a0c1d2e3f4a5b6c7d8e9f00112233", "***"},
        {R"({"passwordHint":"kept","stationName":"password"})",
         R"({"passwordHint":"kept","stationName":"password"})"},
        {"not_auth_token=visible", "not_auth_token=visible"},
        {"cafe", "cafe"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redactSecrets(c.line), c.expected) << c.line;
}

TEST(DebugLog, WritesOnlyWhenSwitchedOnAndKeepsTheFilePrivate)
{
    TempFolder folder;
    const std::string path = folder.file("velmara.log");
    // No destination is set yet, so this line must not reach the file.
    debugLog("before %d", 1);
    ASSERT_TRUE(setLogDestination(path));
    EXPECT_TRUE(isLogEnabled());
    debugLog("Request:");
    debugLog("%s", R"({"password":"secret-value"})");
    // An empty path switches logging off, so the later line is dropped.
    setLogDestination("");
    EXPECT_FALSE(isLogEnabled());
    debugLog("after");

    const std::string text = TempFolder::read(path);
    EXPECT_EQ(text, "Request:\n{\"password\":\"***\"}\n");
    struct stat info
    {
    };
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The low nine mode bits must be exactly owner read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A destination inside a folder that does not exist is refused with false.
    EXPECT_FALSE(setLogDestination(folder.file("missing/folder/log")));
}

TEST(DebugLogDeathTest, AssertionPrintsTheFileLineAndExpression)
{
    // The path shrinks to its base name without extension behind a dot and backslash. The line
    // number goes in parentheses, and a CRLF separates the location from the expression.
    EXPECT_DEATH(assertionFailed("/src/ui/StationScreen.cpp", 537, "station != 0"),
                 "\\*\\*\\* ASSERTION FAILED in \\.\\\\StationScreen\\(537\\):\r\nstation != 0");
}

} // namespace
