/*
 * Drives the login screen as a state machine over the page table. setState is the single entry to
 * each page: it sets soft keys, nav pad, spinner timer and message text, opens the page's form
 * dialog and starts the worker request whose completion message it then awaits in m_uAwaiting.
 * handleMessage lets only that awaited reply through to handleResult, which moves on along the
 * start-up and sign-in sequence or, on failure, to the page loginErrorPage picks, remembering
 * which page to retry. Keys are dispatched by page in handleKey and its two helpers, and once
 * stations arrive the splash banner may be held for its remaining time before leave switches
 * screens. The banner pointer lives in the phone and is read and reset here only under its
 * m_csQueue lock.
 */
#include "ui/LoginScreen.h"

#include "base/DebugLog.h"
#include "base/KeyCodes.h"
#include "base/MessageTable.h"
#include "base/Messages.h"
#include "base/Settings.h"
#include "base/TextUtils.h"
#include "base/TimeUtils.h"
#include "platform/Image.h"
#include "platform/OpenUrl.h"
#include "platform/Registry.h"
#include "session/VelmaraPhone.h"
#include "ui/ImageIds.h"
#include "ui/ImageStore.h"
#include "ui/NavPad.h"
#include "ui/OwnServicePort.h"
#include "ui/ScreenIndex.h"
#include "ui/Shell.h"
#include "ui/SoftKeyBar.h"

#include <algorithm>
#include <mutex>

namespace {

// Each spinner tick advances one frame and counts toward kCancelAfter: 3000 / 200 gives Cancel on
// the fifteenth tick of a busy page.
constexpr std::chrono::milliseconds kSpinnerPeriod{200};
// How long a busy page waits on the service before it offers Cancel.
constexpr std::chrono::milliseconds kCancelAfter{3000};
// The form's distance from the top of the screen when there is room for it.
constexpr int kErrorLineHeight = 20;
constexpr int kErrorLineRight = 5;
// The spinner sits this many pixels below the client area's vertical centre.
constexpr int kSpinnerDrop = 30;
// The own service's progress line under the spinner.
constexpr int kProgressGap = 8;
constexpr int kProgressHeight = 24;
constexpr int kProgressMargin = 8;
// Registry: the listener was told once that their music folder is empty.
constexpr const char* kNoMusicToldValue = "noMusicTold";

} // namespace

LoginScreen::LoginScreen(Shell& shell) : Screen(shell)
{
}

LoginScreen::~LoginScreen() = default;

// Chooses the first page. A listener who signed out starts at the welcome question with nothing
// typed kept. A not-yet-ready own service is waited on first. Otherwise the start-up sequence
// begins with the upgrade check.
void LoginScreen::activate()
{
    m_bLeaving = false;
    if (m_shell.phone().m_bSignedOut) {
        m_form.clear();
        m_strHelpAddress.clear();
        setState(LOGIN_WELCOME);
    } else if (m_shell.ownService() && !m_shell.ownService()->ready()) {
        setState(LOGIN_OWN_SERVICE);
    } else {
        setState(LOGIN_CHECKING_UPGRADE);
    }
}

void LoginScreen::deactivate()
{
    // Closing the form first saves what was typed into it; the timers are killed so no tick
    // reaches a screen no longer shown.
    closeForm();
    m_shell.killTimer(kSpinnerTimer);
    m_shell.killTimer(kSplashTimer);
    m_shell.navPad().setImages(-1, -1, -1, -1, -1);
    m_shell.focusMainWindow();
    // The splash is the largest image and shows only here, at start and after signing out.
    m_shell.images().release(IMG_SPLASH);
}

void LoginScreen::handleResize()
{
    // A rotation may need the other dialog template, so an open form is reopened with its fields
    // restored and focus back on the field last typed in.
    if (m_iDialogState != LOGIN_NONE)
        openForm(true);
}

