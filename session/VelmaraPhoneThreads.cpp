/*
 * Starts each service operation on a worker thread and carries its results back. Each start method
 * either captures what the operation needs at start time or, when it captures nothing, lets the
 * worker read members when it runs. It passes startOperation a thread name, a completion message
 * and sometimes an lParam. Work that changes shared state goes through applyResult: off a worker
 * thread it runs at once; on one it is queued under m_csResults until applyPendingResults runs the
 * queue in order.
 */
#include "base/Messages.h"
#include "session/VelmaraPhone.h"
#include "session/WorkerThread.h"

void VelmaraPhone::startOperation(const char* threadName, std::uint32_t completionMessage,
                                  std::function<ResultCode()> operation, std::intptr_t lParam)
{
    startWorkerThread(m_queue, threadName, completionMessage, std::move(operation), lParam);
}

void VelmaraPhone::applyResult(std::function<void()> change)
{
    // isWorkerThread decides the path, so the same operation code works both inline and on a
    // worker.
    if (!isWorkerThread()) {
        change();
        return;
    }
    std::lock_guard lock(m_csResults);
    m_aPendingResults.push_back(std::move(change));
}

void VelmaraPhone::applyPendingResults()
{
    std::vector<std::function<void()>> changes;
    {
        std::lock_guard lock(m_csResults);
        // Swapping the queue out holds the lock only for the swap. Changes queued while these run
        // wait for the next call.
        changes.swap(m_aPendingResults);
    }
    for (const auto& change : changes)
        change();
}

void VelmaraPhone::startUpgradeCheck()
{
    startOperation("VelmaraPhoneUpgradeCheck", UM_UPGRADE_CHECK_DONE, [this] { return checkForUpgrade(); });
}

void VelmaraPhone::startPartnerLogin()
{
    startOperation("VelmaraPhonePartnerAuth", UM_PARTNER_LOGIN_DONE, [this] { return authenticateVendor(); });
}

void VelmaraPhone::startDeviceCheck()
{
    startOperation("VelmaraPhoneDeviceCheck", UM_DEVICE_INFO_DONE, [this] { return checkDevice(); });
}

void VelmaraPhone::startDeviceLogin()
{
    startOperation("VelmaraPhoneDeviceLogin", UM_DEVICE_LOGIN_DONE, [this] { return loginDevice(); });
}

void VelmaraPhone::startLogin()
{
    // The account form is copied now, so edits made while the login is on its way do not reach it.
    startOperation("VelmaraPhoneLogin", UM_USER_LOGIN_DONE,
                   [this, form = accountForm()] { return login(form); });
}

void VelmaraPhone::startCreateListener()
{
    startOperation("VelmaraPhoneCreateListener", UM_CREATE_USER_DONE,
                   [this, form = accountForm()] { return createListenerAndAssociate(form); });
}

void VelmaraPhone::startAssociateDevice()
{
    startOperation("VelmaraPhoneAssociateDevice", UM_ASSOCIATE_DEVICE_DONE,
                   [this] { return associateDevice(); });
}

void VelmaraPhone::startDisassociateDevice()
{
    startOperation("VelmaraPhoneDisassociateDevice", UM_DISASSOCIATE_DEVICE_DONE,
                   [this] { return disassociateDevice(); });
}

void VelmaraPhone::startEmailPassword()
{
    startOperation("VelmaraPhoneEmailPassword", UM_EMAIL_PASSWORD_DONE,
                   [this, username = m_strUsername] { return emailPassword(username); });
}

void VelmaraPhone::startGetStations()
{
    startOperation("VelmaraPhoneGetStations", UM_STATIONS_DONE, [this] { return getStations(); });
}

void VelmaraPhone::startCreateStation(const std::string& musicToken)
{
    startOperation("VelmaraPhoneCreateStation", UM_CREATE_STATION_DONE,
                   [this, musicToken] { return createStation("", musicToken, false); });
}

