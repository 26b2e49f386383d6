#pragma once

#include <optional>
#include <string>
#include <vector>

namespace service {

// The stand-in service's command line. Every value has a default except the data folder.
struct ServiceOptions
{
    std::string dataDir;
    std::string bindAddress = "127.0.0.1";
    int httpPort = 0; // 0 takes a free port
    int httpsPort = 0;
    int trackSeconds = 20;
    std::string partnerConfPath;
    int tokenTtlSeconds = 3600;
    int playlistSize = 4;
    int adEvery = 3; // every n-th playlist of a listener leads with an audio ad; 0 never
    int threads = 32;
    bool prefetchMedia = true;          // make a playlist's files before they are asked for
    std::vector<std::string> libraries; // music folders; none plays the invented catalogue
    bool libraryAds = false;            // audio ads and banners between the listener's own music
    // Rescan by itself once changes in the folders settle; off for folders inotify cannot see
    // (network mounts) or that are too large for the watch limit: then SIGHUP or /admin/rescan.
    bool libraryWatch = true;
    // Threads that listen to library songs in the background, at the lowest priority; 0 none.
    int analysisThreads = 1;
    // The listener's own service: folders from the desktop's settings, loopback only, a description
    // file for the client (UserSetup fills in what the command line left out).
    bool user = false;
    // End as on SIGTERM once no request came for this long and no work is left; 0 never. Fractions
    // are allowed, so that a test need not wait minutes.
    double idleExitMinutes = 0;
    bool showHelp = false; // --help: print the usage and exit

    // Parses argv[1..]; on a bad or missing value returns nothing and fills error. The data folder
    // may be left out only when help or the user's own service is asked for.
    static std::optional<ServiceOptions> parse(const std::vector<std::string>& args, std::string& error);

    // Every option with what it does and its default.
    static std::string usage();
};

} // namespace service