void LoginScreen::setState(LoginState state)
{
    // The order matters here: m_uAwaiting is cleared before startRequest may set it again, and
    // m_iState is assigned before openForm, which reads the page from it.
    const LoginPage& page = loginPage(state);
    // A reply to a request of the page being left no longer has anywhere to land.
    m_uAwaiting = 0;
    closeForm();
    // Some pages record context on the way in. Confirm-exit remembers where its Cancel returns.
    // The terms page starts the account-creation path and the sign-in page the sign-in path. The
    // password-help field is seeded with the signed-in address.
    if (state == LOGIN_CONFIRM_EXIT)
        m_iPreviousState = m_iState;
    else if (state == LOGIN_TERMS)
        m_bSigningIn = false;
    else if (state == LOGIN_SIGN_IN)
        m_bSigningIn = true;
    else if (state == LOGIN_PASSWORD_HELP)
        m_strHelpAddress = m_shell.phone().m_strUsername;

    // After a failure that may pass, the left key becomes Retry even where the page's row has
    // none; e.g. LOGIN_NETWORK_ERROR has a blank left key but shows Retry when m_iRetryState names
    // the failed page.
    if (loginPageMayPass(state) && m_iRetryState != LOGIN_NONE)
        m_shell.softKeys().setLeft(IMG_KEY_RETRY);
    else if (page.leftKey != LoginPage::kUnchanged)
        m_shell.softKeys().setLeft(page.leftKey);
    if (page.rightKey != LoginPage::kUnchanged)
        m_shell.softKeys().setRight(page.rightKey);
    if (page.showsExitPad)
        m_shell.navPad().setImages(IMG_NAV_EXIT, IMG_NAV_LEFT_ARROW, -1, -1, -1);
    else
        m_shell.navPad().setImages(-1, -1, -1, -1, -1);
    // Each page starts its Cancel countdown from zero, and the spinner timer runs only while a
    // busy page is shown.
    m_iBusyTicks = 0;
    m_bCancelOffered = false;
    if (page.kind == LoginPage::Kind::Busy)
        m_shell.setTimer(kSpinnerTimer, kSpinnerPeriod);
    else
        m_shell.killTimer(kSpinnerTimer);
    // A new text is shown from its first line.
    m_iFirstLine = 0;
    if (page.kind == LoginPage::Kind::Message)
        setMessage(page.messageId);
    // The placeholders are filled after setMessage has loaded the page's text into m_strMessage.
    if (state == LOGIN_OWN_SERVICE_FAILED && m_shell.ownService())
        replaceAll(m_strMessage, "{ownServiceProblem}", m_shell.ownService()->failure());
    else if (state == LOGIN_NO_MUSIC_YET)
        replaceAll(m_strMessage, "{musicFolders}", m_strMusicFolders);
    // The progress line starts over with the starting text and no songs counted.
    if (state == LOGIN_OWN_SERVICE) {
        m_bReadingMusic = false;
        m_iSongsRead = 0;
    }
    m_iState = state;
    if (page.kind == LoginPage::Kind::Form)
        openForm(false);
    // The moment the splash banner starts showing under the station spinner; stationsArrived
    // measures the banner's hold from it.
    if (state == LOGIN_LOADING_STATIONS && hasSplashBanner())
        m_uSplashShownAt = localFileTime();
    // Busy pages start their worker here. The device association and the banner request are
    // started by handleResult and afterSignIn instead, while the current busy page stays up and
    // its spinner keeps turning.
    if (page.startsRequest != 0)
        startRequest(page.startsRequest);
    debugLog("LoginScreen: page %s", page.name);
    m_shell.invalidate();
}

void LoginScreen::closeForm()
{
    // Saves what the dialog holds before removing it: the password-help page's single field into
    // m_strHelpAddress, every other form into m_form. Reopening or returning to a form therefore
    // keeps what was typed. Nothing happens when no form is open.
    if (m_iDialogState == LOGIN_NONE)
        return;
    if (m_pDialog) {
        if (m_iDialogState == LOGIN_PASSWORD_HELP)
            m_strHelpAddress = m_pDialog->itemText(LoginForm::kUserPart);
        else
            m_form.save(*m_pDialog);
    }
    showDialog(-1);
    m_iDialogState = LOGIN_NONE;
    m_shell.focusMainWindow();
}

