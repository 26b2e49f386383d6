#pragma once

#include "platform/Canvas.h"

#include <array>

// Where the player screen draws, worked out from the client area on every paint: the band of the
// station name, the slide area with its four slots (slot 0 on the right holds the newest slide),
// and inside one slide its text bands, rating icon, art box and the progress strip below it.
class PlayerLayout
{
public:
    static constexpr int kSlotCount = 4;
    static constexpr int kSlotGap = 5;
    static constexpr int kAreaRightMargin = 5;
    static constexpr int kIconWidth = 37;
    static constexpr int kIconHeight = 47;
    static constexpr int kProgressGap = 3;

    struct Input
    {
        platform::Rect client;
        int headerHeight = 0;
        int lineHeight = 15;       // the standard font's
        int playerLineHeight = 12; // the player font's
        int frameWidth = 115;
        int frameHeight = 162;
        int softKeyHeight = 22;
        bool large = false; // wider and taller than 320 pixels
    };

    struct Slide
    {
        platform::Rect frame;
        platform::Rect title;
        platform::Rect by;
        platform::Rect on;
        platform::Rect icon;
        platform::Rect art;
        // Under the frame, as wide as it: elapsed time, bar, length; above the frame instead where
        // something else is drawn under it.
        platform::Rect progress;
        platform::Rect progressAbove;
    };

    explicit PlayerLayout(const Input& input);

    const platform::Rect& stationBand() const { return m_stationBand; }
    const platform::Rect& slideArea() const { return m_slideArea; }
    const platform::Rect& slot(int index) const { return m_slots[static_cast<std::size_t>(index)]; }
    // The slide drawn in that slot.
    Slide slide(int index) const;
    int inset() const { return m_input.large ? 18 : 10; }

private:
    Input m_input;
    platform::Rect m_stationBand;
    platform::Rect m_slideArea;
    std::array<platform::Rect, kSlotCount> m_slots{};
};
