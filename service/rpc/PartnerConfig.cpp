/*
 * Reads the partner settings from a line-based text file and returns nothing unless all four
 * values are non-empty.
 */
#include "service/rpc/PartnerConfig.h"

#include <fstream>

namespace service {

namespace {

std::string trim(const std::string& text)
{
    // Trims spaces, tabs and carriage returns, so files with CRLF line ends read the same.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<PartnerConfig> PartnerConfig::load(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    PartnerConfig config;
    std::string line;
    while (std::getline(in, line)) {
        const std::string content = trim(line);
        if (content.empty() || content[0] == '#')
            continue;
        // Split at the first '=', so "request_key = ab=cd" gives key request_key and value
        // "ab=cd". Lines without '=' and unknown keys are skipped, and a later line for a key
        // replaces an earlier one.
        const auto equals = content.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = trim(content.substr(0, equals));
        const std::string value = trim(content.substr(equals + 1));
        if (key == "partner_username")
            config.username = value;
        else if (key == "partner_password")
            config.password = value;
        else if (key == "request_key")
            config.requestKey = value;
        else if (key == "clock_key")
            config.clockKey = value;
    }
    if (config.username.empty() || config.password.empty() || config.requestKey.empty() ||
        config.clockKey.empty()) {
        error = path + " lacks partner_username, partner_password, request_key or clock_key";
        return std::nullopt;
    }
    return config;
}

} // namespace service
