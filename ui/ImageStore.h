#pragma once

#include "platform/Image.h"

#include <map>
#include <memory>
#include <string>

// The program's images, loaded once each from the resource folder and kept until exit or until
// released. A large screen takes the large version of an image where one exists.
class ImageStore
{
public:
    explicit ImageStore(std::string resourceDir);

    // Null when the image cannot be loaded (logged once); drawing code skips a null image.
    const platform::Image* get(int id, bool large = false);
    // Frees both versions of an image that will not be shown for a long while (the splash once
    // signed in); a later get() loads it again. Pointers from get() for it no longer hold.
    void release(int id);

private:
    const platform::Image* load(int id, bool large);

    std::string m_strFolder;
    std::map<std::pair<int, bool>, std::unique_ptr<platform::Image>> m_images;
};
