// Load figure for the stand-in service: how many station.getPlaylist calls per second it answers on
// loopback, with the median and 99th-percentile time of one call.
//
//   bench_playlist_load [--seconds N] [--clients N] [--service PATH]
//
// Starts its own service (no audio ads, 2-second tracks) in a temporary folder, gives each client
// thread an account and a station, and has every thread call station.getPlaylist back to back for
// the given time, enciphered as the handset client does. Two rounds over HTTPS (the only scheme the
// method is served on): kept-alive connections, then a new connection and handshake for every call.

#include "protocol/PayloadCodec.h"
#include "tests/support/ServiceProcess.h"

#include "base/BuildPaths.h"

#include <curl/curl.h>
#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

struct Keys
{
    std::string username, password, requestKey;
};

Keys readKeys()
{
    // Lines are read as key=value; blank lines, lines starting with '#' and lines without '=' are
    // skipped, so a missing or unreadable file leaves all three keys empty.
    std::ifstream in(buildResourceDir() + "/partner.conf");
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        // Strips spaces and tabs from both ends, plus a trailing '\r'; an all-blank text becomes
        // empty, because erase(0, npos) and erase(npos + 1) each clear the whole string.
        const auto trim = [](std::string text) {
            text.erase(0, text.find_first_not_of(" \t"));
            text.erase(text.find_last_not_of(" \t\r") + 1);
            return text;
        };
        values[trim(line.substr(0, equals))] = trim(line.substr(equals + 1));
    }
    // operator[] on the map yields an empty string for any key the file lacks; nothing here
    // reports that as an error.
    return {values["partner_username"], values["partner_password"], values["request_key"]};
}

std::string compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    // Writes the JSON on one line with no indentation, then adds a newline. This text is what gets
    // enciphered or sent plain.
    return Json::writeString(builder, value) + "\n";
}

