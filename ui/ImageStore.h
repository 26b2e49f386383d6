#pragma once

#include "platform/Image.h"

#include <map>
#include <memory>
#include <string>

// The program's images, loaded once each from the resource folder and kept until exit. A large
// screen takes the large version of an image where one exists.
class ImageStore
{
public:
    explicit ImageStore(std::string resourceDir);

    // Null when the image cannot be loaded (logged once); drawing code skips a null image.
    const platform::Image* get(int id, bool large = false);

private:
    const platform::Image* load(int id, bool large);

    std::string m_strFolder;
    std::map<std::pair<int, bool>, std::unique_ptr<platform::Image>> m_images;
};
