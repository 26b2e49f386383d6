#include "service/common/ServiceOptions.h"

#include "base/BuildPaths.h"

#include <charconv>
#include <functional>
#include <map>

namespace service {

namespace {

bool parseInt(const std::string& text, int low, int high, int& out)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

} // namespace

std::optional<ServiceOptions> ServiceOptions::parse(const std::vector<std::string>& args, std::string& error)
{
    ServiceOptions options;
    options.partnerConfPath = buildResourceDir() + "/partner.conf";

    const auto text = [](std::string& field) {
        return [&field](const std::string& value) {
            field = value;
            return !value.empty();
        };
    };
    const auto number = [](int& field, int low, int high) {
        return [&field, low, high](const std::string& value) { return parseInt(value, low, high, field); };
    };
    const std::map<std::string, std::function<bool(const std::string&)>> setters = {
        {"--data", text(options.dataDir)},
        {"--bind", text(options.bindAddress)},
        {"--http-port", number(options.httpPort, 0, 65535)},
        {"--https-port", number(options.httpsPort, 0, 65535)},
        {"--track-seconds", number(options.trackSeconds, 1, 600)},
        {"--partner-conf", text(options.partnerConfPath)},
        {"--token-ttl", number(options.tokenTtlSeconds, 1, 30 * 24 * 3600)},
        {"--playlist-size", number(options.playlistSize, 1, 20)},
        {"--ad-every", number(options.adEvery, 0, 1000)},
        {"--threads", number(options.threads, 2, 256)},
        {"--prefetch-media",
         [&options](const std::string& value) {
             options.prefetchMedia = value == "on";
             return value == "on" || value == "off";
         }},
        {"--library",
         [&options](const std::string& value) {
             options.libraries.push_back(value);
             return !value.empty();
         }},
        {"--library-ads",
         [&options](const std::string& value) {
             options.libraryAds = value == "on";
             return value == "on" || value == "off";
         }},
        {"--analysis-threads", number(options.analysisThreads, 0, 64)},
        {"--library-watch",
         [&options](const std::string& value) {
             options.libraryWatch = value == "on";
             return value == "on" || value == "off";
         }},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool haveValue = false;
        if (const auto equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            haveValue = true;
        }
        const auto setter = setters.find(name);
        if (setter == setters.end()) {
            error = "unknown option: " + name;
            return std::nullopt;
        }
        if (!haveValue) {
            if (i + 1 >= args.size()) {
                error = "missing value for " + name;
                return std::nullopt;
            }
            value = args[++i];
        }
        if (!setter->second(value)) {
            error = "bad value for " + name + ": " + value;
            return std::nullopt;
        }
    }
    if (options.dataDir.empty()) {
        error = "--data DIR is required";
        return std::nullopt;
    }
    return options;
}

std::string ServiceOptions::usage()
{
    return "usage: velmara-service --data DIR [--bind ADDR] [--http-port N] [--https-port N]\n"
           "                       [--track-seconds S] [--partner-conf FILE] [--token-ttl SECONDS]\n"
           "                       [--playlist-size N] [--ad-every N] [--threads N]\n"
           "                       [--prefetch-media on|off] [--library DIR]... [--library-ads on|off]\n"
           "                       [--library-watch on|off] [--analysis-threads N]\n";
}

} // namespace service
