#pragma once

#include "protocol/ResultCodes.h"

#include <cstdint>

// The login screen's pages: one state each, with its soft keys, what it shows and where a refusal
// from the service leads.
enum LoginState : int
{
    LOGIN_NONE = -1,
    LOGIN_CHECKING_UPGRADE = 0,
    LOGIN_UPGRADE_AVAILABLE,
    LOGIN_PARTNER_LOGIN,
    LOGIN_DEVICE_CHECK,
    LOGIN_DEVICE_LOGIN,
    LOGIN_WELCOME,
    LOGIN_TERMS,
    LOGIN_NEWSLETTER,
    LOGIN_CREATE_ACCOUNT,
    LOGIN_MISSING_FIELDS,
    LOGIN_BAD_BIRTH_YEAR,
    LOGIN_BAD_ZIP_CODE,
    LOGIN_EMAIL_IN_USE,
    LOGIN_PHONE_LINKED,
    LOGIN_ACCOUNT_INACTIVE,
    LOGIN_CREATING_ACCOUNT,
    LOGIN_SIGN_IN,
    LOGIN_SIGNING_IN,
    LOGIN_LOGIN_FAILED,
    LOGIN_PASSWORD_HELP,
    LOGIN_PASSWORD_SENT,
    LOGIN_PASSWORD_TOO_SHORT,
    LOGIN_SENDING_PASSWORD,
    LOGIN_LOADING_STATIONS,
    LOGIN_NETWORK_ERROR,
    LOGIN_UNEXPECTED_ERROR,
    LOGIN_CONFIRM_EXIT,
    LOGIN_MAINTENANCE,
    LOGIN_TOO_YOUNG,
    LOGIN_NOT_IN_COUNTRY,
    // The listener's own service, when no service is set: found or started, and its failure.
    LOGIN_OWN_SERVICE,
    LOGIN_OWN_SERVICE_FAILED,
    // Told once: no music in the folders yet, the service's own songs play meanwhile.
    LOGIN_NO_MUSIC_YET,
    LOGIN_STATE_COUNT,
};

struct LoginPage
{
    enum class Kind
    {
        Busy,    // splash picture and spinner while a request runs
        Message, // a message-table text with soft keys
        Form,    // a dialog of typed fields
    };
    // Soft-key images: an image id, -1 for a blank key, or kUnchanged to leave what is there.
    static constexpr int kUnchanged = -2;

    const char* name;
    Kind kind;
    int leftKey;
    int rightKey;
    int messageId;               // message pages; 0 for the others
    int portraitForm, wideForm;  // form pages' dialog templates; -1 for the others
    bool showsExitPad;           // the navigation pad's exit and back labels (the three questions)
    std::uint32_t startsRequest; // the completion message of the worker the page starts; 0 for none
};

// The page of a state; every state from LOGIN_CHECKING_UPGRADE to LOGIN_NOT_IN_COUNTRY has one.
const LoginPage& loginPage(LoginState state);

// Where a refusal or failure (any code but success) leads. during: the page whose request failed;
// signingIn: the listener took the sign-in path rather than account creation. LOGIN_NONE means
// the page stays as it is.
LoginState loginErrorPage(ResultCode code, LoginState during, bool signingIn);

// The form a busy page was sent from, where its Cancel (and Back after its failure) leads;
// LOGIN_NONE for the pages of the start-up sequence.
LoginState loginFormBehind(LoginState busy);
// A failure that may pass (the network, maintenance, a code the client does not know): its page
// offers Retry beside Exit.
bool loginPageMayPass(LoginState state);
