/*
 * Keeps a volume level clamped to 0 to 100 and a shown flag. It draws a 56 px high box centred in
 * the client area, holding the percentage and a proportional bar. rect() is empty while hidden,
 * and draw() then does nothing.
 */
#include "ui/LevelOverlay.h"

#include <algorithm>
#include <string>

void LevelOverlay::show(int level)
{
    m_iLevel = std::clamp(level, 0, 100);
    m_bShown = true;
}

platform::Rect LevelOverlay::rect(const platform::Rect& client) const
{
    if (!m_bShown)
        return {};
    // Wide enough for its text at the small screen's size, never wider than the screen.
    const int width = std::min(client.width() - 20, client.width() > 320 ? 240 : 160);
    const int height = 56;
    const int left = client.left + (client.width() - width) / 2;
    const int top = client.top + (client.height() - height) / 2;
    return {left, top, left + width, top + height};
}

void LevelOverlay::draw(platform::Canvas& canvas, const platform::Rect& client,
                        const platform::Font& font) const
{
    const platform::Rect box = rect(client);
    if (box.empty())
        return;
    canvas.roundRect(box, 8, 8, kBar, kBox);
    platform::Rect label{box.left + 8, box.top + 6, box.right - 8, box.top + 6 + font.cellHeight + 4};
    canvas.drawText("Volume " + std::to_string(m_iLevel) + "%", label,
                    platform::text::kCenter | platform::text::kVCenter | platform::text::kSingleLine |
                        platform::text::kNoPrefix,
                    kText, font);
    // The track is 10 px high and sits 10 px above the box bottom, with 12 px inset on each side.
    const platform::Rect track{box.left + 12, box.bottom - 20, box.right - 12, box.bottom - 10};
    canvas.fillRect(track, kTrack);
    // The filled width rounds down: a 136 px track at 50% fills 68 px; at 0 nothing is filled.
    canvas.fillRect({track.left, track.top, track.left + track.width() * m_iLevel / 100, track.bottom}, kBar);
}
