/*
 * Drives sign-in as a state machine fed by completion messages. It runs an upgrade check, partner
 * login and device check, then either device login or user login followed by device association,
 * and finally the station list. Each start call on the phone is answered later by a message that
 * handle takes only in the matching state; in any other state it returns false and leaves the
 * message to others. start must come first. finished turns true in Done, UpgradeRequired,
 * NeedsAccount or Failed, and failureMessageId maps the stored code.
 */
#include "app/SignInSequence.h"

#include "base/MessageTable.h"
#include "base/Messages.h"
#include "session/VelmaraPhone.h"

SignInSequence::SignInSequence(VelmaraPhone& phone, std::string email, PasswordSource password)
    : m_phone(phone), m_strEmail(std::move(email)), m_passwordSource(std::move(password))
{
}

void SignInSequence::start()
{
    m_state = State::CheckingUpgrade;
    m_phone.startUpgradeCheck();
}

bool SignInSequence::finished() const
{
    return m_state == State::Done || m_state == State::UpgradeRequired || m_state == State::NeedsAccount ||
           m_state == State::Failed;
}

void SignInSequence::fail(ResultCode code)
{
    m_failureCode = code;
    m_state = State::Failed;
}

void SignInSequence::startUserLogin()
{
    // An empty e-mail ends in NeedsAccount without asking the password source.
    if (m_strEmail.empty()) {
        m_state = State::NeedsAccount;
        return;
    }
    // The password source is asked only now and only once. A missing source, no answer or an empty
    // password fails as an invalid password without contacting the service.
    const std::optional<std::string> password = m_passwordSource ? m_passwordSource() : std::nullopt;
    if (!password || password->empty()) {
        m_state = State::Failed;
        m_failureCode = ERROR_INVALID_PASSWORD;
        return;
    }
    m_phone.m_strUsername = m_strEmail;
    m_phone.m_strPassword = *password;
    m_state = State::UserLogin;
    m_phone.startLogin();
}

bool SignInSequence::handle(const platform::Message& message)
{
    const auto code = static_cast<ResultCode>(message.wParam);
    switch (message.message) {
    case UM_UPGRADE_CHECK_DONE:
        if (m_state != State::CheckingUpgrade)
            return false;
        // Only the flag matters: a failed check must not keep the listener out.
        if (m_phone.m_bUpgradeRequired) {
            m_state = State::UpgradeRequired;
        } else {
            m_state = State::PartnerLogin;
            m_phone.startPartnerLogin();
        }
        return true;
    case UM_PARTNER_LOGIN_DONE:
        if (m_state != State::PartnerLogin)
            return false;
        if (code != VELMARA_SUCCESS) {
            fail(code);
        } else {
            m_state = State::CheckingDevice;
            m_phone.startDeviceCheck();
        }
        return true;
    case UM_DEVICE_INFO_DONE:
        if (m_state != State::CheckingDevice)
            return false;
        if (code == VELMARA_SUCCESS) {
            m_state = State::DeviceLogin;
            m_phone.startDeviceLogin();
        } else if (code == ERROR_DEVICE_NOT_FOUND) {
            startUserLogin();
        } else {
            fail(code);
        }
        return true;
    case UM_DEVICE_LOGIN_DONE:
        if (m_state != State::DeviceLogin)
            return false;
        // Device login can also find the device unknown, and takes the same fallback.
        if (code == ERROR_DEVICE_NOT_FOUND) {
            startUserLogin();
        } else if (code != VELMARA_SUCCESS) {
            fail(code);
        } else {
            m_state = State::FetchingStations;
            m_phone.startGetStations();
        }
        return true;
    case UM_USER_LOGIN_DONE:
        if (m_state != State::UserLogin)
            return false;
        // The password has done its work; it is not kept for the rest of the run.
        m_phone.m_strPassword.clear();
        if (code != VELMARA_SUCCESS) {
            fail(code);
        } else {
            m_state = State::Associating;
            m_phone.startAssociateDevice();
        }
        return true;
    case UM_ASSOCIATE_DEVICE_DONE:
        if (m_state != State::Associating)
            return false;
        if (code != VELMARA_SUCCESS) {
            fail(code);
        } else {
            // A newly associated device goes straight to the station list, just as a successful
            // device login does.
            m_state = State::FetchingStations;
            m_phone.startGetStations();
        }
        return true;
    case UM_STATIONS_DONE:
        if (m_state != State::FetchingStations)
            return false;
        if (code != VELMARA_SUCCESS)
            fail(code);
        else
            m_state = State::Done;
        return true;
    default:
        return false;
    }
}

int SignInSequence::failureMessageId() const
{
    // Any code not listed maps to the unexpected-error message; the network error and the
    // unavailable station list share one message.
    switch (m_failureCode) {
    case VELMARA_ERROR_NETWORK:
    case ERROR_STATION_LIST_UNAVAILABLE:
        return MSG_NETWORK_ERROR;
    case ERROR_MAINTENANCE_MODE:
        return MSG_MAINTENANCE_ACCOUNTS;
    case ERROR_INVALID_USERNAME:
    case ERROR_INVALID_PASSWORD:
        return MSG_LOGIN_FAILED;
    case ERROR_ACCOUNT_NOT_ACTIVE:
    case ERROR_USER_NOT_ACTIVE:
        return MSG_ACCOUNT_INACTIVE;
    case ERROR_DEVICE_ALREADY_ASSOCIATED:
        return MSG_DEVICE_LINKED_ELSEWHERE;
    case ERROR_INVALID_COUNTRY_CODE:
        return MSG_COUNTRY;
    default:
        return MSG_UNEXPECTED_ERROR;
    }
}
