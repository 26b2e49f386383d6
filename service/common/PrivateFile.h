#pragma once

#include <string>

namespace service::private_file {

// Makes folder (and what is missing above it) with mode 0700, or accepts it as it is when it is the
// user's own and closed to everyone else. False, with error, for a folder another user owns or that
// others may enter.
bool ensureFolder(const std::string& folder, std::string& error);

// Writes text to path as a 0600 file through a temporary file beside it and a rename, so that a
// reader sees the old content or the new, never a part.
bool write(const std::string& path, const std::string& text, std::string& error);

} // namespace service::private_file
