/*
 * Loads PNG images by id from an images folder under the resource directory and keeps each decoded
 * result, or its absence, in a map keyed by id and size. get() tries the large version first when
 * asked and falls back to the normal one; release() drops both entries, so the next get() reads
 * the file again.
 */
#include "ui/ImageStore.h"

#include "base/DebugLog.h"

#include <filesystem>
#include <fstream>
#include <sstream>

ImageStore::ImageStore(std::string resourceDir) : m_strFolder(std::move(resourceDir) + "/images")
{
}

const platform::Image* ImageStore::get(int id, bool large)
{
    // A negative id returns null without touching the map, so it is never cached.
    if (id < 0)
        return nullptr;
    if (large) {
        if (const platform::Image* image = load(id, true))
            return image;
    }
    return load(id, false);
}

void ImageStore::release(int id)
{
    m_images.erase(std::make_pair(id, false));
    m_images.erase(std::make_pair(id, true));
}

const platform::Image* ImageStore::load(int id, bool large)
{
    const auto key = std::make_pair(id, large);
    if (const auto found = m_images.find(key); found != m_images.end())
        return found->second.get();
    // Path example: resource dir "res", id 7, large gives "res/images/large/7.png". A missing
    // large file goes unlogged because get() then falls back to the normal one.
    const std::string path = m_strFolder + (large ? "/large/" : "/") + std::to_string(id) + ".png";
    std::unique_ptr<platform::Image> image;
    std::ifstream file(path, std::ios::binary);
    if (file) {
        std::ostringstream bytes;
        bytes << file.rdbuf();
        image = platform::Image::decode(bytes.str());
        if (!image)
            debugLog("ImageStore::load: %s does not decode", path.c_str());
    } else if (!large) {
        debugLog("ImageStore::load: no image %s", path.c_str());
    }
    // A missing image is remembered too, so that it is looked for once.
    return m_images.emplace(key, std::move(image)).first->second.get();
}
