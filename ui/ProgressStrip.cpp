/*
 * Draws the progress strip under the playing track's slide using static helpers that draw
 * combines. It fills the strip blue and sizes both time columns to the width of the track's
 * formatted length. It puts the bar between those columns and writes the elapsed and total times
 * right-aligned in them. percent and barRect only calculate.
 */
#include "ui/ProgressStrip.h"

#include "base/TimeUtils.h"
#include "ui/Screen.h"

#include <algorithm>
#include <cstdio>

std::string ProgressStrip::formatTime(std::int64_t ms)
{
    return formatDuration(ms);
}

int ProgressStrip::percent(std::int64_t elapsedMs, std::int64_t totalMs)
{
    if (totalMs <= 0)
        return 0;
    // Integer division rounds down. For example, 90,000 ms of 240,000 gives 9,000,000 / 240,000 =
    // 37. An elapsed time past the length clamps to 100, and a negative one clamps to 0.
    return static_cast<int>(std::clamp<std::int64_t>(elapsedMs * 100 / totalMs, 0, 100));
}

platform::Rect ProgressStrip::barRect(const platform::Rect& strip, int timeWidth)
{
    // The bar is at least 6 pixels high and centred vertically. A 20-pixel strip gets a 10-pixel
    // bar starting 5 down, and an 8-pixel strip gets 6 pixels starting 1 down.
    const int height = std::max(6, strip.height() / 2);
    const int top = strip.top + (strip.height() - height) / 2;
    return {strip.left + timeWidth + kTextGap, top, strip.right - timeWidth - kTextGap, top + height};
}

int ProgressStrip::timeWidthFor(platform::Canvas& canvas, const platform::Font& font, std::int64_t totalMs)
{
    return canvas.textWidth(formatTime(totalMs), font);
}

void ProgressStrip::draw(Screen& screen, platform::Canvas& canvas, const platform::Rect& strip,
                         const platform::Font& font, std::int64_t elapsedMs, std::int64_t totalMs)
{
    canvas.fillRect(strip, Screen::kBlue);
    const int timeWidth = timeWidthFor(canvas, font, totalMs);
    const platform::Rect bar = barRect(strip, timeWidth);
    // drawProgressBar insets its fill by 2 on each side, so a bar of 4 pixels or fewer would have
    // no fill width; such a narrow strip shows only the two times.
    if (bar.width() > 4)
        screen.drawProgressBar(bar, percent(elapsedMs, totalMs));
    constexpr unsigned kFlags =
        platform::text::kVCenter | platform::text::kSingleLine | platform::text::kNoPrefix;
    platform::Rect left{strip.left, strip.top, strip.left + timeWidth, strip.bottom};
    // The elapsed time is right-aligned in the left column so its end sits against the bar.
    canvas.drawText(formatTime(elapsedMs), left, kFlags | platform::text::kRight, Screen::kWhite, font);
    platform::Rect right{strip.right - timeWidth, strip.top, strip.right, strip.bottom};
    canvas.drawText(formatTime(totalMs), right, kFlags | platform::text::kRight, Screen::kWhite, font);
}
