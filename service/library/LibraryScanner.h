#pragma once

#include "service/library/TrackTags.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace service {

// A music file found under a library folder, as the file system describes it.
struct FoundFile
{
    std::string path; // canonical, inside one of the library folders
    std::string root; // the library folder it was found in
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
};

// What a walk found and what it passed over, with the reason for each.
struct FolderWalk
{
    std::vector<FoundFile> files;
    std::map<std::string, int> skipped; // reason to count
};

// Whether a library folder can be walked.
enum class FolderState
{
    Ok,
    Missing,
    Unreadable,
};

// Walks library folders for music files. Knows nothing of tags or storage. Symbolic links are
// followed only while they stay inside the library; loops and unreadable folders are logged and
// passed over.
class LibraryScanner
{
public:
    static bool isMusicFile(const std::string& path);
    static FolderState stateOf(const std::string& folder);
    // "ok", "missing" or "unreadable".
    static const char* nameOf(FolderState state);
    static FolderWalk walk(const std::vector<std::string>& roots);

    // Fills what the tags left empty from Artist/Album/NN Title.ext below the root.
    static void fillFromFolders(TrackTags& tags, const std::string& path, const std::string& root);
};

} // namespace service
