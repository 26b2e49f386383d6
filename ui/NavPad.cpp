/*
 * Lays out and hit-tests the navigation pad. setImages records which label or picture each of the
 * five zones shows and forgets the old tap areas. draw centres the pad picture on the rectangle's
 * bottom, draws each zone at its anchor and records the zone's tap rectangle in screen
 * coordinates. hitTest relies only on what the last draw recorded, so taps are found only after a
 * draw and only on zones that drew something.
 */
#include "ui/NavPad.h"

#include "platform/Image.h"
#include "ui/ImageIds.h"
#include "ui/ImageStore.h"
#include "ui/KeyLabel.h"

namespace {

struct ZoneGeometry
{
    // The centre of the zone's label or picture, as an offset from the pad origin.
    int anchorX, anchorY;
    platform::Rect hit; // inclusive corners, offsets from the pad origin
};

// Small and large screens, in the order up, left, centre, right, down.
constexpr ZoneGeometry kSmall[5] = {
    {37, 9, {7, 1, 67, 15}},    {16, 25, {1, 16, 28, 34}}, {37, 25, {30, 18, 44, 32}},
    {58, 25, {46, 16, 74, 34}}, {37, 40, {3, 34, 71, 46}},
};
constexpr ZoneGeometry kLarge[5] = {
    {90, 13, {43, 0, 137, 22}},    {28, 42, {0, 23, 49, 59}},   {90, 42, {58, 27, 120, 55}},
    {150, 42, {130, 23, 179, 59}}, {90, 70, {43, 60, 136, 83}},
};

bool inside(const platform::Rect& r, int x, int y)
{
    // Both ends are inclusive, matching the tables' corners.
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

} // namespace

NavPad::NavPad(ImageStore& images) : m_images(images)
{
}

void NavPad::setImages(int up, int left, int centre, int right, int down)
{
    m_aZoneImages = {up, left, centre, right, down};
    // Tap areas stay off until the next draw, so a tap between setImages and draw finds no zone.
    m_aHasHit.fill(false);
}

int NavPad::width(bool large) const
{
    const platform::Image* pad = m_images.get(IMG_NAV_PAD, large);
    // Without the pad picture the pad measures 0.
    return pad ? pad->width() : 0;
}

int NavPad::height(bool large) const
{
    const platform::Image* pad = m_images.get(IMG_NAV_PAD, large);
    return pad ? pad->height() : 0;
}

void NavPad::draw(platform::Canvas& canvas, const platform::Rect& rect, bool large)
{
    const int w = width(large);
    const int h = height(large);
    // For a rectangle with left 0 and width 240, and a pad 180 wide: x = 0 + 120 - 90 = 30.
    const int x = rect.left + rect.width() / 2 - w / 2;
    const int y = rect.bottom - h;
    m_outer = {x, y, x + w, y + h};
    m_bDrawn = true;
    if (const platform::Image* pad = m_images.get(IMG_NAV_PAD, large))
        canvas.drawImageKeyed(*pad, {x, y, x + w, y + h});
    const ZoneGeometry* zones = large ? kLarge : kSmall;
    for (int i = 0; i < 5; ++i) {
        const int id = m_aZoneImages[static_cast<std::size_t>(i)];
        const char* label = KeyLabel::textOf(id);
        // A key label wins over a picture; the picture is looked up only when the id has no label.
        const platform::Image* image = label ? nullptr : m_images.get(id, large);
        // A zone with neither a label nor a picture keeps no tap area and takes no taps.
        m_aHasHit[static_cast<std::size_t>(i)] = image != nullptr || label != nullptr;
        if (!m_aHasHit[static_cast<std::size_t>(i)])
            continue;
        const ZoneGeometry& zone = zones[i];
        if (label) {
            KeyLabel::draw(canvas, label, x + zone.anchorX, y + zone.anchorY,
                           large ? KeyLabel::kLargeFont : KeyLabel::kSmallFont);
        } else {
            canvas.drawImage(*image, x + zone.anchorX - image->width() / 2,
                             y + zone.anchorY - image->height() / 2);
        }
        m_aHits[static_cast<std::size_t>(i)] = {x + zone.hit.left, y + zone.hit.top, x + zone.hit.right,
                                                y + zone.hit.bottom};
    }
}

NavPad::Zone NavPad::hitTest(int x, int y) const
{
    // The outer box excludes its right and bottom edges, while the zone boxes include theirs.
    if (!m_bDrawn || x < m_outer.left || x >= m_outer.right || y < m_outer.top || y >= m_outer.bottom)
        return ZONE_OUTSIDE;
    for (int i = 0; i < 5; ++i) {
        // Zones are tried in the order up, left, centre, right, down. Where boxes overlap the
        // first one wins: in the small layout, left and down share the row y 34 for x 3 to 28, and
        // that row goes to left.
        if (m_aHasHit[static_cast<std::size_t>(i)] && inside(m_aHits[static_cast<std::size_t>(i)], x, y))
            return static_cast<Zone>(i);
    }
    // Inside the pad but on no zone, or on a blank zone.
    return ZONE_NONE;
}
