// Start-up figure for the media player: the time from playFromURL to the "Playing" status for an Ogg
// Vorbis track served over loopback HTTP, beside gst-launch-1.0 playbin on the same URL, timed from
// its start to its "New clock" line (the pipeline reaching PLAYING). gst-launch also pays for its
// own process start and plugin registry load; the player pays for those once, at setup().
//
//   bench_player_startup [--rounds N]
//
// Both play into "fakesink sync=true", so they run in real time as the client would.

#include "base/Messages.h"
#include "platform/MessageQueue.h"
#include "player/PlayerEvents.h"
#include "player/WMPPlayer.h"
#include "tests/support/TempFolder.h"

#include <gst/gst.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Declared for posix_spawnp, which hands the benchmark's own environment to gst-launch-1.0.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Encodes seconds of the test tone to Ogg Vorbis at 10 buffers of 4,410 samples per second at
// 44,100 Hz, so 20 seconds is 200 buffers. It blocks until end of stream or an error, at most 60
// seconds, and returns true only on end of stream.
bool writeTone(const std::string& path, int seconds)
{
    const std::string description =
        "audiotestsrc num-buffers=" + std::to_string(seconds * 10) +
        " samplesperbuffer=4410 ! audio/x-raw,rate=44100,channels=2 ! audioconvert"
        " ! vorbisenc ! oggmux ! filesink location=\"" +
        path + "\"";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (!pipeline)
        return false;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* done = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = done && GST_MESSAGE_TYPE(done) == GST_MESSAGE_EOS;
    if (done)
        gst_message_unref(done);
    gst_object_unref(bus);
    // The pipeline is set to NULL before its last reference is dropped, whether encoding succeeded
    // or not.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ended;
}

// Serves one file over loopback HTTP/1.1 with Range support, one thread per connection.
class OneFileServer
{
public:
    // Binds to port 0 on loopback so the kernel picks a free port, which getsockname then reads
    // back. The accept loop starts on its own thread during construction.
    explicit OneFileServer(std::string body) : m_body(std::move(body))
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 16);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~OneFileServer()
    {
        // Shutting down the listener makes the blocked accept fail, which ends acceptLoop so the
        // join can finish. Joining the acceptor first means m_connections is no longer being
        // appended to when it is walked.
        shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_acceptor.join();
        for (std::thread& connection : m_connections)
            connection.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/track.ogg"; }

private:
    void acceptLoop()
    {
        for (;;) {
            const int connection = accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                return;
            // Only the acceptor thread appends here, and the destructor reads the vector only
            // after joining that thread.
            m_connections.emplace_back([this, connection] { serve(connection); });
        }
    }

    // Reads until the blank line that ends the headers, replies, and closes. Without Range it
    // sends 200 with the whole body. With Range it sends 206 from the start offset to the end: for
    // a 1,000-byte body and "bytes=600-", Content-Range is 600-999/1000 and Content-Length is 400.
    void serve(int connection)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ::close(connection);
                return;
            }
            request.append(buffer, static_cast<std::size_t>(got));
        }
        std::size_t from = 0;
        const std::size_t range = request.find("Range: bytes=");
        if (range != std::string::npos)
            from = std::min(std::strtoul(request.c_str() + range + 13, nullptr, 10), m_body.size());
        std::string head =
            range == std::string::npos ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 206 Partial Content\r\n";
        if (range != std::string::npos)
            head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(m_body.size() - 1) +
                    "/" + std::to_string(m_body.size()) + "\r\n";
        head += "Content-Type: audio/ogg\r\nAccept-Ranges: bytes\r\nConnection: close\r\nContent-Length: " +
                std::to_string(m_body.size() - from) + "\r\n\r\n";
        const std::string reply = head + m_body.substr(from);
        // Loops because send may write only part of the reply. MSG_NOSIGNAL turns a closed peer
        // into an error return rather than SIGPIPE, and that return ends the loop.
        for (std::size_t sent = 0; sent < reply.size();) {
            const ssize_t wrote = send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0)
                break;
            sent += static_cast<std::size_t>(wrote);
        }
        ::close(connection);
    }

    std::string m_body;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;
};

// Records the two outcomes timePlayer waits for and ignores the other notifications.
class StartWatch : public PlayerEvents
{
public:
    void markPlaybackStarted() override { started = true; }
    void markWaitingForPlayback() override {}
    void handlePlaybackError() override { failed = true; }
    void nextTrack() override {}