size_t collect(char* data, size_t size, size_t count, void* target)
{
    // libcurl may deliver a reply in several chunks, so each chunk is appended to the reply
    // string. Returning the full byte count tells libcurl every byte was taken.
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// One client thread's connection state and credentials.
class LoadClient
{
public:
    LoadClient(const velmara::testing::ServiceProcess& service, const Keys& keys)
        : m_service(service), m_keys(keys), m_curl(curl_easy_init(), curl_easy_cleanup)
    {
        // The handle is reused by every call of this client, so libcurl can keep its connection
        // open between calls unless CURLOPT_FORBID_REUSE is set.
        curl_easy_setopt(m_curl.get(), CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(m_curl.get(), CURLOPT_CAINFO, service.caFile().c_str());
        // Each client runs on its own thread, so libcurl is told not to use signals.
        curl_easy_setopt(m_curl.get(), CURLOPT_NOSIGNAL, 1L);
    }

    Json::Value call(const std::string& method, const Json::Value& request, bool secure, bool plain = false,
                     const std::string& query = "")
    {
        const std::string url = (secure ? m_service.httpsBase() : m_service.httpBase()) +
                                "/services/json/?method=" + method + query;
        const std::string text = compact(request);
        // Only a plain call (partner login) sends the JSON as it is; every other body is
        // enciphered to hex with the request key.
        const std::string body = plain ? text : encipherPayloadHex(text, m_keys.requestKey);
        std::string reply;
        curl_easy_setopt(m_curl.get(), CURLOPT_URL, url.c_str());
        // CURLOPT_POSTFIELDS keeps a pointer to body rather than a copy, so body must stay alive
        // until curl_easy_perform returns, as it does here.
        curl_easy_setopt(m_curl.get(), CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(m_curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(m_curl.get(), CURLOPT_WRITEDATA, &reply);
        // The flag comes from the latest playlist() call; signIn runs before any round, so its
        // calls keep the default of reusing the connection.
        curl_easy_setopt(m_curl.get(), CURLOPT_FORBID_REUSE, m_bNewConnectionEachCall ? 1L : 0L);
        Json::Value parsed;
        // A transport failure returns a null value. A reply that does not parse also leaves parsed
        // null or partial, so callers only see empty fields when they index into it.
        if (curl_easy_perform(m_curl.get()) != CURLE_OK)
            return parsed;
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        reader->parse(reply.data(), reply.data() + reply.size(), &parsed, nullptr);
        return parsed;
    }

    // Runs partner login, then account creation, then the station list; each step uses tokens from
    // the one before it.
    bool signIn(int index)
    {
        Json::Value partner(Json::objectValue);
        partner["username"] = m_keys.username;
        partner["password"] = m_keys.password;
        partner["version"] = "4";
        partner["deviceModel"] = "DUVAVAV_OVIRU9Z";
        const Json::Value login = call("auth.partnerLogin", partner, true, true);
        const std::string partnerToken = login["result"]["partnerAuthToken"].asString();
        m_partnerId = login["result"]["partnerId"].asString();

        Json::Value account(Json::objectValue);
        // The thread index and the process id go into the address, so clients and concurrent runs
        // each create a distinct account.
        account["username"] =
            "load-" + std::to_string(index) + "-" + std::to_string(getpid()) + "@bench.example";
        account["password"] = "bench-password";
        account["emailOptIn"] = false;
        account["gender"] = "male";
        account["accountType"] = "registered";
        account["registeredType"] = "user";
        account["countryCode"] = "US";
        account["birthYear"] = 1980;
        account["zipCode"] = "10001";
        account["partnerAuthToken"] = partnerToken;
        account["syncTime"] = 0;
        const Json::Value user = call("user.createUser", account, true, false,
                                      "&auth_token=" + partnerToken + "&partner_id=" + m_partnerId);
        m_userToken = user["result"]["userAuthToken"].asString();
        m_userId = user["result"]["userId"].asString();

        Json::Value list(Json::objectValue);
        list["userAuthToken"] = m_userToken;
        list["syncTime"] = 0;
        // Only the first station is used, and it is fetched over plain HTTP.
        m_stationToken = call("user.getStationList", list, false, false,
                              userQuery())["result"]["stations"][0]["stationToken"]
                             .asString();
        // A failure at any earlier step leaves the tokens empty and makes this lookup fail as
        // well, so this one check covers the whole chain.
        return !m_stationToken.empty();
    }

    // The time of one playlist call in microseconds, or -1 when it failed.
    long playlist(bool newConnectionEachCall)
    {
        m_bNewConnectionEachCall = newConnectionEachCall;
        Json::Value request(Json::objectValue);
        request["userAuthToken"] = m_userToken;
        request["stationToken"] = m_stationToken;
        request["deviceCode"] = "DUVAVAV_OVIRU9Z";
        request["syncTime"] = 0;
        // The time covers enciphering, the HTTPS request and parsing the reply, not just the
        // network round trip.
        const auto start = std::chrono::steady_clock::now();
        const Json::Value reply = call("station.getPlaylist", request, true, false, userQuery());
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // A call counts as good only when the reply is "ok" and holds exactly four items.
        if (reply["stat"] != "ok" || reply["result"]["items"].size() != 4)
            return -1;
        return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    }

private:
    std::string userQuery() const
    {
        return "&auth_token=" + m_userToken + "&partner_id=" + m_partnerId + "&user_id=" + m_userId;
    }

    const velmara::testing::ServiceProcess& m_service;
    // m_service and m_keys are references, so the service and the Keys in main must outlive every
    // client.
    const Keys& m_keys;
    std::unique_ptr<CURL, void (*)(CURL*)> m_curl;
    std::string m_partnerId, m_userToken, m_userId, m_stationToken;
    bool m_bNewConnectionEachCall = false;
};

void runRound(const char* name, std::vector<std::unique_ptr<LoadClient>>& clients, bool newConnectionEachCall,
              int seconds)
{
    // Each thread pushes only into its own times[i], so no lock is needed; only the failure count
    // is shared, which is why it is atomic.
    std::vector<std::vector<long>> times(clients.size());
    std::atomic<int> failures{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < clients.size(); ++i)
        threads.emplace_back([&, i] {
            // The deadline is checked before each call, so a thread's last call may end after it.
            // The elapsed time is taken after join and therefore includes that overrun and the
            // thread start-up.
            while (std::chrono::steady_clock::now() < deadline) {
                const long micros = clients[i]->playlist(newConnectionEachCall);
                if (micros < 0)
                    ++failures;
                else
                    times[i].push_back(micros);
            }
        });
    for (auto& thread : threads)
        thread.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::vector<long> all;
    for (const auto& list : times)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    if (all.empty()) {
        std::printf("%-34s no call succeeded (%d failed)\n", name, failures.load());
        return;
    }
    const auto at = [&all](double fraction) {
        // The index is floor(fraction × count), capped at the last element. With 200 calls, the
        // median is element 100 and p99 is element 198; with 1 call, both are element 0.
        return all[std::min(all.size() - 1,
                            static_cast<std::size_t>(fraction * static_cast<double>(all.size())))] /
               1000.0;
    };
    std::printf("%-34s %7.0f calls/s  median %6.2f ms  p99 %6.2f ms  max %7.2f ms  (%zu calls, %d failed)\n",
                name, static_cast<double>(all.size()) / elapsed, at(0.5), at(0.99), all.back() / 1000.0,
                all.size(), failures.load());
}

std::string serviceNextToThisProgram()
{
    char self[PATH_MAX] = {};
    // readlink does not write a terminator, so the string is built from the returned length. On
    // failure the path is empty, rfind gives npos, and the result is just
    // "/service/velmara-service".
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path(self, length > 0 ? static_cast<std::size_t>(length) : 0);
    return path.substr(0, path.rfind('/')) + "/service/velmara-service";
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 10, clientCount = 4;
    std::string binary;
    // Options are read in pairs. An unknown option is skipped along with its value, and a last
    // option with no value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--clients")
            clientCount = std::clamp(std::atoi(argv[i + 1]), 1, 64);
        else if (option == "--service")
            binary = argv[i + 1];
    }
    // An explicit --service wins, then VELMARA_SERVICE_BIN, then the binary's own folder.
    if (binary.empty())
        binary = std::getenv("VELMARA_SERVICE_BIN") ? std::getenv("VELMARA_SERVICE_BIN")
                                                    : serviceNextToThisProgram();

    // curl_global_init is called before any handle or thread exists, since it is not thread-safe.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    velmara::testing::ServiceProcess service({binary, "", 2, {"--ad-every", "0", "--prefetch-media", "off"}});
    std::string error;
    if (!service.start(&error)) {
        std::fprintf(stderr, "bench_playlist_load: %s\n", error.c_str());
        return 1;
    }
    const Keys keys = readKeys();
    std::vector<std::unique_ptr<LoadClient>> clients;
    // Clients sign in one at a time, before any timing starts; a single failed sign-in ends the
    // program with status 1.
    for (int i = 0; i < clientCount; ++i) {
        clients.push_back(std::make_unique<LoadClient>(service, keys));
        if (!clients.back()->signIn(i)) {
            std::fprintf(stderr, "bench_playlist_load: client %d could not sign in\n", i);
            return 1;
        }
    }
    std::printf("station.getPlaylist on loopback, %d client threads, %d s a round, %u cores\n", clientCount,
                seconds, std::thread::hardware_concurrency());
    // Both rounds reuse the same signed-in clients, so only connection handling differs between
    // them.
    runRound("https, kept-alive connections", clients, false, seconds);
    runRound("https, new connection per call", clients, true, seconds);
    // The clients are destroyed first, so their curl handles are freed before curl_global_cleanup
    // and their references to the service are dropped before it stops.
    clients.clear();
    service.stop();
    curl_global_cleanup();
    return 0;
}