void LoginScreen::openForm(bool focusLastField)
{
    closeForm();
    const LoginPage& page = loginPage(m_iState);
    // Equal width and height count as portrait.
    const bool portrait = m_shell.screenWidth() <= m_shell.screenHeight();
    showDialog(portrait ? page.portraitForm : page.wideForm);
    // With no dialog, m_iDialogState stays LOGIN_NONE, so closeForm and adaptKey treat the page as
    // having no form.
    if (!m_pDialog)
        return;
    m_iDialogState = m_iState;
    if (m_iState == LOGIN_PASSWORD_HELP)
        m_pDialog->setItemText(LoginForm::kUserPart, m_strHelpAddress);
    else
        m_form.restore(*m_pDialog);
    // Every key a form control receives passes through adaptKey before the control sees it.
    m_pDialog->setKeyAdapter([this](int controlId, std::uint32_t message, std::uintptr_t key) {
        return adaptKey(controlId, message, key);
    });
    m_shell.setTextEntryActive(true);
    placeForm();
    const int last = m_form.lastField();
    // With no field recorded yet, lastId is 0 rather than a field's control id.
    const int lastId = last >= 0 ? LoginForm::kFields[static_cast<std::size_t>(last)] : 0;
    // The failed field is focused only once and then forgotten. A reopen after resize prefers the
    // last field typed in; otherwise kUserPart takes focus.
    if (!focusLastField && m_iFailedField != 0 && m_pDialog->hasItem(m_iFailedField)) {
        // Back from a failed check: the correction goes into the field that was wrong.
        m_pDialog->focusAndSelectAll(m_iFailedField);
        m_iFailedField = 0;
        return;
    }
    m_pDialog->focus(focusLastField && m_pDialog->hasItem(lastId) ? lastId : LoginForm::kUserPart);
}

void LoginScreen::placeForm()
{
    placeTextEntryDialog();
}

std::uintptr_t LoginScreen::adaptKey(int controlId, std::uint32_t message, std::uintptr_t key)
{
    // Keys of controls that are not form fields pass unchanged; a key-down in a field records it
    // as the last field, which a reopen after resize focuses again.
    const int field = LoginForm::fieldNumber(controlId);
    if (field < 0)
        return key;
    if (message == WM_KEYDOWN)
        m_form.setLastField(field);
    // The handset's edit fields: Left and Back erase the character before the caret.
    if (m_iDialogState != LOGIN_NONE && (key == VK_LEFT || key == VK_ESCAPE))
        return VK_BACK;
    return key;
}

void LoginScreen::startRequest(std::uint32_t completion)
{
    VelmaraPhone& phone = m_shell.phone();
    // Records the completion message to wait for, then starts the matching worker; an unknown
    // completion clears the wait so no reply is accepted.
    m_uAwaiting = completion;
    switch (completion) {
    case UM_UPGRADE_CHECK_DONE:
        phone.startUpgradeCheck();
        break;
    case UM_PARTNER_LOGIN_DONE:
        phone.startPartnerLogin();
        break;
    case UM_DEVICE_INFO_DONE:
        phone.startDeviceCheck();
        break;
    case UM_DEVICE_LOGIN_DONE:
        phone.startDeviceLogin();
        break;
    case UM_USER_LOGIN_DONE:
        phone.startLogin();
        break;
    case UM_CREATE_USER_DONE:
        phone.startCreateListener();
        break;
    case UM_ASSOCIATE_DEVICE_DONE:
        phone.startAssociateDevice();
        break;
    case UM_EMAIL_PASSWORD_DONE:
        phone.startEmailPassword();
        break;
    case UM_BANNER_AD_DONE:
        // Whatever banner an earlier sign-in left must not show behind this one's spinner.
        dropBanner();
        phone.startGetBannerAd(true);
        break;
    case UM_STATIONS_DONE:
        phone.startGetStations();
        break;
    case UM_OWN_SERVICE_DONE:
        m_shell.ownService()->start();
        break;
    default:
        m_uAwaiting = 0;
        break;
    }
}

