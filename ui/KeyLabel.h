#pragma once

#include "platform/Canvas.h"

// The words on the pad's zones and the soft keys, drawn as text in the canvas's face rather than
// scaled images, so that they stay readable on the smallest screen.
class KeyLabel
{
public:
    static constexpr platform::Color kColor{255, 255, 255};
    // Capitals of this font are 9 px or taller.
    static constexpr platform::Font kSmallFont{15, false};
    static constexpr platform::Font kLargeFont{20, false};

    // The word an image id stands for, or nullptr for an image that is a picture (arrows, thumbs).
    static const char* textOf(int imageId);
    // The word centred on (x, y).
    static void draw(platform::Canvas& canvas, const char* text, int x, int y, const platform::Font& font);
};
