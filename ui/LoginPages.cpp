/*
 * Holds one row per LoginState describing each login page: its kind, soft-key images, message
 * text, dialog templates, whether the exit pad shows and which worker completion it starts. Three
 * lookups sit beside the table for the login screen to consult. loginPage indexes the table;
 * loginErrorPage turns a failed result code into the page that explains it. loginFormBehind names
 * the form a busy page goes back to on Cancel or Back, and loginPageMayPass marks the error pages
 * that may offer Retry. The table must keep the enum's order, since a state's value is its row
 * index.
 */
#include "ui/LoginPages.h"

#include "base/MessageTable.h"
#include "base/Messages.h"
#include "ui/ImageIds.h"

#include <array>

namespace {

using Kind = LoginPage::Kind;
// A soft key set to kSame keeps the image already shown, so the partner-login and device pages
// keep whatever the page before them set.
constexpr int kSame = LoginPage::kUnchanged;
// Non-form pages use -1 as their dialog template; the screen passes the same value to close its
// dialog.
constexpr int kNoForm = -1;

// In the order of LoginState.
constexpr std::array<LoginPage, LOGIN_STATE_COUNT> kPages{{
    {"CHECKING_UPGRADE", Kind::Busy, -1, -1, 0, kNoForm, kNoForm, false, UM_UPGRADE_CHECK_DONE},
    {"UPGRADE_AVAILABLE", Kind::Message, IMG_KEY_EXIT, IMG_KEY_OK, MSG_UPGRADE, kNoForm, kNoForm, false, 0},
    {"PARTNER_LOGIN", Kind::Busy, kSame, kSame, 0, kNoForm, kNoForm, false, UM_PARTNER_LOGIN_DONE},
    {"DEVICE_CHECK", Kind::Busy, kSame, kSame, 0, kNoForm, kNoForm, false, UM_DEVICE_INFO_DONE},
    {"DEVICE_LOGIN", Kind::Busy, kSame, kSame, 0, kNoForm, kNoForm, false, UM_DEVICE_LOGIN_DONE},
    {"WELCOME", Kind::Message, IMG_KEY_NO, IMG_KEY_YES, MSG_WELCOME, kNoForm, kNoForm, true, 0},
    {"TERMS", Kind::Message, IMG_KEY_BACK, IMG_KEY_OK, MSG_TERMS, kNoForm, kNoForm, true, 0},
    {"NEWSLETTER", Kind::Message, IMG_KEY_NO, IMG_KEY_YES, MSG_NEWSLETTER, kNoForm, kNoForm, true, 0},
    {"CREATE_ACCOUNT", Kind::Form, IMG_KEY_BACK, IMG_KEY_CREATE, 0, 140, 155, false, 0},
    {"MISSING_FIELDS", Kind::Message, -1, IMG_KEY_OK, MSG_CREDENTIALS_MISSING, kNoForm, kNoForm, false, 0},
    {"BAD_BIRTH_YEAR", Kind::Message, -1, IMG_KEY_OK, MSG_BIRTH_YEAR, kNoForm, kNoForm, false, 0},
    {"BAD_ZIP_CODE", Kind::Message, -1, IMG_KEY_OK, MSG_ZIP_CODE, kNoForm, kNoForm, false, 0},
    {"EMAIL_IN_USE", Kind::Message, -1, IMG_KEY_OK, MSG_EMAIL_IN_USE, kNoForm, kNoForm, false, 0},
    {"PHONE_LINKED", Kind::Message, -1, IMG_KEY_BACK, MSG_DEVICE_LINKED_ELSEWHERE, kNoForm, kNoForm, false,
     0},
    {"ACCOUNT_INACTIVE", Kind::Message, -1, IMG_KEY_EXIT, MSG_ACCOUNT_INACTIVE, kNoForm, kNoForm, false, 0},
    {"CREATING_ACCOUNT", Kind::Busy, -1, -1, 0, kNoForm, kNoForm, false, UM_CREATE_USER_DONE},
    {"SIGN_IN", Kind::Form, IMG_KEY_BACK, IMG_KEY_SIGN_IN, 0, 144, 145, false, 0},
    {"SIGNING_IN", Kind::Busy, -1, -1, 0, kNoForm, kNoForm, false, UM_USER_LOGIN_DONE},
    {"LOGIN_FAILED", Kind::Message, IMG_KEY_BACK, IMG_KEY_PASSWORD_HELP, MSG_LOGIN_FAILED, kNoForm, kNoForm,
     false, 0},
    {"PASSWORD_HELP", Kind::Form, IMG_KEY_BACK, IMG_KEY_GET_PASSWORD, 0, 143, 147, false, 0},
    {"PASSWORD_SENT", Kind::Message, -1, IMG_KEY_EXIT, MSG_PASSWORD_REQUESTED, kNoForm, kNoForm, false, 0},
    {"PASSWORD_TOO_SHORT", Kind::Message, -1, IMG_KEY_OK, MSG_PASSWORD_TOO_SHORT, kNoForm, kNoForm, false, 0},
    {"SENDING_PASSWORD", Kind::Busy, -1, -1, 0, kNoForm, kNoForm, false, UM_EMAIL_PASSWORD_DONE},
    {"LOADING_STATIONS", Kind::Busy, -1, -1, 0, kNoForm, kNoForm, false, UM_STATIONS_DONE},
    {"NETWORK_ERROR", Kind::Message, -1, IMG_KEY_EXIT, MSG_NETWORK_ERROR, kNoForm, kNoForm, false, 0},
    {"UNEXPECTED_ERROR", Kind::Message, -1, IMG_KEY_EXIT, MSG_UNEXPECTED_ERROR, kNoForm, kNoForm, false, 0},
    {"CONFIRM_EXIT", Kind::Message, IMG_KEY_CANCEL, IMG_KEY_EXIT, MSG_CONFIRM_EXIT, kNoForm, kNoForm, false,
     0},
    {"MAINTENANCE", Kind::Message, -1, IMG_KEY_EXIT, MSG_MAINTENANCE_ACCOUNTS, kNoForm, kNoForm, false, 0},
    {"TOO_YOUNG", Kind::Message, -1, IMG_KEY_OK, MSG_TOO_YOUNG, kNoForm, kNoForm, false, 0},
    {"NOT_IN_COUNTRY", Kind::Message, -1, IMG_KEY_OK, MSG_COUNTRY, kNoForm, kNoForm, false, 0},
    {"OWN_SERVICE", Kind::Busy, -1, -1, 0, kNoForm, kNoForm, false, UM_OWN_SERVICE_DONE},
    {"OWN_SERVICE_FAILED", Kind::Message, -1, IMG_KEY_EXIT, MSG_OWN_SERVICE_FAILED, kNoForm, kNoForm, false,
     0},
    {"NO_MUSIC_YET", Kind::Message, -1, IMG_KEY_OK, MSG_NO_MUSIC_YET, kNoForm, kNoForm, false, 0},
}};

} // namespace

