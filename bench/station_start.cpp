// Start-up figure for a whole station: the time from playStation (queue emptied, playlist fetched
// over HTTPS, first URL handed to the player) to the first "Playing", against the stand-in service on
// loopback, with the real player into "fakesink sync=true". Every song's audio is made beforehand.
//
//   bench_station_start SERVICE_BINARY [--rounds N]

#include "app/SessionMessages.h"
#include "base/Idle.h"
#include "base/Settings.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "player/WMPPlayer.h"
#include "protocol/HTTPHandler.h"
#include "session/SessionView.h"
#include "session/VelmaraPhone.h"
#include "session/WorkerThread.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class StartWatcher : public SessionView
{
public:
    void followCurrentTrack() override { started = true; }
    bool started = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: bench_station_start SERVICE_BINARY [--rounds N]\n");
        return 2;
    }
    const int rounds = (argc >= 4 && std::string(argv[2]) == "--rounds") ? std::max(1, atoi(argv[3])) : 10;

    velmara::testing::ServiceProcess::Options options;
    options.binary = argv[1];
    options.trackSeconds = 20;
    options.extraArgs = {"--ad-every", "0"};
    velmara::testing::ServiceProcess service(options);
    std::string error;
    if (!service.start(&error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    TempFolder folder;
    Settings settings = Settings::load({});
    settings.host = "127.0.0.1";
    settings.httpPort = service.httpPort();
    settings.httpsPort = service.httpsPort();
    settings.caFile = service.caFile();
    settings.audioSink = "fakesink sync=true";
    platform::MessageQueue queue;
    platform::Registry registry(folder.file("registry"));
    VelmaraPhone phone(settings, queue, registry);
    StartWatcher watcher;
    WMPPlayer player(queue, phone, settings.audioSink);
    if (!player.setup())
        return 1;
    phone.setPlayer(&player);
    phone.setView(&watcher);
    recordInteraction();

    phone.m_strUsername = service.demoEmail();
    phone.m_strPassword = service.demoPassword();
    if (phone.authenticateVendor() != VELMARA_SUCCESS || phone.login() != VELMARA_SUCCESS ||
        phone.getStations() != VELMARA_SUCCESS || phone.stationCount() == 0) {
        fprintf(stderr, "could not sign in to the stand-in service\n");
        return 1;
    }

    // The service makes each song's audio when it is first asked for; make them all before timing, so
    // that the figure is the client's and not the generator's.
    for (int song = 1; song < 500; ++song) {
        HTTPHandler handler(settings);
        const std::string url = "http://127.0.0.1:" + std::to_string(service.httpPort()) + "/media/audio/" +
                                std::to_string(song) + "-hq.ogg";
        if (handler.init() != HTTP_OK || handler.getURL(url) != HTTP_OK)
            break;
    }

    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        VelmaraStation* station = phone.stationAt(round % phone.stationCount());
        watcher.started = false;
        const auto start = Clock::now();
        phone.playStation(station);
        while (!watcher.started && Clock::now() - start < std::chrono::seconds(30)) {
            platform::Message message;
            if (queue.get(message, std::chrono::milliseconds(50)))
                handleSessionMessage(phone, &player, message);
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    player.stop();
    player.close();
    waitForWorkerThreads(std::chrono::seconds(30));

    std::sort(times.begin(), times.end());
    printf("playStation to \"Playing\" over %d rounds: median %.1f ms, min %.1f ms, max %.1f ms\n", rounds,
           times[times.size() / 2], times.front(), times.back());
    return 0;
}
