/*
 * Runs the service as a child process on a music folder, with media prefetch off, and gives tests
 * a ServiceClient that has done partner login. start() must succeed before any member that uses
 * client is called, because client is null until then. The other helpers wrap search and playlist
 * calls. The polling helpers ask again every 100 ms until their deadline, so work the service
 * finishes later can still be seen.
 */
#pragma once

#include "service/tests/support/ServiceClient.h"
#include "tests/support/ServiceProcess.h"

#include <json/value.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace service::testing {

// The service started on a music folder, with a client that has done partner login.
class LibraryService
{
public:
    explicit LibraryService(const std::string& folder, const std::string& dataDir = "",
                            std::vector<std::string> extraArgs = {})
        : process(velmara::testing::ServiceProcess::Options{"", dataDir, 2,
                                                            withLibrary(folder, std::move(extraArgs))})
    {
    }
    static std::vector<std::string> withLibrary(const std::string& folder, std::vector<std::string> args)
    {
        // The library flags go in front, so any extraArgs follow them.
        args.insert(args.begin(), {"--library", folder, "--prefetch-media", "off"});
        return args;
    }
    bool start()
    {
        // On failure error holds the reason and client stays null.
        if (!process.start(&error))
            return false;
        client = std::make_unique<ServiceClient>(process);
        // True only when the process started and partner login succeeded.
        return client->partnerLogin().ok();
    }

    Json::Value search(const UserSession& user, const std::string& text) const
    {
        Json::Value request(Json::objectValue);
        request["searchText"] = text;
        request["includeNearMatches"] = true;
        return client->userCall(user, "music.search", request).result();
    }

    Json::Value playlist(const UserSession& user, const std::string& stationToken) const
    {
        Json::Value request(Json::objectValue);
        request["stationToken"] = stationToken;
        request["deviceCode"] = "DUVAVAV_OVIRU9Z";
        return client->userCall(user, "station.getPlaylist", request).result()["items"];
    }

    bool finds(const UserSession& user, const std::string& title) const
    {
        const Json::Value results = search(user, title);
        // Near matches are requested, but only a song whose name equals title exactly counts.
        for (const Json::Value& song : results["songs"])
            if (song["songName"] == title)
                return true;
        return false;
    }

    // Asks until the search finds title, for as long as a loaded machine may need.
    bool eventuallyFinds(const UserSession& user, const std::string& title) const
    {
        // The search is asked again every 100 ms for up to 90 s, so a song may show up only after
        // several tries.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (std::chrono::steady_clock::now() < deadline) {
            if (finds(user, title))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Waits until the service's log holds text, for as long as a loaded machine may need.
    bool eventuallyLogs(const std::string& text) const
    {
        // Up to 180 s, checking the log every 100 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (std::chrono::steady_clock::now() < deadline) {
            if (process.logText().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // The song names of count playlists of a station.
    std::multiset<std::string> played(const UserSession& user, const std::string& stationToken,
                                      int count) const
    {
        std::multiset<std::string> names;
        // Makes count getPlaylist calls. The multiset keeps repeats, so a song served in three
        // playlists appears three times.
        for (int i = 0; i < count; ++i)
            for (const Json::Value& item : playlist(user, stationToken))
                names.insert(item["songName"].asString());
        return names;
    }

    // Strips the service's HTTP base from the front of url; url is expected to start with it.
    std::string pathOf(const std::string& url) const { return url.substr(process.httpBase().size()); }

    velmara::testing::ServiceProcess process;
    std::string error;
    std::unique_ptr<ServiceClient> client;
};

} // namespace service::testing
