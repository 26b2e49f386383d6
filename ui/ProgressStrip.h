#pragma once

#include "platform/Canvas.h"

#include <cstdint>
#include <string>

class Screen;

// The thin strip under the playing track's slide: the time played, a progress bar and the track's
// length. It is drawn over the screen's background and covers its whole rectangle, so that it can
// be repainted on its own once a second.
class ProgressStrip
{
public:
    static constexpr int kTextGap = 4;

    // "m:ss", or "h:mm:ss" from an hour on; negative times count as 0.
    static std::string formatTime(std::int64_t ms);
    // 0..100, rounded down; 0 when the length is not known.
    static int percent(std::int64_t elapsedMs, std::int64_t totalMs);
    // The bar between the two times; its height is about half the strip's.
    static platform::Rect barRect(const platform::Rect& strip, int timeWidth);

    // Draws the strip with the screen's progress bar; timeWidth from timeWidthFor.
    static void draw(Screen& screen, platform::Canvas& canvas, const platform::Rect& strip,
                     const platform::Font& font, std::int64_t elapsedMs, std::int64_t totalMs);
    // The width kept for each time: that of the track's length, so the bar keeps its size as the
    // elapsed time grows.
    static int timeWidthFor(platform::Canvas& canvas, const platform::Font& font, std::int64_t totalMs);
};
