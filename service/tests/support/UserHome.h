#pragma once

#include "service/common/JsonText.h"
#include "service/tests/support/ServiceClient.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TempFolder.h"

#include <httplib.h>
#include <json/value.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace service::testing {

// A session of its own for a --user service: HOME and every XDG folder point into a temporary
// folder, the runtime folder made 0700 as a desktop session makes it.
class UserHome
{
public:
    UserHome()
    {
        for (const char* folder : {"home", "data", "config/velmara", "state", "cache"})
            std::filesystem::create_directories(m_root.path() / folder);
        std::filesystem::create_directory(runtimeDir());
        std::filesystem::permissions(runtimeDir(), std::filesystem::perms::owner_all);
    }

    std::string home() const { return m_root.file("home"); }
    std::string runtimeDir() const { return m_root.file("run"); }
    std::string dataDir() const { return m_root.file("data") + "/velmara-service"; }
    std::string descriptionPath() const { return runtimeDir() + "/velmara/service"; }
    std::string accountFile() const { return dataDir() + "/own-account"; }

    // service.conf with these lines.
    void configure(const std::string& text) const { m_root.write("config/velmara/service.conf", text); }
    // user-dirs.dirs with this music folder, as xdg-user-dirs-update writes it.
    void setMusicDir(const std::string& value) const
    {
        m_root.write("config/user-dirs.dirs", "# written by the test\nXDG_MUSIC_DIR=\"" + value + "\"\n");
    }

    // A --user service of this session, without the media warmer so that playlists make nothing ahead.
    velmara::testing::ServiceProcess::Options serviceOptions(std::vector<std::string> args = {}) const
    {
        args.insert(args.begin(), {"--user", "--prefetch-media", "off"});
        velmara::testing::ServiceProcess::Options options;
        options.extraArgs = std::move(args);
        options.passDataDir = false;
        options.environment = {"HOME=" + home(),
                               "XDG_DATA_HOME=" + m_root.file("data"),
                               "XDG_CONFIG_HOME=" + m_root.file("config"),
                               "XDG_STATE_HOME=" + m_root.file("state"),
                               "XDG_CACHE_HOME=" + m_root.file("cache"),
                               "XDG_RUNTIME_DIR=" + runtimeDir()};
        return options;
    }

private:
    TempFolder m_root;
};

// GET /own/status with a Host header of the test's choice (empty: httplib's own, 127.0.0.1:port).
inline Reply ownStatus(const velmara::testing::ServiceProcess& service, const std::string& host = "")
{
    httplib::Client client(service.host(), service.httpPort());
    client.set_read_timeout(30);
    httplib::Headers headers;
    if (!host.empty())
        headers.emplace("Host", host);
    const auto result = client.Get("/own/status", headers);
    Reply reply;
    if (!result)
        return reply;
    reply.delivered = true;
    reply.status = result->status;
    reply.body = result->body;
    reply.json = json_text::parse(result->body).value_or(Json::Value());
    return reply;
}

// Asks for the status until it satisfies done, for as long as a loaded machine may need; the last
// status seen either way.
inline Json::Value statusWhen(const velmara::testing::ServiceProcess& service,
                              const std::function<bool(const Json::Value&)>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    Json::Value status;
    while (std::chrono::steady_clock::now() < deadline) {
        status = ownStatus(service).json;
        if (done(status))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return status;
}

} // namespace service::testing
