/*
 * Finds music files under the library folders and fills empty tags from each file's place in the
 * folder tree. walk first resolves every root to its canonical form, then walks each root
 * depth-first with an explicit stack, sorting each folder's entries by name and keeping only
 * folders and regular files with a known music extension. Folders are recognised by device and
 * inode so link loops end, and files by canonical path so a file reached twice is listed once.
 * Links are followed only when their target lies under some root, and passed-over entries are
 * logged and tallied by reason. stateOf probes one folder without walking it, and fillFromFolders
 * takes a path and root like those kept in a FoundFile.
 */
#include "service/library/LibraryScanner.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

namespace service {

namespace {

// Matched against the lowercased extension, so ".FLAC" counts; a name with no dot has an empty
// extension and matches nothing.
constexpr std::array<const char*, 10> kMusicExtensions = {".mp3", ".ogg", ".oga", ".opus", ".flac",
                                                          ".m4a", ".mp4", ".aac", ".wav",  ".wave"};

// Lowercases only A to Z, byte by byte, and leaves UTF-8 and other non-ASCII bytes untouched,
// which is enough for the all-ASCII extension list.
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// True for root itself or any path below it; checking the byte after the prefix stops "/music2/a"
// from counting as inside "/music", and a root ending in '/' already supplies that separator.
bool inside(const std::string& path, const std::string& root)
{
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root.back() == '/' || path[root.size()] == '/'));
}

// The reason text is also the tally key, so each distinct text, including each strerror message,
// is a bucket of its own.
void skip(FolderWalk& walk, const std::string& reason, const std::string& path)
{
    ++walk.skipped[reason];
    std::fprintf(stderr, "velmara-service: library: skipped %s: %s\n", path.c_str(), reason.c_str());
}

// Nanoseconds since the epoch: 12 s and 345 ns become 12000000345.
std::int64_t mtimeOf(const struct stat& info)
{
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// "07 - Title", "07. Title" and "07 Title" are all "Title".
std::string titleFromName(const std::string& stem)
{
    // Example: in "07 - Title" the digits end at 2 and the separators at 5, which leaves "Title".
    std::size_t i = 0;
    while (i < stem.size() && std::isdigit(static_cast<unsigned char>(stem[i])))
        ++i;
    // A name with no leading digits, or made only of digits such as "2001", is kept whole.
    if (i == 0 || i == stem.size())
        return stem;
    std::size_t j = i;
    while (j < stem.size() && (stem[j] == ' ' || stem[j] == '-' || stem[j] == '.' || stem[j] == '_'))
        ++j;
    // At least one separator must follow the digits and something must follow the separator, so
    // "07Title" and "07 - " stay as they are.
    return j > i && j < stem.size() ? stem.substr(j) : stem;
}

} // namespace

// Decides by the extension alone; the contents are not looked at here.
bool LibraryScanner::isMusicFile(const std::string& path)
{
    const std::string extension = lowerAscii(std::filesystem::path(path).extension().string());
    return std::find_if(kMusicExtensions.begin(), kMusicExtensions.end(),
                        [&](const char* e) { return extension == e; }) != kMusicExtensions.end();
}

