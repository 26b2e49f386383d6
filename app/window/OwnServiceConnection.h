#pragma once

#include "app/OwnService.h"
#include "protocol/ResultCodes.h"
#include "ui/OwnServicePort.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct Settings;
namespace platform {
class MessageQueue;
}

// The window's way to the listener's own service: finds or starts it on a worker thread, then
// points the settings at it on the UI thread and keeps it from ending while the window runs.
class OwnServiceConnection : public OwnServicePort
{
public:
    OwnServiceConnection(Settings& settings, platform::MessageQueue& queue);
    ~OwnServiceConnection() override;
    OwnServiceConnection(const OwnServiceConnection&) = delete;
    OwnServiceConnection& operator=(const OwnServiceConnection&) = delete;

    // OwnServicePort, on the UI thread; the account and the music are read afresh each time.
    void start() override;
    std::optional<bool> finish(ResultCode code, std::intptr_t attempt) override;
    std::string failure() const override;
    bool account(std::string& email, std::string& password) const override;
    std::optional<OwnMusic> music() const override;

    bool ready() const override { return m_pKeepAlive != nullptr; }

private:
    struct Outcome
    {
        std::mutex mutex;
        std::optional<OwnServiceDescription> description;
        std::string error;
    };

    Settings& m_settings;
    platform::MessageQueue& m_queue;
    std::intptr_t m_attempt = 0;
    std::shared_ptr<Outcome> m_pOutcome;
    std::unique_ptr<OwnServiceKeepAlive> m_pKeepAlive;
};
