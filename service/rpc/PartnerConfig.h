#pragma once

#include <optional>
#include <string>

namespace service {

// The partner identity and the two payload keys, read from a "key = value" file.
struct PartnerConfig
{
    std::string username;
    std::string password;
    std::string requestKey;
    std::string clockKey;

    // Nothing (and an error text) when the file cannot be read or lacks one of the four values.
    static std::optional<PartnerConfig> load(const std::string& path, std::string& error);
};

} // namespace service
