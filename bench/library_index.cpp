// Library mode at scale: scanning 10,000 tagged files (cold, beside a bare TagLib loop over the same
// files; then a rescan with nothing changed), choosing playlists from a 100,000-song index, and the
// memory that index takes once loaded.
//
//   build/bench_library_index --benchmark_counters_tabular=true
//   build/bench_library_index --benchmark_filter=Playlist --benchmark_counters_tabular=true
//
// The playlist figures (goal: p99 at most 5 ms) are for an artist station (/0), a song station (/1)
// and the Medleycast of ten stations (/2), on an index whose every song the analysis has heard;
// p99_cpu_ms is the thread's own time, which other work on a shared machine does not inflate.
//
// The files are made once per run under TMPDIR: one short tone per format encoded by GStreamer,
// copied and tagged by TagLib with its own title, artist, album, genres, year and track.
#include "service/catalogue/PlaylistMaker.h"
#include "service/library/LibraryIndex.h"
#include "service/library/LibraryScan.h"
#include "service/sound/GstFileJob.h"
#include "service/store/Database.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace {

using namespace service;
namespace fs = std::filesystem;

constexpr int kFiles = 10000;
constexpr int kIndexedSongs = 100000;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The library folder, made on first use and removed at exit.
const std::string& libraryFolder()
{
    static const std::string folder = [] {
        gst_init(nullptr, nullptr);
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmara-bench-library-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        const std::vector<std::pair<std::string, std::string>> formats = {
            {".mp3", "lamemp3enc"}, {".ogg", "vorbisenc ! oggmux"}, {".flac", "flacenc"}};
        std::vector<std::string> tones;
        for (const auto& [extension, encoder] : formats) {
            const std::string path = pattern + "/tone" + extension;
            std::string error;
            if (!GstFileJob::run(
                    "audiotestsrc num-buffers=10 ! audioconvert ! " + encoder + " ! filesink name=sink", path,
                    error, [](GstElement*) {}, [](GstElement*) {}))
                std::abort();
            tones.push_back(readAll(path));
            fs::remove(path);
        }
        for (int i = 0; i < kFiles; ++i) {
            const std::size_t format = static_cast<std::size_t>(i) % formats.size();
            const std::string artist = "Artist " + std::to_string(i / 100);
            const std::string album = "Album " + std::to_string(i / 10);
            const std::string dir = pattern + "/" + artist + "/" + album;
            fs::create_directories(dir);
            const std::string path =
                dir + "/" + std::to_string(i % 10 + 1) + " Song " + std::to_string(i) + formats[format].first;
            std::ofstream(path, std::ios::binary) << tones[format];
            TagLib::FileRef file(path.c_str());
            TagLib::PropertyMap properties;
            properties["TITLE"] = TagLib::String("Song " + std::to_string(i), TagLib::String::UTF8);
            properties["ARTIST"] = TagLib::String(artist, TagLib::String::UTF8);
            properties["ALBUM"] = TagLib::String(album, TagLib::String::UTF8);
            properties["GENRE"] = TagLib::StringList(TagLib::String("Genre " + std::to_string(i % 17)));
            properties["DATE"] = TagLib::String(std::to_string(1960 + i % 60));
            properties["TRACKNUMBER"] = TagLib::String(std::to_string(i % 10 + 1));
            file.file()->setProperties(properties);
            file.save();
        }
        std::atexit([] { fs::remove_all(libraryFolder()); });
        return pattern;
    }();
    return folder;
}

std::unique_ptr<Database> freshDatabase(const std::string& path)
{
    fs::remove(path);
    fs::remove(path + "-wal");
    fs::remove(path + "-shm");
    std::string error;
    return Database::open(path, error);
}

// The floor: from the folder, every file read by TagLib as plainly as it can be, with nothing kept.
void BM_BareTagLibLoop(benchmark::State& state)
{
    std::size_t files = 0;
    for (auto _ : state) {
        std::size_t titles = 0;
        files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(libraryFolder())) {
            if (!entry.is_regular_file())
                continue;
            ++files;
            TagLib::FileRef file(entry.path().c_str(), true, TagLib::AudioProperties::Average);
            titles += file.file()->properties()["TITLE"].size();
            benchmark::DoNotOptimize(file.audioProperties()->lengthInMilliseconds());
        }
        if (titles != kFiles)
            state.SkipWithError("not every file was read");
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_BareTagLibLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The scan's walk alone: finding the files with their sizes and times.
void BM_FolderWalk(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LibraryScanner::walk({libraryFolder()}).files.size());
}
BENCHMARK(BM_FolderWalk)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_ColdScan(benchmark::State& state)
{
    const std::string dbPath = libraryFolder() + "-cold.db";
    for (auto _ : state) {
        state.PauseTiming();
        auto db = freshDatabase(dbPath);
        LibraryIndex index(*db);
        state.ResumeTiming();
        const ScanSummary summary = LibraryScan::run({libraryFolder()}, index);
        if (summary.added != kFiles)
            state.SkipWithError(summary.line().c_str());
    }
    freshDatabase(dbPath);
}
BENCHMARK(BM_ColdScan)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_RescanNothingChanged(benchmark::State& state)
{
    const std::string dbPath = libraryFolder() + "-warm.db";
    auto db = freshDatabase(dbPath);
    LibraryIndex index(*db);
    LibraryScan::run({libraryFolder()}, index);
    for (auto _ : state) {
        const ScanSummary summary = LibraryScan::run({libraryFolder()}, index);
        if (summary.unchanged != kFiles)
            state.SkipWithError(summary.line().c_str());
    }
    freshDatabase(dbPath);
}
BENCHMARK(BM_RescanNothingChanged)->Unit(benchmark::kMillisecond)->Iterations(3);

