#pragma once

#include "platform/Image.h"

#include <memory>
#include <string>

struct Settings;

// One fetched banner advertisement and its decoded image (null until the image has loaded).
struct BannerAd
{
    BannerAd(std::string imageUrl, std::string impressionUrl, std::string clickUrl)
        : imageUrl(std::move(imageUrl)), impressionUrl(std::move(impressionUrl)),
          clickUrl(std::move(clickUrl))
    {
    }

    // Downloads and decodes the image at its own size; a failure leaves the banner without one.
    void downloadAdImage(const Settings& settings);

    std::string imageUrl;
    std::string impressionUrl;
    std::string clickUrl;
    std::unique_ptr<platform::Image> m_pImage;
};