std::intptr_t LoginScreen::handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (message == WM_TIMER) {
        // The spinner frame wraps at kSpinnerFrames. Cancel is offered at most once per busy page,
        // and only where loginFormBehind names a form to go back to.
        if (wParam == kSpinnerTimer && loginPage(m_iState).kind == LoginPage::Kind::Busy) {
            m_iSpinnerFrame = (m_iSpinnerFrame + 1) % kSpinnerFrames;
            // A slow service: after a few seconds the listener may give up and go back to the form.
            if (!m_bCancelOffered && ++m_iBusyTicks * kSpinnerPeriod >= kCancelAfter &&
                loginFormBehind(m_iState) != LOGIN_NONE) {
                m_bCancelOffered = true;
                m_shell.softKeys().setLeft(IMG_KEY_CANCEL);
                debugLog("LoginScreen: cancel offered");
            }
            m_shell.invalidate();
        } else if (wParam == kSplashTimer) {
            // The splash timer fires once and leads out only if the screen is still leaving; leave
            // and activate clear m_bLeaving.
            m_shell.killTimer(kSplashTimer);
            if (m_bLeaving)
                leave();
        }
        return 0;
    }
    // wParam is the number of songs read, and a non-zero lParam means the music is being read.
    // Outside the own-service page the message is swallowed without repainting.
    if (message == UM_OWN_SERVICE_PROGRESS) {
        if (m_iState == LOGIN_OWN_SERVICE) {
            m_bReadingMusic = lParam != 0;
            m_iSongsRead = static_cast<int>(wParam);
            m_shell.invalidate();
        }
        return 1;
    }
    // Only the reply the page waits for counts: a late one for a page no longer shown is dropped,
    // and so is a now-playing banner (lParam names its track; the splash banner's is 0).
    if (message == 0 || message != m_uAwaiting || (message == UM_BANNER_AD_DONE && lParam != 0))
        return 0;
    // m_uAwaiting stays set here because ownServiceDone may find the reply belongs to an attempt
    // given up and keep waiting for the current one.
    if (message == UM_OWN_SERVICE_DONE) {
        ownServiceDone(static_cast<ResultCode>(wParam), lParam);
        return 1;
    }
    // Cleared before handling, so that the next page, or a request started straight from the
    // result, can set its own wait.
    m_uAwaiting = 0;
    handleResult(message, static_cast<ResultCode>(wParam));
    return 1;
}

void LoginScreen::handleResult(std::uint32_t message, ResultCode code)
{
    VelmaraPhone& phone = m_shell.phone();
    if (message == UM_USER_LOGIN_DONE || message == UM_CREATE_USER_DONE)
        phone.m_strPassword.clear(); // it has done its work; not kept for the rest of the run
    // Success moves along the sequence, and a failure breaks out to the shared mapping below.
    // Replies not listed are ignored. The upgrade-check, banner and password-mail replies go on
    // whatever their code.
    switch (message) {
    case UM_UPGRADE_CHECK_DONE:
        // Only the flag matters: a failed check must not keep the listener out.
        setState(phone.m_bUpgradeRequired ? LOGIN_UPGRADE_AVAILABLE : LOGIN_PARTNER_LOGIN);
        return;
    case UM_PARTNER_LOGIN_DONE:
        if (code == VELMARA_SUCCESS)
            return setState(LOGIN_DEVICE_CHECK);
        break;
    case UM_DEVICE_INFO_DONE:
        if (code == VELMARA_SUCCESS)
            return setState(LOGIN_DEVICE_LOGIN);
        // An unlinked handset first tries the own service's account, which moves on to the
        // signing-in page; only without one is the listener asked.
        if (code == ERROR_DEVICE_NOT_FOUND && signInWithOwnAccount())
            return;
        if (code == ERROR_DEVICE_NOT_FOUND)
            return setState(LOGIN_WELCOME); // no account is linked to the handset: ask
        break;
    case UM_USER_LOGIN_DONE:
        if (code == VELMARA_SUCCESS)
            return startRequest(UM_ASSOCIATE_DEVICE_DONE);
        if (code == ERROR_USER_NOT_ACTIVE)
            return setState(LOGIN_ACCOUNT_INACTIVE);
        break;
    case UM_CREATE_USER_DONE:
    case UM_DEVICE_LOGIN_DONE:
    case UM_ASSOCIATE_DEVICE_DONE:
        if (code == VELMARA_SUCCESS)
            return afterSignIn();
        break;
    case UM_BANNER_AD_DONE:
        return setState(LOGIN_LOADING_STATIONS);
    case UM_EMAIL_PASSWORD_DONE:
        return setState(LOGIN_PASSWORD_SENT);
    case UM_STATIONS_DONE:
        if (code == VELMARA_SUCCESS)
            return stationsArrived();
        break;
    default:
        return;
    }
    // An unexpected code is kept for the error-code line that paint draws. The retry state is the
    // page whose request failed, and only for pages that may pass. E.g. a network error during the
    // device association leaves m_iState at LOGIN_SIGNING_IN, so Retry re-enters that page and
    // Escape returns to the sign-in form.
    const LoginState next = loginErrorPage(code, m_iState, m_bSigningIn);
    if (next == LOGIN_UNEXPECTED_ERROR) {
        m_iErrorCode = code;
        debugLog("LoginScreen: unexpected result code %d", code);
    }
    if (next == LOGIN_NONE)
        return;
    m_iRetryState = loginPageMayPass(next) ? m_iState : LOGIN_NONE;
    setState(next);
}

