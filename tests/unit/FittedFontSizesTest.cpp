#include "platform/FittedFontSizes.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using platform::FittedFontSizes;

// A face whose cell is about 1.164 times its size, rounded to whole pixels as hinted metrics are;
// it counts how often it is loaded.
struct CountingFace
{
    int loads = 0;
    FittedFontSizes::CellHeightAt cellHeightAt()
    {
        return [this](int sixteenths) {
            ++loads;
            return (sixteenths * 1164 / 1000 + FittedFontSizes::kSizeSteps / 2) / FittedFontSizes::kSizeSteps;
        };
    }
};

int largestFitting(int cellHeight)
{
    CountingFace face;
    const auto cellAt = face.cellHeightAt();
    int best = FittedFontSizes::kSizeSteps;
    for (int size = FittedFontSizes::kSizeSteps; size <= 4 * FittedFontSizes::kSizeSteps * cellHeight; ++size)
        if (cellAt(size) <= cellHeight)
            best = size;
    return best;
}

std::string readAll(const std::string& file)
{
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

// Faces of their own names: the sizes are kept for the whole test program.
TEST(FittedFontSizesTest, SearchesOnceAndThenTrustsAKeptSizeOnlyOnceTwoLoadsConfirmIt)
{
    CountingFace face;
    const int expected = largestFitting(15);
    EXPECT_EQ(FittedFontSizes::find("Searched Face", 15, false, face.cellHeightAt()), expected);
    EXPECT_GT(face.loads, 2);
    face.loads = 0;
    EXPECT_EQ(FittedFontSizes::find("Searched Face", 15, false, face.cellHeightAt()), expected);
    EXPECT_EQ(face.loads, 0);

    TempFolder folder;
    const std::string file =
        folder.write("font-sizes", std::to_string(15) + " 0 " + std::to_string(expected) + " Kept Face\n" +
                                       std::to_string(15) + " 1 " + std::to_string(expected + 7) +
                                       " Stale Face\n"
                                       "15 2 200 Neither Weight\n"
                                       "15 0 3 Too Small\n"
                                       "fifteen 0 200 Not A Number\n"
                                       "15 0 200\n");
    FittedFontSizes::rememberIn(file);
    struct Forget
    {
        ~Forget() { FittedFontSizes::rememberIn(""); } // the folder goes at the end of the test
    } forget;

    // Right still: checked with two loads, no search.
    face.loads = 0;
    EXPECT_EQ(FittedFontSizes::find("Kept Face", 15, false, face.cellHeightAt()), expected);
    EXPECT_EQ(face.loads, 2);
    // A size found before the file was named is checked as a read one is.
    face.loads = 0;
    EXPECT_EQ(FittedFontSizes::find("Searched Face", 15, false, face.cellHeightAt()), expected);
    EXPECT_EQ(face.loads, 2);
    // Wrong now (another version of the font, say): searched again, and the file mended.
    face.loads = 0;
    EXPECT_EQ(FittedFontSizes::find("Stale Face", 15, true, face.cellHeightAt()), expected);
    EXPECT_GT(face.loads, 2);
    const std::string kept = readAll(file);
    EXPECT_NE(kept.find("15 1 " + std::to_string(expected) + " Stale Face\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("15 0 " + std::to_string(expected) + " Kept Face\n"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("Neither Weight"), std::string::npos) << kept;
    EXPECT_EQ(kept.find("Too Small"), std::string::npos) << kept;

    // A size found now is kept for the next start.
    const int larger = largestFitting(20);
    EXPECT_EQ(FittedFontSizes::find("New Face", 20, false, face.cellHeightAt()), larger);
    EXPECT_NE(readAll(file).find("20 0 " + std::to_string(larger) + " New Face\n"), std::string::npos);
}

} // namespace
