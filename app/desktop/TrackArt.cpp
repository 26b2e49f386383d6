#include "app/desktop/TrackArt.h"

#include "base/DebugLog.h"
#include "platform/AppData.h"
#include "platform/Image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loops over partial writes: if 10000 bytes are asked and 4096 are written, it continues with
// 5904. It retries on EINTR, and a return of 0 or any other error gives false.
bool writeWhole(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Written beside its final name and renamed over it, so a reader never finds half a file.
bool writeFile(const std::string& path, const char* bytes, std::size_t size)
{
    const std::string temporary = path + ".part";
    // O_NOFOLLOW refuses a symbolic link at the temporary name.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A file left from before keeps its mode through O_TRUNC.
    const bool written = ::fchmod(fd, 0600) == 0 && writeWhole(fd, bytes, size);
    const bool closed = ::close(fd) == 0;
    // Any failure unlinks the temporary file, so the final name either holds a complete file or is
    // left as it was.
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

TrackArt::~TrackArt()
{
    remove();
}

TrackArt::Pixels TrackArt::copy(const platform::Image& image)
{
    Pixels pixels;
    pixels.width = image.width();
    pixels.height = image.height();
    pixels.stride = image.stride();
    // Copies stride times height bytes, row padding included: 300 rows with a stride of 1200 give
    // 360000 bytes.
    pixels.rgba.assign(image.pixels(),
                       image.pixels() + static_cast<std::size_t>(image.stride()) * image.height());
    return pixels;
}

bool TrackArt::write(std::uint64_t trackSerial, const Pixels& pixels)
{
    // The previous file goes first, so a failure below leaves no art at all.
    remove();
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.rgba.size() < static_cast<std::size_t>(pixels.stride) * pixels.height)
        return false;
    const std::string folder = platform::cacheFolder();
    if (!platform::ensureFolder(folder) || ::chmod(folder.c_str(), 0700) != 0) {
        debugLog("TrackArt: the folder %s cannot be used: %s", folder.c_str(), std::strerror(errno));
        return false;
    }

    // The pixbuf wraps the vector's bytes without a destroy function and is released in this
    // function, before pixels can go away.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(pixels.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, pixels.width, pixels.height,
                                 pixels.stride, nullptr, nullptr);
    gchar* png = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    const bool encoded = pixbuf && gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", &error, nullptr);
    if (pixbuf)
        g_object_unref(pixbuf);
    if (!encoded) {
        debugLog("TrackArt: couldn't encode the art: %s", error ? error->message : "");
        g_clear_error(&error);
        return false;
    }

    // For example, pid 4242 and serial 7 give art-4242-7.png. The pid lets clearStale tell whose
    // file this is.
    const std::string path =
        folder + "/art-" + std::to_string(getpid()) + "-" + std::to_string(trackSerial) + ".png";
    const bool written = writeFile(path, png, size);
    g_free(png);
    gchar* url = written ? g_filename_to_uri(path.c_str(), nullptr, nullptr) : nullptr;
    // A file whose URL can't be made is removed, so path and URL are always set together and only
    // on full success.
    if (!url) {
        debugLog("TrackArt: couldn't write %s: %s", path.c_str(), std::strerror(errno));
        if (written)
            ::unlink(path.c_str());
        return false;
    }
    m_strPath = path;
    m_strUrl = url;
    g_free(url);
    return true;
}

void TrackArt::remove()
{
    if (!m_strPath.empty())
        ::unlink(m_strPath.c_str());
    m_strPath.clear();
    m_strUrl.clear();
}

int TrackArt::clearStale(const std::string& folder)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return 0;
    int removed = 0;
    for (const auto& entry : entries) {
        // "art-<pid>-<serial>.png", or the same with ".part" while it was being written.
        const std::string name = entry.path().filename().string();
        if (name.rfind("art-", 0) != 0)
            continue;
        char* end = nullptr;
        // Parses the digits after "art-". For "art-4242-7.png.part" this gives 4242, with end on
        // the '-'. Names that don't fit this pattern, and this process's own files, are left
        // alone.
        const long pid = std::strtol(name.c_str() + 4, &end, 10);
        if (pid <= 0 || *end != '-' || pid == getpid())
            continue;
        // A radio still running keeps its art; a pid reused since only keeps a stale file a while longer.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        // The error_code overload doesn't throw, and a failed removal is simply not counted.
        if (std::filesystem::remove(entry.path(), error))
            ++removed;
    }
    if (removed > 0)
        debugLog("TrackArt: cleared %d art files of runs that ended without removing them", removed);
    return removed;
}

int TrackArt::clearStale()
{
    return clearStale(platform::cacheFolder());
}