void LoginScreen::afterSignIn()
{
    // A missing user counts as no web subscriber, so the banner is fetched; either way stations
    // load next, at once or when the banner reply arrives.
    const std::shared_ptr<const VelmaraUser> user = m_shell.phone().signedInUser();
    // Web subscribers see no advertising, so there is no banner to fetch for them.
    if (user && user->isWebSubscriber)
        setState(LOGIN_LOADING_STATIONS);
    else
        startRequest(UM_BANNER_AD_DONE);
}

void LoginScreen::dropBanner()
{
    VelmaraPhone& phone = m_shell.phone();
    // The same lock guards every banner access in this screen, including painting and the splash
    // checks.
    std::lock_guard lock(phone.m_csQueue);
    phone.m_pBannerAd.reset();
}

bool LoginScreen::hasSplashBanner() const
{
    VelmaraPhone& phone = m_shell.phone();
    std::lock_guard lock(phone.m_csQueue);
    return phone.m_pBannerAd != nullptr;
}

void LoginScreen::stationsArrived()
{
    VelmaraPhone& phone = m_shell.phone();
    std::string impression;
    bool held = false;
    {
        // The impression address is copied under the lock and reported only after the lock is
        // released.
        std::lock_guard lock(phone.m_csQueue);
        if (phone.m_pBannerAd) {
            held = true;
            impression = phone.m_pBannerAd->impressionUrl;
        }
    }
    debugLog("LoginScreen: stations arrived");
    if (held) {
        phone.startReportImpression(impression);
        const std::uint64_t elapsed = localFileTime() - m_uSplashShownAt;
        if (elapsed < kSplashHold) {
            // The spinner goes on turning while the banner's two seconds run out; meanwhile the
            // station played last gets its playlist and the player its first track, so that the
            // music starts the moment the player screen shows.
            m_bLeaving = true;
            // The division by 10000 turns the remaining localFileTime units into milliseconds,
            // rounded up: 12,345,678 units left give (12,345,678 + 9999) / 10000 = 1235 ms.
            const auto rest = std::chrono::milliseconds((kSplashHold - elapsed + 9999) / 10000);
            debugLog("LoginScreen: the splash banner holds %lld ms more",
                     static_cast<long long>(rest.count()));
            phone.startEarlyPlaylist(phone.lastPlayedStation());
            m_shell.setTimer(kSplashTimer, rest);
            return;
        }
    }
    leave();
}

void LoginScreen::ownServiceDone(ResultCode code, std::intptr_t attempt)
{
    // finish yields nothing for a reply to an abandoned attempt, true when the service is ready
    // and false when it failed. Readiness begins the normal start-up sequence; failure offers
    // Retry of the own-service page.
    const std::optional<bool> ready = m_shell.ownService()->finish(code, attempt);
    if (!ready)
        return; // an attempt given up since; the current one is still on its way
    m_uAwaiting = 0;
    if (*ready) {
        setState(LOGIN_CHECKING_UPGRADE);
        return;
    }
    m_iRetryState = LOGIN_OWN_SERVICE;
    setState(LOGIN_OWN_SERVICE_FAILED);
}

bool LoginScreen::signInWithOwnAccount()
{
    OwnServicePort* own = m_shell.ownService();
    VelmaraPhone& phone = m_shell.phone();
    // account() is handed the phone's username and password fields. Only when it succeeds does
    // sign-in replace the welcome question, with m_bSigningIn making any refusal map, and Back
    // lead, as on the sign-in path.
    if (!own || !own->account(phone.m_strUsername, phone.m_strPassword))
        return false;
    debugLog("LoginScreen: signing in with the account of this computer's own service");
    m_bSigningIn = true;
    setState(LOGIN_SIGNING_IN);
    return true;
}

