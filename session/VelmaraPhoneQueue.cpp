/*
 * Reads and edits the play queue: an ordered list of owned tracks, with m_iCurrentTrack as the
 * position being played, or -1 when none is. Every access takes m_csQueue. Each track's m_iIndex
 * is rewritten after any removal so that it equals its position. clearTracks and
 * dropUpcomingTracks bump m_uQueueGeneration, so a playlist fetched before them is dropped when it
 * arrives.
 */
#include "base/DebugLog.h"
#include "session/MediaPlayer.h"
#include "session/SessionView.h"
#include "session/VelmaraPhone.h"

int VelmaraPhone::trackCount() const
{
    std::lock_guard lock(m_csQueue);
    return static_cast<int>(m_aTracks.size());
}

// The raw pointer stays valid only until that track is erased or trimmed; the lock does not hold
// past the return.
VelmaraTrack* VelmaraPhone::currentTrack() const
{
    std::lock_guard lock(m_csQueue);
    if (m_iCurrentTrack < 0 || m_iCurrentTrack >= static_cast<int>(m_aTracks.size()))
        return nullptr;
    return m_aTracks[static_cast<std::size_t>(m_iCurrentTrack)].get();
}

int VelmaraPhone::indexOfTrack(const VelmaraTrack* track) const
{
    std::lock_guard lock(m_csQueue);
    for (std::size_t i = 0; i < m_aTracks.size(); ++i) {
        if (m_aTracks[i].get() == track)
            return static_cast<int>(i);
    }
    return -1;
}

bool VelmaraPhone::hasNextTrack() const
{
    std::lock_guard lock(m_csQueue);
    return m_iCurrentTrack + 1 < static_cast<int>(m_aTracks.size());
}

int VelmaraPhone::tracksAfterCurrent() const
{
    std::lock_guard lock(m_csQueue);
    if (m_aTracks.empty())
        return 0;
    // With 5 tracks and index 2 playing this gives 2; before anything plays (index -1) all 5
    // count.
    return static_cast<int>(m_aTracks.size()) - m_iCurrentTrack - 1;
}

bool VelmaraPhone::canSkipNow() const
{
    std::lock_guard lock(m_csQueue);
    return hasNextTrack() && (!m_pPlayer || m_pPlayer->urlTaken());
}

int VelmaraPhone::lastPlayedTrackIndex() const
{
    std::lock_guard lock(m_csQueue);
    // The search starts no later than the last track; with m_iCurrentTrack at -1 the loop never
    // runs and -1 comes back.
    const int last = std::min(m_iCurrentTrack, static_cast<int>(m_aTracks.size()) - 1);
    for (int i = last; i >= 0; --i) {
        if (m_aTracks[static_cast<std::size_t>(i)]->m_bPlayed)
            return i;
    }
    return -1;
}

VelmaraTrack* VelmaraPhone::findTrackBySerial(std::uint64_t serial) const
{
    std::lock_guard lock(m_csQueue);
    for (const auto& track : m_aTracks) {
        if (track->m_uSerial == serial)
            return track.get();
    }
    return nullptr;
}

std::uint64_t VelmaraPhone::queueGeneration() const
{
    std::lock_guard lock(m_csQueue);
    return m_uQueueGeneration;
}

VelmaraTrack* VelmaraPhone::trackAt(int index) const
{
    std::lock_guard lock(m_csQueue);
    if (index < 0 || index >= static_cast<int>(m_aTracks.size()))
        return nullptr;
    return m_aTracks[static_cast<std::size_t>(index)].get();
}

void VelmaraPhone::clearTracks()
{
    std::lock_guard lock(m_csQueue);
    dropPreparedTrack();
    m_aTracks.clear();
    m_iCurrentTrack = -1;
    ++m_uQueueGeneration;
}

void VelmaraPhone::dropUpcomingTracks()
{
    std::lock_guard lock(m_csQueue);
    dropPreparedTrack();
    // Keeps the tracks up to and including the current one; with none current, every track goes.
    while (static_cast<int>(m_aTracks.size()) > m_iCurrentTrack + 1)
        m_aTracks.pop_back();
    ++m_uQueueGeneration;
}

void VelmaraPhone::eraseTrackAt(int index)
{
    std::lock_guard lock(m_csQueue);
    if (index < 0 || index >= static_cast<int>(m_aTracks.size()))
        return;
    if (m_aTracks[static_cast<std::size_t>(index)]->m_uSerial == m_uPreparedSerial)
        dropPreparedTrack();
    m_aTracks.erase(m_aTracks.begin() + index);
    for (std::size_t i = static_cast<std::size_t>(index); i < m_aTracks.size(); ++i)
        m_aTracks[i]->m_iIndex = static_cast<int>(i);
    // A removal at or before the current position shifts it down by one. Erasing index 2 with 4
    // current makes 3 current, and erasing the current track makes the one before it current.
    if (index <= m_iCurrentTrack)
        --m_iCurrentTrack;
    if (m_pView)
        m_pView->clampToLastIndex(static_cast<int>(m_aTracks.size()) - 1);
}

void VelmaraPhone::trimHistory()
{
    std::lock_guard lock(m_csQueue);
    // A radio left playing for days would otherwise keep every track it played, art and all.
    const int excess = m_iCurrentTrack - kMaxHistoryTracks;
    if (excess <= 0)
        return;
    m_aTracks.erase(m_aTracks.begin(), m_aTracks.begin() + excess);
    for (std::size_t i = 0; i < m_aTracks.size(); ++i)
        m_aTracks[i]->m_iIndex = static_cast<int>(i);
    m_iCurrentTrack -= excess;
    if (m_pView)
        m_pView->historyTrimmed(excess);
}