// 100,000 songs stored through the index as a scan would, without files behind them.
Catalogue bigCatalogue(long& residentKbBefore, long& residentKbAfter)
{
    const std::string dbPath = (fs::temp_directory_path() / "velmara-bench-100k.db").string();
    auto db = freshDatabase(dbPath);
    LibraryIndex index(*db);
    std::vector<ReadFile> batch;
    for (int i = 0; i < kIndexedSongs; ++i) {
        ReadFile read;
        read.file = {"/music/" + std::to_string(i) + ".flac", "/music", 1000 + i, i};
        read.tags.title = "Song " + std::to_string(i);
        read.tags.artist = "Artist " + std::to_string(i / 20);
        read.tags.album = "Album " + std::to_string(i / 10);
        // One song in twenty is on a compilation of a hundred artists.
        if (i % 20 == 19) {
            read.tags.albumArtist = "Various Artists";
            read.tags.album = "Compilation " + std::to_string(i / 2000);
        }
        read.tags.genres = {"Genre " + std::to_string(i % 23), "Genre " + std::to_string(i % 7)};
        read.tags.year = 1950 + i % 70;
        read.tags.durationMs = 180000;
        batch.push_back(std::move(read));
        if (batch.size() == 1000) {
            index.store(batch);
            batch.clear();
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    residentKbBefore = usage.ru_maxrss;
    Catalogue catalogue = index.catalogue(false);
    getrusage(RUSAGE_SELF, &usage);
    residentKbAfter = usage.ru_maxrss;
    db.reset();
    freshDatabase(dbPath);
    return catalogue;
}

// Every song heard by the analysis, as a library is once the analyser has caught up: tempo,
// loudness and brightness spread over what music usually has.
void analyseAll(Catalogue& catalogue)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> tempo(70, 180), loudness(-30, -6), brightness(0, 0.4);
    for (const Song& song : std::vector<Song>(catalogue.songs())) {
        SongSound sound;
        sound.tempoBpm = tempo(random);
        sound.loudnessLufs = loudness(random);
        sound.loudnessRangeLu = 6;
        sound.brightness = brightness(random);
        catalogue.setSound(song.id, sound);
    }
}

// Arg 0: an artist station; 1: a song station; 2: the Medleycast of ten stations, half of them from
// artists and half from songs.
void BM_PlaylistFrom100kSongs(benchmark::State& state)
{
    long before = 0, after = 0;
    Catalogue catalogue = bigCatalogue(before, after);
    analyseAll(catalogue);
    // What a new snapshot costs its writer before it comes into force.
    const auto indexStart = std::chrono::steady_clock::now();
    catalogue.playlistIndex();
    const double indexMillis =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - indexStart).count();
    const PlaylistMaker maker(catalogue);
    std::vector<Station> stations;
    for (int i = 0; i < 10; ++i) {
        Station station;
        station.rowId = i + 1;
        station.seedKind = i % 2 == 0 ? SeedKind::Artist : SeedKind::Song;
        station.seedId = station.seedKind == SeedKind::Artist
                             ? catalogue.artists()[static_cast<std::size_t>(100 + 300 * i)].id
                             : catalogue.songs()[static_cast<std::size_t>(5000 + 9000 * i)].id;
        stations.push_back(station);
    }
    Station medleycast;
    medleycast.rowId = 11;
    medleycast.seedKind = SeedKind::Medleycast;
    stations.push_back(medleycast);
    const Station& station =
        state.range(0) == 2 ? medleycast : stations[static_cast<std::size_t>(state.range(0))];
    const std::vector<Station> all = state.range(0) == 2 ? stations : std::vector<Station>{};
    // A listener who has rated a few hundred songs and heard the station's last fifty.
    std::map<int, bool> ratings;
    std::set<int> recent;
    for (std::size_t i = 0; i < 300; ++i)
        ratings[catalogue.songs()[i * 331].id] = i % 3 != 0;
    for (std::size_t i = 0; i < 50; ++i)
        recent.insert(catalogue.songs()[i * 1999 + 7].id);
    std::mt19937 random(7);
    // Wall time, and the thread's own CPU time, which a machine shared with other work leaves alone.
    std::vector<double> millis, cpuMillis;
    const auto cpuNow = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    };
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuNow();
        benchmark::DoNotOptimize(maker.choose(station, all, ratings, false, 4, random, recent));
        cpuMillis.push_back(cpuNow() - cpuStart);
        millis.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(millis.begin(), millis.end());
    std::sort(cpuMillis.begin(), cpuMillis.end());
    state.counters["p50_ms"] = millis[millis.size() / 2];
    state.counters["p99_ms"] = millis[millis.size() * 99 / 100];
    state.counters["p99_cpu_ms"] = cpuMillis[cpuMillis.size() * 99 / 100];
    state.counters["songs"] = static_cast<double>(catalogue.songs().size());
    state.counters["index_ms"] = indexMillis;
    state.counters["peak_rss_MB"] = static_cast<double>(after) / 1024;
    state.counters["catalogue_load_MB"] = static_cast<double>(after - before) / 1024;
}
BENCHMARK(BM_PlaylistFrom100kSongs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

BENCHMARK_MAIN();
