#include "ui/KeysOverlay.h"

#include <algorithm>

void KeysOverlay::show(std::vector<KeyGuide::Entry> entries)
{
    m_entries = std::move(entries);
}

platform::Rect KeysOverlay::rect(const platform::Rect& client) const
{
    if (!shown())
        return {};
    const int margin = client.width() > 320 && client.height() > 320 ? 16 : 6;
    return {client.left + margin, client.top + margin, client.right - margin, client.bottom - margin};
}

void KeysOverlay::draw(platform::Canvas& canvas, const platform::Rect& client,
                       const platform::Font& font) const
{
    const platform::Rect panel = rect(client);
    if (panel.empty())
        return;
    canvas.rectangle(panel, kKeys, kPanel);
    const unsigned flags = platform::text::kLeft | platform::text::kVCenter | platform::text::kSingleLine |
                           platform::text::kNoPrefix | platform::text::kEndEllipsis;
    const int rowHeight = font.cellHeight + 4;
    platform::Rect title{panel.left + 8, panel.top + 4, panel.right - 8, panel.top + 4 + rowHeight};
    canvas.drawText("Keys (any key closes)", title, flags, kText, font);
    // Keys and actions share the width; on a narrow screen each row takes two lines where they fit.
    const int room = panel.bottom - 4 - (title.bottom + 4);
    const int lineHeight = font.cellHeight + 2;
    const bool twoLines = panel.width() < 400 && static_cast<int>(m_entries.size()) * 2 * lineHeight <= room;
    const int keyWidth = twoLines ? panel.width() - 16 : panel.width() * 2 / 5;
    int top = title.bottom + 4;
    for (const KeyGuide::Entry& entry : m_entries) {
        const int height = twoLines ? 2 * lineHeight : rowHeight;
        if (top + height > panel.bottom - 4)
            break;
        platform::Rect keys{panel.left + 8, top, panel.left + 8 + keyWidth,
                            top + (twoLines ? lineHeight : rowHeight)};
        canvas.drawText(entry.keys, keys, flags, kKeys, font);
        platform::Rect action =
            twoLines ? platform::Rect{panel.left + 20, keys.bottom, panel.right - 8, keys.bottom + lineHeight}
                     : platform::Rect{keys.right + 8, top, panel.right - 8, top + rowHeight};
        canvas.drawText(entry.action, action, flags, kText, font);
        top += height;
    }
}
