// What listening to the library costs: analysis throughput for 3-minute songs beside a bare
// GStreamer decode of the same files to a fakesink, and the p99 of station.getPlaylist of a running
// library service with the background analysis off and while it runs.
//
//   build/bench_song_analysis --benchmark_counters_tabular=true
//
// The songs are made once per run under TMPDIR: AudioSynth renders four 3-minute pieces that
// AudioEncoder writes as Ogg Vorbis; the service's library holds 120 copies of them, so its
// analysis is still busy while the replies are timed.
//
// BM_AnalysisBesideDecode gives the ratio the analysis is held to: each iteration decodes a song
// bare and then analyses the same song, so both meet the same load on a shared machine; the two
// separate benchmarks before it drift apart when other work comes and goes between them.
#include "service/catalogue/AudioSynth.h"
#include "service/media/AudioEncoder.h"
#include "service/sound/GstFileJob.h"
#include "service/sound/SongAnalysis.h"
#include "service/tests/support/ServiceClient.h"
#include "tests/support/ServiceProcess.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace service;
namespace fs = std::filesystem;

constexpr int kSongSeconds = 180;
constexpr int kDistinctSongs = 4;
constexpr int kLibraryCopies = 120;
constexpr int kPlaylistCalls = 400;

struct Songs
{
    std::string folder;
    std::vector<std::string> paths;

    Songs()
    {
        gst_init(nullptr, nullptr);
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmara-bench-songs";
        fs::create_directories(folder);
        for (int i = 0; i < kDistinctSongs; ++i) {
            const std::string path = folder + "/song" + std::to_string(i) + ".ogg";
            std::string error;
            if (!fs::exists(path) &&
                !AudioEncoder::encode(AudioSynth::render(static_cast<std::uint32_t>(40 + i), kSongSeconds),
                                      AudioQuality::High, path, error))
                continue;
            paths.push_back(path);
        }
    }
};

const Songs& songs()
{
    static const Songs made;
    return made;
}

// CPU seconds of every thread of the process, GStreamer's streaming threads included.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Songs per CPU second: what one core gets through, however the work is spread over threads.
void countPerCore(benchmark::State& state, double cpuStart)
{
    const double cpu = processCpuSeconds() - cpuStart;
    state.counters["songs_per_core_s"] = cpu > 0 ? static_cast<double>(state.iterations()) / cpu : 0.0;
    state.counters["cpu_ms_per_song"] =
        cpu * 1000 / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

bool bareDecode(const std::string& path)
{
    GstPtr pipeline(gst_parse_launch("filesrc name=src ! decodebin ! fakesink sync=false", nullptr));
    if (!pipeline)
        return false;
    GstPtr source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"));
    g_object_set(source.get(), "location", path.c_str(), nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    std::unique_ptr<GstBus, GstObjectDeleter> bus(gst_element_get_bus(pipeline.get()));
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus.get(), GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
        gst_message_unref(message);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return ok;
}

void BM_BareDecode(benchmark::State& state)
{
    const auto& paths = songs().paths;
    std::size_t i = 0;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state)
        if (!bareDecode(paths[i++ % paths.size()]))
            state.SkipWithError("decode failed");
    countPerCore(state, cpuStart);
}
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

void BM_Analysis(benchmark::State& state)
{
    const auto& paths = songs().paths;
    std::size_t i = 0;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        std::string error;
        if (!SongAnalysis::analyse(paths[i++ % paths.size()], error))
            state.SkipWithError(error.c_str());
    }
    countPerCore(state, cpuStart);
}
BENCHMARK(BM_Analysis)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

// CPU per song of a bare decode and of the analysis, one after the other on each song, and their
// ratio.
void BM_AnalysisBesideDecode(benchmark::State& state)
{
    const auto& paths = songs().paths;
    std::size_t i = 0;
    double decodeCpu = 0;
    double analysisCpu = 0;
    for (auto _ : state) {
        const std::string& path = paths[i++ % paths.size()];
        const double start = processCpuSeconds();
        if (!bareDecode(path))
            state.SkipWithError("decode failed");
        const double decoded = processCpuSeconds();
        std::string error;
        if (!SongAnalysis::analyse(path, error))
            state.SkipWithError(error.c_str());
        decodeCpu += decoded - start;
        analysisCpu += processCpuSeconds() - decoded;
    }
    const auto heard = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["decode_cpu_ms"] = decodeCpu * 1000 / heard;
    state.counters["analysis_cpu_ms"] = analysisCpu * 1000 / heard;
    state.counters["analysis_per_decode"] = decodeCpu > 0 ? analysisCpu / decodeCpu : 0.0;
}
BENCHMARK(BM_AnalysisBesideDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(12);

// p50 and p99 of getPlaylist, in ms, over a fresh service whose library holds many copies of the
// songs; range(0) is the number of analysis threads (0: off).
void BM_PlaylistLatency(benchmark::State& state)
{
    const std::string library = songs().folder + "/library";
    for (int i = 0; i < kLibraryCopies; ++i) {
        const std::string path = library + "/Band " + std::to_string(i % 12) + "/Album " + std::to_string(i) +
                                 "/01 Song " + std::to_string(i) + ".ogg";
        fs::create_directories(fs::path(path).parent_path());
        if (!fs::exists(path))
            fs::copy_file(songs().paths[static_cast<std::size_t>(i) % songs().paths.size()], path);
    }
    const int threads = static_cast<int>(state.range(0));
    velmara::testing::ServiceProcess service(velmara::testing::ServiceProcess::Options{
        "",
        "",
        2,
        {"--library", library, "--prefetch-media", "off", "--library-watch", "off", "--analysis-threads",
         std::to_string(threads)}});
    std::string error;
    if (!service.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    testing::ServiceClient client(service);
    client.partnerLogin();
    const auto user = client.createUser(testing::ServiceClient::uniqueEmail("bench"));
    Json::Value search(Json::objectValue);
    search["searchText"] = "Song 1";
    search["includeNearMatches"] = true;
    const Json::Value hit = client.userCall(*user, "music.search", search).result()["songs"][0];
    Json::Value create(Json::objectValue);
    create["musicToken"] = hit["musicToken"];
    Json::Value request(Json::objectValue);
    request["stationToken"] =
        client.userCall(*user, "station.createStation", create).result()["stationToken"];
    request["deviceCode"] = "DUVAVAV_OVIRU9Z";

    std::vector<double> millis;
    for (auto _ : state) {
        millis.clear();
        for (int i = 0; i < kPlaylistCalls; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const auto reply = client.userCall(*user, "station.getPlaylist", request);
            millis.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (!reply.ok()) {
                state.SkipWithError(("getPlaylist failed: " + reply.body).c_str());
                return;
            }
        }
    }
    std::sort(millis.begin(), millis.end());
    state.counters["p50_ms"] = millis[millis.size() / 2];
    state.counters["p99_ms"] = millis[millis.size() * 99 / 100];
    // 1 when the analysis was still at work at the end, so the figures are of it running.
    state.counters["analysing"] =
        threads > 0 && service.logText().find("library analysed in") == std::string::npos;
}
BENCHMARK(BM_PlaylistLatency)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
