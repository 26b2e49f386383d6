#pragma once

#include <functional>
#include <string>

namespace platform {

// The size that fills a text cell: the largest, in sixteenths of a pixel, at which a face's
// whole-pixel ascent plus descent is no taller than the cell. Searching for it loads the face at
// about ten sizes; the answer depends only on the face, the cell height and the weight, so it is
// kept for the whole process, and, once a file is named, from one start to the next. A size read
// from the file is used only after two loads show it is still the answer (the cell height grows
// with the size), so new fonts or another fontconfig cannot make it wrong.
class FittedFontSizes
{
public:
    static constexpr int kSizeSteps = 16; // sizes are in sixteenths of a pixel

    // Cell height in pixels at a size in sixteenths of a pixel; 0 when the face cannot be loaded.
    using CellHeightAt = std::function<int(int sixteenths)>;

    static int find(const std::string& face, int cellHeight, bool bold, const CellHeightAt& cellHeightAt);

    // Reads the sizes kept in file and keeps there every size found from now on; an empty name
    // keeps nothing. Sizes already found in this process are checked again, as read ones are.
    static void rememberIn(const std::string& file);
};

} // namespace platform
