/*
 * Runs song analysis in the background with one coordinator thread and a pool of workers that
 * share one mutex and condition variable. Each request() bumps a counter; when the coordinator
 * sees requests it has not answered, it asks the index for unanalysed songs and hands them to the
 * workers as a queue. It then waits for the workers in steps, publishing their results to the
 * catalogue and printing progress on a terminal after each step. Workers take tasks from the
 * queue, analyse them outside the lock, store each result in the index and count it. Requests made
 * during a look or a pass are answered together by the next look.
 */
#include "service/library/SongAnalyser.h"

#include "service/sound/SongAnalysis.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace service {

namespace {

using Clock = std::chrono::steady_clock;

// How often what was heard meanwhile reaches the catalogue in force: each time copies it.
constexpr std::chrono::seconds kPublishEvery{3};

// The weakest nice value on Linux.
constexpr int kLowestPriority = 19;

} // namespace

SongAnalyser::SongAnalyser(Database& db, CatalogueHolder& catalogue, int threads)
    : m_index(db), m_catalogue(catalogue)
{
    for (int i = 0; i < threads; ++i)
        m_workers.emplace_back([this] { work(); });
    // m_requested starts at 1, so the coordinator begins the first look as soon as it runs.
    m_coordinator = std::thread([this] { coordinate(); });
}

SongAnalyser::~SongAnalyser()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the lock so that no thread between checking its wait condition and sleeping
        // can miss the wakeup; because it is atomic, workers also read it without the lock and
        // hand it to the analysis to cut a song short.
        m_stop = true;
    }
    m_changed.notify_all();
    // Workers still inside an analysis return as soon as they see the stop flag.
    m_coordinator.join();
    for (std::thread& worker : m_workers)
        worker.join();
}

void SongAnalyser::request()
{
    {
        const std::lock_guard lock(m_mutex);
        ++m_requested;
    }
    m_changed.notify_all();
}

std::size_t SongAnalyser::left() const
{
    const std::lock_guard lock(m_mutex);
    return m_pending;
}

bool SongAnalyser::busy() const
{
    const std::lock_guard lock(m_mutex);
    // The stop check makes this false during shutdown even while songs are queued.
    return !m_stop && (m_pending > 0 || m_requested > m_served);
}

void SongAnalyser::publish(std::vector<std::pair<int, SongSound>> results)
{
    if (results.empty())
        return;
    // Results that arrive while a non-library catalogue is in force are not kept for later; they
    // are already stored in the index.
    m_catalogue.amend([&results](Catalogue& catalogue) {
        // The invented catalogue may be in force while the library has no music; its ids are not
        // the library's.
        if (!catalogue.isLibrary())
            return;
        for (const auto& [songId, sound] : results)
            catalogue.setSound(songId, sound);
    });
}

void SongAnalyser::coordinate()
{
    // Copying the catalogue to publish results is background work too.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLowestPriority);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_requested > m_served || m_stop; });
        if (m_stop)
            return;
        // Taken before the look, so a request made while the index is being read stays above
        // m_served and causes another look.
        const std::uint64_t answering = m_requested;
        lock.unlock();
        // The index is queried without the lock, so request(), left() and busy() do not wait on
        // the database; an index that is not ready gives no tasks, and the request still counts as
        // served.
        std::vector<SoundTask> tasks = m_index.ready() ? m_index.unanalysed() : std::vector<SoundTask>{};
        lock.lock();
        m_served = answering;
        // With nothing to hear, the pass ends without a log line.
        if (tasks.empty())
            continue;

        const auto start = Clock::now();
        const std::size_t total = tasks.size();
        m_queue = std::move(tasks);
        m_pending = total;
        m_done = m_failed = m_withoutTempo = 0;
        m_changed.notify_all();
        const bool onTerminal = isatty(STDERR_FILENO) != 0;
        bool printed = false;
        // Wakes every 3 s, or as soon as the pass ends, and publishes whatever was heard since the
        // last step; the last round publishes the final results.
        while (m_pending > 0 && !m_stop) {
            m_changed.wait_for(lock, kPublishEvery, [&] { return m_pending == 0 || m_stop; });
            // Results are taken under the lock but published outside it, so workers can keep
            // adding new ones while the catalogue is amended.
            auto results = std::move(m_results);
            m_results.clear();
            const std::size_t done = m_done;
            lock.unlock();
            publish(std::move(results));
            // The \r redraws a single progress line, e.g. 120 songs in 40 s shows 3.0 songs/s;
            // nothing is drawn once every song is done, and the newline below closes the line.
            if (onTerminal && done < total) {
                const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
                std::fprintf(stderr, "\rvelmara-service: analysis: %zu of %zu songs heard, %.1f songs/s ",
                             done, total, seconds > 0 ? static_cast<double>(done) / seconds : 0.0);
                printed = true;
            }
            lock.lock();
        }
        // At shutdown the pass ends without its summary line.
        if (m_stop)
            return;
        if (printed)
            std::fprintf(stderr, "\n");
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::fprintf(stderr,
                     "velmara-service: library analysed in %.1f s: %zu songs heard, %zu without a tempo, %zu "
                     "could not be decoded\n",
                     seconds, m_done - m_failed, m_withoutTempo, m_failed);
    }
}

void SongAnalyser::work()
{
    // Only this thread is niced: on Linux a thread id names one thread to setpriority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLowestPriority);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return !m_queue.empty() || m_stop; });
        if (m_stop)
            return;
        // Taken from the back, so songs are heard in the reverse of the order the index listed
        // them.
        const SoundTask task = std::move(m_queue.back());
        m_queue.pop_back();
        lock.unlock();
        std::string error;
        // Gets the stop flag so a long decode can end early at shutdown; a song cut short this way
        // is neither stored nor counted.
        const auto sound = SongAnalysis::analyse(task.path, error, &m_stop);
        if (m_stop)
            return;
        if (!sound)
            std::fprintf(stderr, "velmara-service: analysis: cannot decode %s: %s\n", task.path.c_str(),
                         error.c_str());
        // Called even when the song could not be decoded, with an empty result.
        const bool stored = m_index.storeSound(task, sound);
        lock.lock();
        if (!stored)
            std::fprintf(stderr, "velmara-service: analysis: the database refused the result for %s\n",
                         task.path.c_str());
        ++m_done;
        if (!sound)
            ++m_failed;
        else if (!sound->tempoBpm)
            ++m_withoutTempo;
        if (sound)
            m_results.emplace_back(task.songId, *sound);
        // The last song of a pass wakes the coordinator at once instead of at its next 3 s step.
        if (--m_pending == 0)
            m_changed.notify_all();
    }
}

} // namespace service