    bool started = false;
    bool failed = false;
};

// Milliseconds from playFromURL to "Playing"; negative on failure.
double timePlayer(WMPPlayer& player, platform::MessageQueue& queue, StartWatch& watch, const std::string& url)
{
    // Reset on each call so a start or failure from an earlier round is not counted again.
    watch = StartWatch();
    const Clock::time_point start = Clock::now();
    player.playFromURL(url);
    // Handles player events only for UM_PLAYER_EVENT and drops other messages. It stops on start,
    // failure or 30 seconds.
    while (!watch.started && !watch.failed && millisecondsSince(start) < 30000) {
        platform::Message message;
        if (queue.get(message, 100ms) && message.message == UM_PLAYER_EVENT)
            player.handlePendingEvents();
    }
    const double elapsed = watch.started ? millisecondsSince(start) : -1.0;
    // Stopped and closed every round, so the next playFromURL starts from a closed player.
    player.stop();
    player.close();
    return elapsed;
}

// Milliseconds from starting gst-launch-1.0 to its "New clock" line; negative on failure.
double timeGstLaunch(const std::string& url)
{
    int out[2];
    if (pipe(out) != 0)
        return -1.0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout goes into the pipe. The parent closes its write end right after spawning,
    // so read reports end of file if gst-launch exits without printing the line.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string uriArgument = "uri=" + url;
    std::string sinkArgument = "audio-sink=fakesink sync=true";
    char program[] = "gst-launch-1.0";
    char element[] = "playbin";
    char* argv[] = {program, element, uriArgument.data(), sinkArgument.data(), nullptr};
    pid_t child = 0;
    // Timing starts before the spawn, so process start and plugin loading fall inside the figure.
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return -1.0;
    }
    std::string output;
    double elapsed = -1.0;
    char buffer[512];
    // Output is accumulated so that "New clock" split across two reads is still found.
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(got));
        if (output.find("New clock") != std::string::npos) {
            elapsed = millisecondsSince(start);
            break;
        }
    }
    // The child is killed once the line is seen or its output ends, and then reaped so no zombie
    // remains.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ::close(out[0]);
    return elapsed;
}

// Any negative time, that is any failed round, makes the whole line read "failed". The times are
// taken by value so sorting leaves the caller's vector alone. The median is the element at size /
// 2, the upper middle for an even count, so 10 rounds use index 5.
void printFigures(const char* name, std::vector<double> times)
{
    if (times.empty() || *std::min_element(times.begin(), times.end()) < 0) {
        std::printf("%-34s failed\n", name);
        return;
    }
    std::sort(times.begin(), times.end());
    std::printf("%-34s median %7.1f ms   min %7.1f ms   max %7.1f ms   (%zu rounds)\n", name,
                times[times.size() / 2], times.front(), times.back(), times.size());
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 10;
    // i + 1 < argc keeps the value lookahead in range. Values below 1, and non-numbers that atoi
    // reads as 0, become 1.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    gst_init(nullptr, nullptr);
    TempFolder folder;
    const std::string track = folder.file("track.ogg");
    if (!writeTone(track, 20)) {
        std::fprintf(stderr, "bench_player_startup: cannot encode the test track\n");
        return 1;
    }
    // The server keeps the encoded file's bytes in memory for the whole run.
    OneFileServer server(TempFolder::read(track));

    platform::MessageQueue queue;
    StartWatch watch;
    WMPPlayer player(queue, watch, "fakesink sync=true");
    if (!player.setup()) {
        std::fprintf(stderr, "bench_player_startup: the player could not be set up\n");
        return 1;
    }
    // Its time is discarded.
    timePlayer(player, queue, watch, server.url()); // warms the plugins up

    std::vector<double> playerTimes, launchTimes;
    // Each round times the player and then gst-launch on the same URL, so both read the same file
    // from the same server.
    for (int round = 0; round < rounds; ++round) {
        playerTimes.push_back(timePlayer(player, queue, watch, server.url()));
        launchTimes.push_back(timeGstLaunch(server.url()));
    }
    std::printf("Start-up of a 20-second Ogg Vorbis track over loopback HTTP, to PLAYING:\n");
    printFigures("WMPPlayer playFromURL -> Playing", playerTimes);
    printFigures("gst-launch-1.0 playbin (process)", launchTimes);
    return 0;
}
