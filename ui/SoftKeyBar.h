#pragma once

#include "platform/Canvas.h"

#include <optional>

class ImageStore;

// The two soft keys along the bottom of the window, each drawn as its word (text) or picture; a key without
// an image is blank but still reports taps (the screen ignores the key).
class SoftKeyBar
{
public:
    static constexpr int kHeight = 22;
    static constexpr platform::Color kBackground{51, 51, 51};

    explicit SoftKeyBar(ImageStore& images);

    // Image id, -1 for a blank key; an explicit hit rectangle replaces the default half.
    void setLeft(int imageId, std::optional<platform::Rect> hit = std::nullopt);
    void setRight(int imageId, std::optional<platform::Rect> hit = std::nullopt);
    int leftImage() const { return m_iLeft; }
    int rightImage() const { return m_iRight; }

    // client: the main window's client area; padWidth: the navigation pad's width (0 for none).
    void draw(platform::Canvas& canvas, const platform::Rect& client, int padWidth) const;
    bool hitLeft(int x, int y, const platform::Rect& client, int padWidth) const;
    bool hitRight(int x, int y, const platform::Rect& client, int padWidth) const;
    int height() const { return kHeight; }

private:
    ImageStore& m_images;
    int m_iLeft = -1;
    int m_iRight = -1;
    std::optional<platform::Rect> m_leftHit;
    std::optional<platform::Rect> m_rightHit;
};
