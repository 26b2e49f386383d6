#pragma once

#include "platform/Canvas.h"
#include "ui/KeyGuide.h"

#include <vector>

// The list of keys of the current screen, drawn over it until any key closes it: a dark panel with
// the keys in orange on the left and what they do in white beside them, one row each, names that
// do not fit ending in an ellipsis.
class KeysOverlay
{
public:
    static constexpr platform::Color kPanel{34, 34, 34};
    static constexpr platform::Color kKeys{255, 153, 0};
    static constexpr platform::Color kText{255, 255, 255};

    void show(std::vector<KeyGuide::Entry> entries);
    void hide() { m_entries.clear(); }
    bool shown() const { return !m_entries.empty(); }
    const std::vector<KeyGuide::Entry>& entries() const { return m_entries; }

    // The panel: the client area less a margin.
    platform::Rect rect(const platform::Rect& client) const;
    void draw(platform::Canvas& canvas, const platform::Rect& client, const platform::Font& font) const;

private:
    std::vector<KeyGuide::Entry> m_entries;
};
