#pragma once

#include "service/catalogue/CatalogueHolder.h"
#include "service/library/LibraryIndex.h"
#include "service/store/Database.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace service {

// Listens to every library song once, in the background, and keeps what it hears in the index.
// Its threads run at the lowest priority, so replies never wait on it; songs not yet heard are
// chosen by their tags alone. Results reach the catalogue in force every few seconds and at the
// end of each pass, which ends with one log line.
class SongAnalyser
{
public:
    // threads > 0. Starts a first pass at once.
    SongAnalyser(Database& db, CatalogueHolder& catalogue, int threads);
    ~SongAnalyser();
    SongAnalyser(const SongAnalyser&) = delete;
    SongAnalyser& operator=(const SongAnalyser&) = delete;

    // Looks for songs to hear again, after a rescan; returns at once.
    void request();

    // Songs of the pass under way not yet heard.
    std::size_t left() const;
    // True while songs are left or a look for more is asked for.
    bool busy() const;

private:
    void coordinate();
    void work();
    void publish(std::vector<std::pair<int, SongSound>> results);

    LibraryIndex m_index;
    CatalogueHolder& m_catalogue;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_requested = 1; // the first pass is asked for by starting
    std::uint64_t m_served = 0;    // requests a look for songs has answered
    std::vector<SoundTask> m_queue;
    std::size_t m_pending = 0; // tasks of this pass not finished
    std::size_t m_done = 0;
    std::size_t m_failed = 0;
    std::size_t m_withoutTempo = 0;
    std::vector<std::pair<int, SongSound>> m_results; // heard, not yet in the catalogue
    std::vector<std::thread> m_workers;
    std::thread m_coordinator;
};

} // namespace service
