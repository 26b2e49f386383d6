/*
 * Draws the two soft keys along the bottom of the client area and tests taps against them. Each
 * key shows its label text when KeyLabel has text for its id, else its image from the store, else
 * nothing. A tap is tested against the rectangle given with the key when there is one, else
 * against that key's half of the bar minus half the pad width.
 */
#include "ui/SoftKeyBar.h"

#include "platform/Image.h"
#include "ui/ImageStore.h"
#include "ui/KeyLabel.h"

namespace {

bool inside(const platform::Rect& r, int x, int y)
{
    // Edges are inclusive, so a point on the right or bottom edge counts as inside.
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

} // namespace

SoftKeyBar::SoftKeyBar(ImageStore& images) : m_images(images)
{
}

void SoftKeyBar::setLeft(int imageId, std::optional<platform::Rect> hit)
{
    m_iLeft = imageId;
    m_leftHit = hit;
}

void SoftKeyBar::setRight(int imageId, std::optional<platform::Rect> hit)
{
    m_iRight = imageId;
    m_rightHit = hit;
}

void SoftKeyBar::draw(platform::Canvas& canvas, const platform::Rect& client, int padWidth) const
{
    const platform::Rect bar{client.left, client.bottom - kHeight, client.right, client.bottom};
    canvas.fillRect(bar, kBackground);
    const int w = client.width();
    // With no pad the labels centre at the quarter points: a width of 240 puts each 60 in from its
    // side. With an 80-wide pad, side = 120 - 40 = 80, so each label centres 40 in, midway across
    // the space beside the pad.
    int leftCentre = client.left + w / 4;
    int rightCentre = client.right - w / 4;
    if (padWidth > 0) {
        const int side = w / 2 - padWidth / 2;
        leftCentre = client.left + side / 2;
        rightCentre = client.right - side / 2;
    }
    for (const auto& [id, centre] : {std::pair{m_iLeft, leftCentre}, std::pair{m_iRight, rightCentre}}) {
        if (const char* text = KeyLabel::textOf(id))
            KeyLabel::draw(canvas, text, centre, bar.top + kHeight / 2, KeyLabel::kSmallFont);
        else if (const platform::Image* label = m_images.get(id))
            canvas.drawImage(*label, centre - label->width() / 2, bar.top + (kHeight - label->height()) / 2);
    }
}

bool SoftKeyBar::hitLeft(int x, int y, const platform::Rect& client, int padWidth) const
{
    if (m_leftHit)
        return inside(*m_leftHit, x, y);
    const int centre = client.left + client.width() / 2;
    return inside({client.left, client.bottom - kHeight, centre - padWidth / 2, client.bottom}, x, y);
}

bool SoftKeyBar::hitRight(int x, int y, const platform::Rect& client, int padWidth) const
{
    if (m_rightHit)
        return inside(*m_rightHit, x, y);
    const int centre = client.left + client.width() / 2;
    return inside({centre + padWidth / 2, client.bottom - kHeight, client.right, client.bottom}, x, y);
}
