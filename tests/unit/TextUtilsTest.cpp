#include "base/TextUtils.h"
#include "base/DebugLog.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

TEST(TextUtils, ConvertsBetweenUtf8AndWide)
{
    EXPECT_EQ(ConvertToWide(""), L"");
    EXPECT_EQ(ConvertToWide("\xC3\xA9"), std::wstring(1, 0xE9));
    EXPECT_EQ(ConvertToWide("Bj\xC3\xB6rk \xE2\x99\xAA \xF0\x9F\x8E\xB5").size(), 9u);

    for (const char* text :
         {"plain", "Caf\xC3\xA9 del Mar", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x8E\xB5 x"})
        EXPECT_EQ(ConvertToANSI(ConvertToWide(text)), text);
}

TEST(TextUtils, MalformedUtf8BecomesReplacementCharacters)
{
    const std::wstring replacement(1, 0xFFFD);
    EXPECT_EQ(ConvertToWide("\xFF"), replacement);
    EXPECT_EQ(ConvertToWide("a\xC3"), L"a" + replacement);
    EXPECT_EQ(ConvertToWide("\xC0\xAF"), replacement);     // overlong form of '/'
    EXPECT_EQ(ConvertToWide("\xED\xA0\x80"), replacement); // a lone surrogate
}

TEST(TextUtils, EmptyConversionIsLogged)
{
    TempFolder folder;
    ASSERT_TRUE(setLogDestination(folder.file("log")));
    EXPECT_EQ(ConvertToANSI(L""), "");
    setLogDestination("");
    EXPECT_NE(TempFolder::read(folder.file("log")).find("ConvertToANSI: wcstombs converted zero characters"),
              std::string::npos);
}

} // namespace
