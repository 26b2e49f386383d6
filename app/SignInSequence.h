#pragma once

#include "platform/MessageQueue.h"
#include "protocol/ResultCodes.h"

#include <functional>
#include <optional>
#include <string>

class VelmaraPhone;

// The sign-in steps the terminal radio takes, each started when the previous one's completion
// message arrives: upgrade check, partner login, device check, then device login for a linked
// handset or else e-mail login and linking the handset, then the station list.
class SignInSequence
{
public:
    enum class State
    {
        Idle,
        CheckingUpgrade,
        PartnerLogin,
        CheckingDevice,
        DeviceLogin,
        UserLogin,
        Associating,
        FetchingStations,
        Done,
        UpgradeRequired,
        NeedsAccount, // the handset is not linked and no e-mail address was given
        Failed,
    };

    using PasswordSource = std::function<std::optional<std::string>()>;

    SignInSequence(VelmaraPhone& phone, std::string email, PasswordSource password);

    void start();
    // Feeds one message; returns true when it belonged to the sequence.
    bool handle(const platform::Message& message);

    State state() const { return m_state; }
    bool finished() const;
    ResultCode failureCode() const { return m_failureCode; }
    // The message-table text that explains the failure to the listener.
    int failureMessageId() const;

private:
    void fail(ResultCode code);
    void startUserLogin();

    VelmaraPhone& m_phone;
    std::string m_strEmail;
    PasswordSource m_passwordSource;
    State m_state = State::Idle;
    ResultCode m_failureCode = VELMARA_SUCCESS;
};
