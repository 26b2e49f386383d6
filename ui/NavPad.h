#pragma once

#include "platform/Canvas.h"

#include <array>

class ImageStore;

// The on-screen navigation pad centred above the soft-key bar: five zones standing for the arrow
// keys and the action key, each shown by its word (as text) or its picture; a blank zone takes no taps.
class NavPad
{
public:
    enum Zone : int
    {
        ZONE_UP = 0,
        ZONE_LEFT = 1,
        ZONE_CENTRE = 2,
        ZONE_RIGHT = 3,
        ZONE_DOWN = 4,
        ZONE_OUTSIDE = 5,
        ZONE_NONE = 6, // inside the pad, on no zone
    };

    explicit NavPad(ImageStore& images);

    // Up, left, centre, right, down image ids; -1 for a blank zone.
    void setImages(int up, int left, int centre, int right, int down);
    // The pad's lower edge sits on rect's bottom, centred across it. large: the large layout.
    void draw(platform::Canvas& canvas, const platform::Rect& rect, bool large);
    Zone hitTest(int x, int y) const;
    int width(bool large) const;
    int height(bool large) const;

private:
    ImageStore& m_images;
    std::array<int, 5> m_aZoneImages{-1, -1, -1, -1, -1};
    std::array<platform::Rect, 5> m_aHits{};
    std::array<bool, 5> m_aHasHit{};
    platform::Rect m_outer{};
    bool m_bDrawn = false;
};