const LoginPage& loginPage(LoginState state)
{
    // std::array::at throws std::out_of_range for any value outside the table, LOGIN_NONE
    // included, because -1 converts to a huge size_t; callers map LOGIN_NONE away first.
    return kPages.at(static_cast<std::size_t>(state));
}

LoginState loginErrorPage(ResultCode code, LoginState during, bool signingIn)
{
    switch (code) {
    case ERROR_MAINTENANCE_MODE:
        return LOGIN_MAINTENANCE;
    case ERROR_INVALID_LOGIN:
        // The partner's own credentials were refused: nothing the listener typed is at fault.
        return during == LOGIN_PARTNER_LOGIN ? LOGIN_UNEXPECTED_ERROR : LOGIN_LOGIN_FAILED;
    case ERROR_ACCOUNT_NOT_ACTIVE:
        return LOGIN_ACCOUNT_INACTIVE;
    case ERROR_DEVICE_NOT_FOUND:
        // The handset is not (or no longer) linked: the listener is asked, as after the device check,
        // instead of leaving the spinner turning with nothing on its way.
        return LOGIN_WELCOME;
    case ERROR_INVALID_USERNAME:
    case VELMARA_ERROR_NOT_SIGNED_IN:
        return LOGIN_LOGIN_FAILED;
    case ERROR_INVALID_PASSWORD:
        // On the sign-in path a refused password is a failed login; during account creation it is
        // the password the listener chose, so the too-short page explains it.
        return signingIn ? LOGIN_LOGIN_FAILED : LOGIN_PASSWORD_TOO_SHORT;
    case ERROR_USERNAME_ALREADY_EXISTS:
        return LOGIN_EMAIL_IN_USE;
    case ERROR_DEVICE_ALREADY_ASSOCIATED:
        return LOGIN_PHONE_LINKED;
    case ERROR_INVALID_ZIP_CODE:
        return LOGIN_BAD_ZIP_CODE;
    case ERROR_INVALID_BIRTH_YEAR:
        return LOGIN_BAD_BIRTH_YEAR;
    case ERROR_USER_TOO_YOUNG:
        return LOGIN_TOO_YOUNG;
    case ERROR_INVALID_COUNTRY_CODE:
        return LOGIN_NOT_IN_COUNTRY;
    case VELMARA_ERROR_NETWORK:
        return LOGIN_NETWORK_ERROR;
    // Any code not listed lands on the unexpected-error page, which the screen shows together with
    // the code itself.
    default:
        return LOGIN_UNEXPECTED_ERROR;
    }
}

LoginState loginFormBehind(LoginState busy)
{
    // Only the three busy pages that a form submits to have a form behind them; the start-up busy
    // pages map to LOGIN_NONE, and that is what keeps Cancel from being offered there.
    switch (busy) {
    case LOGIN_SIGNING_IN:
        return LOGIN_SIGN_IN;
    case LOGIN_CREATING_ACCOUNT:
        return LOGIN_CREATE_ACCOUNT;
    case LOGIN_SENDING_PASSWORD:
        return LOGIN_PASSWORD_HELP;
    default:
        return LOGIN_NONE;
    }
}

bool loginPageMayPass(LoginState state)
{
    // These four error pages are the only ones whose left key can turn into Retry, and only when
    // the screen has recorded which page failed.
    return state == LOGIN_NETWORK_ERROR || state == LOGIN_MAINTENANCE || state == LOGIN_UNEXPECTED_ERROR ||
           state == LOGIN_OWN_SERVICE_FAILED;
}