bool LoginScreen::tellNoMusicYet()
{
    OwnServicePort* own = m_shell.ownService();
    const std::optional<std::uint32_t> told = m_shell.registry().getDword(kNoMusicToldValue);
    // Shown only while the registry flag is unset, and only when the own service reports
    // playsInvented. An empty folder description falls back to a generic phrase.
    if (!own || (told && *told != 0))
        return false;
    const std::optional<OwnMusic> music = own->music();
    if (!music || !music->playsInvented)
        return false;
    m_strMusicFolders = describeFolders(*music);
    if (m_strMusicFolders.empty())
        m_strMusicFolders = "your music folder";
    setState(LOGIN_NO_MUSIC_YET);
    return true;
}

void LoginScreen::leave()
{
    // Clearing m_bLeaving first keeps a later splash tick from leaving twice. The no-music page
    // may interrupt once: OK there sets the registry flag and calls leave again, and the state
    // check then lets it through.
    m_bLeaving = false;
    if (m_iState != LOGIN_NO_MUSIC_YET && tellNoMusicYet())
        return;
    VelmaraPhone& phone = m_shell.phone();
    // The banner belonged to this screen; the player fetches banners of its own.
    dropBanner();
    debugLog("LoginScreen: signed in with %d stations", phone.stationCount());
    // The shell makes the station list when it is first asked for, so the search screen can go
    // back to it without it being made here first.
    m_shell.switchScreen(phone.stationCount() == 0 ? SCREEN_SEARCH : SCREEN_STATIONS);
}

void LoginScreen::submit()
{
    if (!m_pDialog)
        return;
    VelmaraPhone& phone = m_shell.phone();
    if (m_iState == LOGIN_PASSWORD_HELP) {
        // What the field says now is where the mail goes; an emptied field keeps the address
        // the listener signed in with.
        const std::string typed = m_pDialog->itemText(LoginForm::kUserPart);
        if (!typed.empty())
            phone.m_strUsername = typed;
        setState(LOGIN_SENDING_PASSWORD);
        return;
    }
    // The form object checks the saved fields and returns LOGIN_NONE when nothing follows, else
    // the next page. fieldAt gives the control that openForm focuses and selects when a check page
    // returns to the form.
    m_form.save(*m_pDialog);
    LoginState next = LOGIN_NONE;
    if (m_iState == LOGIN_SIGN_IN)
        next = m_form.submitSignIn(phone);
    else if (m_iState == LOGIN_CREATE_ACCOUNT)
        next = m_form.submitAccount(phone, m_bEmailOptIn);
    if (next == LOGIN_NONE)
        return;
    m_iFailedField = m_form.fieldAt(next);
    setState(next);
}

bool LoginScreen::handleQuestionKey(std::uintptr_t key)
{
    // Up asks to confirm exit from any of the three question pages; confirm-exit's Cancel returns
    // here through m_iPreviousState.
    if (key == VK_UP) {
        setState(LOGIN_CONFIRM_EXIT);
        return true;
    }
    const bool back = key == VK_ESCAPE || key == VK_LEFT;
    switch (m_iState) {
    case LOGIN_WELCOME:
        if (back) {
            // Back on the welcome question exits at once if skipWarning is set and non-zero,
            // otherwise it shows the warning screen.
            const std::optional<std::uint32_t> skip = m_shell.registry().getDword("skipWarning");
            if (skip && *skip != 0)
                m_shell.exitApplication();
            else
                m_shell.switchScreen(SCREEN_WARNING);
        } else if (key == VK_F1) {
            setState(LOGIN_TERMS);
        } else if (key == VK_F2) {
            setState(LOGIN_SIGN_IN);
        } else {
            return false;
        }
        return true;
    case LOGIN_TERMS:
        if (back || key == VK_F1)
            setState(LOGIN_WELCOME);
        else if (key == VK_F2)
            setState(LOGIN_NEWSLETTER);
        else
            return false;
        return true;
    case LOGIN_NEWSLETTER:
        if (back) {
            setState(LOGIN_TERMS);
        } else if (key == VK_F1 || key == VK_F2) {
            // F2 opts in to the newsletter and F1 opts out; both continue to the account form.
            m_bEmailOptIn = key == VK_F2;
            setState(LOGIN_CREATE_ACCOUNT);
        } else {
            return false;
        }
        return true;
    default:
        return false;
    }
}

