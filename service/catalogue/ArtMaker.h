#pragma once

#include <string>

namespace service {

// Draws the service's pictures as PNG files: album covers (500 x 500), audio-ad pictures
// (500 x 500) and banners (300 x 50). The colours and pattern follow from the id, so every album
// looks different; the text is drawn on top.
class ArtMaker
{
public:
    static constexpr int kCoverSize = 500;
    static constexpr int kBannerWidth = 300;
    static constexpr int kBannerHeight = 50;

    static bool drawCover(int id, const std::string& title, const std::string& subtitle,
                          const std::string& path);
    static bool drawBanner(int id, const std::string& headline, const std::string& company,
                           const std::string& path);

    // Frees the font and glyph caches that drawing text fills, so a leak checker sees a clean exit.
    // Only once no drawing can start any more.
    static void releaseCaches();
};

} // namespace service