void VelmaraPhone::startCreateStationFromTrack(VelmaraTrack* track, bool isArtist)
{
    std::string trackToken;
    {
        // The token is read under m_csQueue at start. The track pointer itself only travels as the
        // lParam and is never read by the worker.
        std::lock_guard lock(m_csQueue);
        trackToken = track ? track->trackToken : std::string();
    }
    startOperation(
        isArtist ? "VelmaraPhoneCreateStationFromArtist" : "VelmaraPhoneCreateStationFromSong",
        UM_CREATE_STATION_DONE,
        [this, trackToken, isArtist] { return createStation(trackToken, "", isArtist); },
        reinterpret_cast<std::intptr_t>(track));
}

void VelmaraPhone::startRenameStation()
{
    startOperation("VelmaraPhoneRenameStation", UM_RENAME_STATION_DONE, [this] { return renameStation(); });
}

void VelmaraPhone::startDeleteStation(VelmaraStation* station)
{
    // Only the token is copied, so the worker never touches the station object.
    const std::string stationToken = station ? station->stationToken : std::string();
    startOperation("VelmaraPhoneDeleteStation", UM_DELETE_STATION_DONE,
                   [this, stationToken] { return deleteStation(stationToken); });
}

void VelmaraPhone::startSearchMusic()
{
    // The text is taken now: the listener may type the next search while this one is on its way.
    startOperation("VelmaraPhoneSearchMusic", UM_SEARCH_DONE,
                   [this, text = m_strSearchText] { return searchMusic(text); });
}

void VelmaraPhone::startGetExplanation(const VelmaraTrack* track)
{
    std::string trackToken;
    {
        std::lock_guard lock(m_csQueue);
        trackToken = track ? track->trackToken : std::string();
    }
    {
        std::lock_guard lock(m_csResults);
        // m_strExplanationWanted records the latest track asked about. Each start passes the next
        // m_iExplanationSerial as its lParam, so a later request can be told from an earlier one.
        m_strExplanationWanted = trackToken;
    }
    const std::string stationToken = m_pCurrentStation ? m_pCurrentStation->stationToken : std::string();
    startOperation(
        "VelmaraPhoneGetExplanation", UM_EXPLANATION_DONE,
        [this, trackToken, stationToken] { return getExplanation(trackToken, stationToken); },
        ++m_iExplanationSerial);
}

void VelmaraPhone::startCreateBookmark(const VelmaraTrack* track, bool isArtist)
{
    std::string trackToken;
    {
        std::lock_guard lock(m_csQueue);
        trackToken = track ? track->trackToken : std::string();
    }
    const std::string stationToken = m_pCurrentStation ? m_pCurrentStation->stationToken : std::string();
    startOperation(isArtist ? "VelmaraPhoneCreateBookmarkFromArtist" : "VelmaraPhoneCreateBookmarkFromTrack",
                   UM_BOOKMARK_DONE, [this, trackToken, stationToken, isArtist] {
                       return createBookmark(trackToken, stationToken, isArtist);
                   });
}

void VelmaraPhone::startGetExplicitFilter()
{
    startOperation("VelmaraPhoneGetFilter", UM_GET_FILTER_DONE, [this] { return getExplicitFilter(); });
}

void VelmaraPhone::startGetPINProtected()
{
    startOperation("VelmaraPhoneGetPINProtected", UM_PIN_PROTECTED_DONE,
                   [this] { return getPINProtected(); });
}

void VelmaraPhone::startSetExplicitFilter()
{
    startOperation("VelmaraPhoneSetFilter", UM_SET_FILTER_DONE, [this] { return setExplicitFilter(); });
}

void VelmaraPhone::startSetExplicitPIN()
{
    startOperation("VelmaraPhoneSetPIN", UM_SET_PIN_DONE, [this] { return setExplicitPIN(); });
}

void VelmaraPhone::startEmailExplicitPIN()
{
    startOperation("VelmaraPhoneEmailPIN", UM_EMAIL_PIN_DONE, [this] { return emailExplicitPIN(); });
}

void VelmaraPhone::startGetTracks()
{
    // The generation is read before the request goes out. It is carried into getTracks, where
    // appendTracks compares it with the queue's, and is also passed as the lParam.
    const std::uint64_t generation = queueGeneration();
    const std::string stationToken = m_pCurrentStation ? m_pCurrentStation->stationToken : std::string();
    startOperation(
        "VelmaraPhoneGetTracks", UM_TRACKS_DONE,
        [this, generation, stationToken] { return getTracks(generation, stationToken); },
        static_cast<std::intptr_t>(generation));
}