bool LoginScreen::handleErrorKey(std::uintptr_t key)
{
    const bool ok = key == VK_RETURN || key == VK_F2;
    switch (m_iState) {
    case LOGIN_NO_MUSIC_YET:
        if (!ok)
            return false;
        m_shell.registry().setDword(kNoMusicToldValue, 1);
        leave();
        return true;
    case LOGIN_NETWORK_ERROR:
    case LOGIN_UNEXPECTED_ERROR:
    case LOGIN_MAINTENANCE:
    case LOGIN_OWN_SERVICE_FAILED:
        if (key == VK_F1 && m_iRetryState != LOGIN_NONE) {
            // Retry repeats the request that failed, from its own page.
            setState(m_iRetryState);
            return true;
        }
        // Escape after a failed request goes back to the form that sent it, where there is one;
        // otherwise only Retry and Exit remain.
        if (key == VK_ESCAPE && loginFormBehind(m_iRetryState) != LOGIN_NONE) {
            setState(loginFormBehind(m_iRetryState));
            return true;
        }
        if (!ok)
            return false;
        m_shell.exitApplication();
        return true;
    case LOGIN_ACCOUNT_INACTIVE:
    case LOGIN_PASSWORD_SENT:
        if (!ok)
            return false;
        m_shell.exitApplication();
        return true;
    case LOGIN_MISSING_FIELDS:
    case LOGIN_BAD_BIRTH_YEAR:
    case LOGIN_BAD_ZIP_CODE:
    case LOGIN_EMAIL_IN_USE:
    case LOGIN_TOO_YOUNG:
    case LOGIN_NOT_IN_COUNTRY:
        if (!ok)
            return false;
        // Field-check pages return to whichever form the listener came from, chosen by
        // m_bSigningIn.
        setState(m_bSigningIn ? LOGIN_SIGN_IN : LOGIN_CREATE_ACCOUNT);
        return true;
    case LOGIN_PHONE_LINKED:
        if (!ok)
            return false;
        setState(LOGIN_SIGN_IN);
        return true;
    case LOGIN_PASSWORD_TOO_SHORT:
        if (!ok)
            return false;
        setState(LOGIN_CREATE_ACCOUNT);
        return true;
    default:
        return false;
    }
}

bool LoginScreen::handleKey(std::uintptr_t key)
{
    const bool ok = key == VK_RETURN || key == VK_F2;
    bool handled = true;
    switch (m_iState) {
    case LOGIN_UPGRADE_AVAILABLE:
        if (ok) {
            const VelmaraPhone& phone = m_shell.phone();
            // The download address opens in the configured browser; the application exits whether
            // or not that worked.
            if (!platform::openUrl(phone.m_strUpgradeUrl, phone.settings().browser))
                debugLog("LoginScreen: couldn't open the download address");
            m_shell.exitApplication();
        } else if (key == VK_F1) {
            m_shell.exitApplication();
        } else {
            handled = false;
        }
        break;
    case LOGIN_WELCOME:
    case LOGIN_TERMS:
    case LOGIN_NEWSLETTER:
        handled = handleQuestionKey(key);
        break;
    case LOGIN_CREATE_ACCOUNT:
    case LOGIN_SIGN_IN:
        if (ok)
            submit();
        else if (key == VK_ESCAPE || key == VK_F1)
            setState(m_iState == LOGIN_SIGN_IN ? LOGIN_WELCOME : LOGIN_NEWSLETTER);
        else
            handled = false;
        break;
    case LOGIN_LOGIN_FAILED:
    case LOGIN_PASSWORD_HELP:
        if (ok && m_iState == LOGIN_LOGIN_FAILED)
            setState(LOGIN_PASSWORD_HELP);
        else if (ok)
            submit();
        else if (key == VK_F1)
            setState(LOGIN_SIGN_IN);
        else
            handled = false;
        break;
    case LOGIN_CONFIRM_EXIT:
        if (key == VK_F1)
            setState(m_iPreviousState);
        else if (key == VK_F2)
            m_shell.exitApplication();
        else
            handled = false;
        break;
    default:
        if (m_bCancelOffered && (key == VK_F1 || key == VK_ESCAPE)) {
            // The reply still on its way finds the page gone and is dropped.
            debugLog("LoginScreen: cancelled");
            setState(loginFormBehind(m_iState));
            break;
        }
        handled = handleErrorKey(key);
        break;
    }
    // A text longer than the page scrolls with Up and Down where they mean nothing else.
    if (!handled && (key == VK_DOWN || key == VK_UP) && m_bScrollable &&
        loginPage(m_iState).kind == LoginPage::Kind::Message) {
        scrollText(key == VK_DOWN ? kScrollDown : kScrollUp);
        handled = true;
    }
    m_shell.invalidate();
    return handled;
}

