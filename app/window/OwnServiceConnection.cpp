/*
 * Connects to the listener's own service in two steps. start runs OwnService::connect on a worker
 * thread, and the worker writes its result into an Outcome shared with this object.
 * startWorkerThread is given UM_OWN_SERVICE_DONE and the attempt number, which finish later takes
 * back with the worker's result code on the UI thread. finish applies a found description to the
 * settings and holds a keep-alive, which is what makes ready true.
 */
#include "app/window/OwnServiceConnection.h"

#include "base/DebugLog.h"
#include "base/Messages.h"
#include "base/Settings.h"
#include "platform/MessageQueue.h"
#include "session/WorkerThread.h"

OwnServiceConnection::OwnServiceConnection(Settings& settings, platform::MessageQueue& queue)
    : m_settings(settings), m_queue(queue)
{
}

OwnServiceConnection::~OwnServiceConnection() = default;

void OwnServiceConnection::start()
{
    // Attempt numbers start at 1, so the 0 that progress messages carry while not reading never
    // matches one.
    const std::intptr_t attempt = ++m_attempt;
    // Each attempt has an outcome of its own, so that a worker of an earlier one writes nothing
    // this one reads.
    auto outcome = std::make_shared<Outcome>();
    m_pOutcome = outcome;
    platform::MessageQueue& queue = m_queue;
    startWorkerThread(
        queue, "OwnService", UM_OWN_SERVICE_DONE,
        [outcome, &queue, attempt] {
            std::string error;
            auto description = OwnService::connect(
                [&queue, attempt](const OwnService::Progress& progress) {
                    // wParam holds the count of songs read; lParam holds the attempt only while
                    // reading, and 0 otherwise.
                    queue.post(UM_OWN_SERVICE_PROGRESS, static_cast<std::uintptr_t>(progress.songsRead),
                               progress.reading ? attempt : 0);
                },
                error);
            const std::lock_guard lock(outcome->mutex);
            outcome->description = description;
            outcome->error = error;
            if (!description)
                debugLog("OwnService: %s", error.c_str());
            return description ? VELMARA_SUCCESS : VELMARA_ERROR_NETWORK;
        },
        attempt);
}

std::optional<bool> OwnServiceConnection::finish(ResultCode code, std::intptr_t attempt)
{
    // A result from an earlier attempt, or one that arrives before any start, gives nullopt:
    // neither success nor failure.
    if (attempt != m_attempt || !m_pOutcome)
        return std::nullopt;
    const std::lock_guard lock(m_pOutcome->mutex);
    if (code != VELMARA_SUCCESS || !m_pOutcome->description) {
        // A worker that failed without a reason still leaves failure() something to show.
        if (m_pOutcome->error.empty())
            m_pOutcome->error = "the music service could not be reached";
        return false;
    }
    OwnService::applyTo(*m_pOutcome->description, m_settings);
    // Only a successful finish creates the keep-alive that ready() tests, so music() answers
    // nothing before it.
    m_pKeepAlive = std::make_unique<OwnServiceKeepAlive>(m_settings.httpPort);
    return true;
}

std::string OwnServiceConnection::failure() const
{
    if (!m_pOutcome)
        return {};
    const std::lock_guard lock(m_pOutcome->mutex);
    return m_pOutcome->error;
}

bool OwnServiceConnection::account(std::string& email, std::string& password) const
{
    // With no account file set there is no account, and nothing is logged.
    if (m_settings.ownAccountFile.empty())
        return false;
    std::string error;
    const auto account = readOwnAccount(m_settings.ownAccountFile, error);
    if (!account) {
        debugLog("OwnService: refused %s", error.c_str());
        return false;
    }
    email = account->email;
    password = account->password;
    return true;
}

std::optional<OwnMusic> OwnServiceConnection::music() const
{
    if (!ready())
        return std::nullopt;
    const auto status = OwnService::status(m_settings.httpPort);
    if (!status)
        return std::nullopt;
    return OwnMusic{status->playsInvented, status->songs, status->folders, status->unusableFolders};
}
