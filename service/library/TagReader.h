#pragma once

#include "service/library/TrackTags.h"

#include <optional>
#include <string>

namespace service {

// Reads music files with TagLib. Text in legacy Latin-1 tags comes back as UTF-8.
class TagReader
{
public:
    // Embedded pictures larger than this are left alone: no cover is worth that much memory.
    static constexpr std::size_t kMaxPictureBytes = 16u << 20;

    // The file's tags and length as it stands (no folder fallback); nothing, with a reason, for a
    // file TagLib cannot read or one without audio.
    static std::optional<TrackTags> read(const std::string& path, std::string& reason);

    // The bytes of the file's embedded picture (the front cover when there are several); empty
    // when there is none or it is too large.
    static std::string picture(const std::string& path);

    // "Jazz; Soul" and "Jazz/Soul" are two genres, as are two values of one tag.
    static std::vector<std::string> splitGenres(const std::vector<std::string>& values);
};

} // namespace service