FolderState LibraryScanner::stateOf(const std::string& folder)
{
    struct stat info
    {
    };
    // Missing means the path does not exist or passes through a non-directory; any other stat
    // failure, such as denied permission, counts as Unreadable.
    if (stat(folder.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FolderState::Missing : FolderState::Unreadable;
    // Opening the folder proves it can be listed, which stat alone does not; a path that exists
    // but is not a directory is Unreadable, not Missing.
    DIR* dir = S_ISDIR(info.st_mode) ? opendir(folder.c_str()) : nullptr;
    if (!dir)
        return FolderState::Unreadable;
    closedir(dir);
    return FolderState::Ok;
}

const char* LibraryScanner::nameOf(FolderState state)
{
    switch (state) {
    case FolderState::Ok:
        return "ok";
    case FolderState::Missing:
        return "missing";
    case FolderState::Unreadable:
        return "unreadable";
    }
    // Reached only for a value outside the three enumerators, such as one cast from an int.
    return "unreadable";
}

FolderWalk LibraryScanner::walk(const std::vector<std::string>& roots)
{
    FolderWalk walk;
    std::set<std::pair<dev_t, ino_t>> seenFolders;
    std::set<std::string> seenFiles;
    // Every root is resolved before any walking, so a link in the first root can be judged against
    // the roots that come after it.
    std::vector<std::string> canonicalRoots;
    for (const std::string& given : roots) {
        std::error_code ec;
        canonicalRoots.push_back(std::filesystem::canonical(given, ec).string());
    }
    for (const std::string& given : roots) {
        std::error_code ec;
        const std::string root = std::filesystem::canonical(given, ec).string();
        if (ec) {
            skip(walk, "library folder not readable", given);
            continue;
        }
        // Names are pushed in sorted order and popped from the back, so subfolders are visited in
        // reverse name order, while the files of one folder are listed in name order.
        std::vector<std::string> folders = {root};
        while (!folders.empty()) {
            const std::string folder = folders.back();
            folders.pop_back();
            struct stat folderInfo
            {
            };
            // A folder removed after it was pushed is passed over without a tally.
            if (stat(folder.c_str(), &folderInfo) != 0)
                continue;
            // Keyed by device and inode, so a folder reached by two paths, or by a link back up
            // the tree, is walked only once.
            if (!seenFolders.insert({folderInfo.st_dev, folderInfo.st_ino}).second) {
                skip(walk, "folder seen before (a link loop)", folder);
                continue;
            }
            DIR* dir = opendir(folder.c_str());
            if (!dir) {
                skip(walk, std::string("folder not readable: ") + std::strerror(errno), folder);
                continue;
            }
            std::vector<std::string> names;
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            closedir(dir);
            // Makes the order of found files the same from scan to scan, whatever order readdir
            // returns.
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) {
                const std::string path = folder + "/" + name;
                struct stat info
                {
                };
                // stat follows links, so if it fails while lstat sees a link, the link's target is
                // gone; other failures are tallied only for music names, so a non-music file
                // deleted mid-walk goes unmentioned.
                if (stat(path.c_str(), &info) != 0) {
                    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
                        skip(walk, "broken link", path);
                    else if (isMusicFile(path))
                        skip(walk, "vanished during the scan", path);
                    continue;
                }
                // Sockets, devices and non-music files are dropped without a tally.
                if (!S_ISDIR(info.st_mode) && !(S_ISREG(info.st_mode) && isMusicFile(path)))
                    continue;
                // A link may point anywhere; only what lies inside the library is ours to read. The
                // folder walked is already canonical, so only links need resolving.
                struct stat linkInfo
                {
                };
                const bool isLink = lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode);
                const std::string real = isLink ? std::filesystem::canonical(path, ec).string() : path;
                // ec can be set here only by resolving a link, so a link whose target cannot be
                // resolved is tallied as leading outside.
                if (ec || std::none_of(canonicalRoots.begin(), canonicalRoots.end(),
                                       [&](const std::string& r) { return inside(real, r); })) {
                    skip(walk, "link leads outside the library", path);
                    continue;
                }
                if (S_ISDIR(info.st_mode)) {
                    // The resolved path is pushed, so a link to another part of the library is
                    // walked under its real name and the inode check catches any second visit.
                    folders.push_back(real);
                } else if (seenFiles.insert(real).second) {
                    // access checks read permission for the real user and group; a file that fails
                    // is tallied instead of listed.
                    if (access(real.c_str(), R_OK) != 0)
                        skip(walk, "file not readable", path);
                    else
                        walk.files.push_back(
                            {real, root, static_cast<std::int64_t>(info.st_size), mtimeOf(info)});
                }
            }
        }
    }
    return walk;
}

void LibraryScanner::fillFromFolders(TrackTags& tags, const std::string& path, const std::string& root)
{
    // Only empty fields are filled. For "/lib/Artist/Album/07 - Song.flac" under root "/lib" this
    // gives title "Song", album "Album" and artist "Artist", unless an album artist is set.
    const std::filesystem::path file(path);
    if (tags.title.empty())
        tags.title = titleFromName(file.stem().string());
    // Folders count only below the library folder itself.
    const std::filesystem::path relative = std::filesystem::path(path).lexically_relative(root);
    std::vector<std::string> parts;
    for (const auto& part : relative.parent_path())
        parts.push_back(part.string());
    if (tags.album.empty())
        tags.album = parts.size() >= 1 ? parts.back() : "Unknown Album";
    if (tags.artist.empty())
        tags.artist = !tags.albumArtist.empty() ? tags.albumArtist
                      : parts.size() >= 2       ? parts[parts.size() - 2]
                                                : "Unknown Artist";
}

} // namespace service