void LoginScreen::paint(const platform::Rect& rect)
{
    const platform::Rect client = m_shell.clientRect();
    // Before the first setState, m_iState is LOGIN_NONE, which loginPage cannot index, so the
    // screen paints as the upgrade-check busy page.
    const LoginPage& page = loginPage(m_iState == LOGIN_NONE ? LOGIN_CHECKING_UPGRADE : m_iState);
    drawBackground(client);
    if (page.kind == LoginPage::Kind::Busy) {
        paintBusy();
    } else if (page.kind == LoginPage::Kind::Message) {
        drawMessage(client, m_strMessage);
        if (m_iState == LOGIN_UNEXPECTED_ERROR) {
            const int bottom = client.bottom - SoftKeyBar::kHeight;
            // The error-code line sits just above the soft-key bar, 20 pixels in from the left.
            platform::Rect line{20, bottom - kErrorLineHeight, client.right - kErrorLineRight, bottom};
            canvas().drawText("Error code: " + std::to_string(m_iErrorCode), line,
                              platform::text::kLeft | platform::text::kVCenter | platform::text::kSingleLine |
                                  platform::text::kNoPrefix,
                              kWhite, m_font);
        }
    }
    finishPaint(rect, page.showsExitPad);
}

void LoginScreen::paintBusy()
{
    const platform::Rect client = m_shell.clientRect();
    if (const platform::Image* splash = m_shell.images().get(IMG_SPLASH))
        canvas().drawImage(*splash, 0, 0);
    {
        VelmaraPhone& phone = m_shell.phone();
        std::lock_guard lock(phone.m_csQueue);
        if (phone.m_pBannerAd && phone.m_pBannerAd->m_pImage) {
            // Above the soft-key bar, which would otherwise cover the banner's lower edge; on a
            // screen narrower than the banner it is shrunk to fit rather than cut off.
            const platform::Image& banner = *phone.m_pBannerAd->m_pImage;
            // E.g. a 480×80 banner on a 320-wide client becomes 320 wide and 80 × 320 / 480 = 53
            // high. A zero-width banner gets height 0. A full-width banner is drawn as is; a
            // narrower one is blended into the scaled rectangle.
            const int width = std::min(banner.width(), client.width());
            const int height = banner.width() > 0 ? banner.height() * width / banner.width() : 0;
            const int top = client.bottom - SoftKeyBar::kHeight - height;
            if (width == banner.width())
                canvas().drawImage(banner, 0, top);
            else
                canvas().blendImage(banner, {0, top, width, top + height}, 255);
        }
    }
    // A missing spinner frame image skips both the spinner and the progress line.
    if (const platform::Image* frame = m_shell.images().get(IMG_SPINNER_FIRST + m_iSpinnerFrame)) {
        const int left = (client.width() - frame->width()) / 2;
        const int top = client.height() / 2 - frame->height() / 2 + kSpinnerDrop;
        canvas().drawImageKeyed(*frame, {left, top, left + frame->width(), top + frame->height()});
        if (m_iState == LOGIN_OWN_SERVICE) {
            // What the wait is for, under the spinner: a first scan of a large folder takes a while.
            std::string line =
                m_shell.messages().text(m_bReadingMusic ? MSG_READING_MUSIC : MSG_OWN_SERVICE_STARTING);
            replaceAll(line, "{songs}", withThousands(m_iSongsRead));
            // The progress line sits kProgressGap below the spinner frame, inset kProgressMargin
            // on each side.
            const int lineTop = top + frame->height() + kProgressGap;
            platform::Rect area{kProgressMargin, lineTop, client.right - kProgressMargin,
                                lineTop + kProgressHeight};
            canvas().drawText(line, area,
                              platform::text::kCenter | platform::text::kVCenter |
                                  platform::text::kSingleLine | platform::text::kNoPrefix |
                                  platform::text::kEndEllipsis,
                              kWhite, m_font);
        }
    }
}
