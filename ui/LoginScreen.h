#pragma once

#include "ui/LoginForm.h"
#include "ui/LoginPages.h"
#include "ui/Screen.h"

#include <cstdint>
#include <string>

// The whole sign-in on the screen: the start-up requests one after another behind the splash
// picture, the questions for a listener whose handset is not linked, the sign-in, account and
// password-help forms, every refusal as a page of its own, the splash banner, and the hand-over to
// the station list (or to the search screen for a listener without stations).
class LoginScreen : public Screen
{
public:
    static constexpr std::uintptr_t kSpinnerTimer = 200;
    static constexpr std::uintptr_t kSplashTimer = 201;
    static constexpr int kSpinnerFrames = 12;
    // The splash banner stays at least this long (100 ns units) before the station list replaces it.
    static constexpr std::uint64_t kSplashHold = 2 * 10'000'000ULL;

    explicit LoginScreen(Shell& shell);
    ~LoginScreen() override;

    bool handleKey(std::uintptr_t key) override;
    std::intptr_t handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void paint(const platform::Rect& rect) override;
    void activate() override;
    void deactivate() override;
    void handleResize() override;

    LoginState state() const { return m_iState; }
    bool signingIn() const { return m_bSigningIn; }
    int errorCode() const { return m_iErrorCode; }
    const LoginForm& form() const { return m_form; }
    // The completion message the page waits for; 0 when no request of this screen is on its way.
    std::uint32_t awaiting() const { return m_uAwaiting; }

    void setState(LoginState state);

private:
    void closeForm();
    // Re-made from the template for the orientation; focusLastField: the field typed in last,
    // else the e-mail field.
    void openForm(bool focusLastField);
    void placeForm();
    void startRequest(std::uint32_t completion);
    void handleResult(std::uint32_t message, ResultCode code);
    void afterSignIn();
    void stationsArrived();
    void leave();
    void ownServiceDone(ResultCode code, std::intptr_t attempt);
    // The handset is not linked: the own service's account signs in by itself. False when there is none.
    bool signInWithOwnAccount();
    // Once, on the own service with no music yet: where it looks and that songs appear by themselves.
    bool tellNoMusicYet();
    void submit();
    bool handleQuestionKey(std::uintptr_t key);
    bool handleErrorKey(std::uintptr_t key);
    void paintBusy();
    bool hasSplashBanner() const;
    void dropBanner();
    std::uintptr_t adaptKey(int controlId, std::uint32_t message, std::uintptr_t key);

    LoginState m_iState = LOGIN_NONE;
    LoginState m_iPreviousState = LOGIN_NONE;
    LoginForm m_form;
    // The password-help form's address: the one signed in with, until the listener changes it.
    std::string m_strHelpAddress;
    bool m_bEmailOptIn = false;
    bool m_bSigningIn = false;
    int m_iErrorCode = 0;
    LoginState m_iDialogState = LOGIN_NONE;
    int m_iFailedField = 0; // the control a failed check points at, focused when its form is back
    std::uint64_t m_uSplashShownAt = 0;
    int m_iSpinnerFrame = 0;
    int m_iBusyTicks = 0; // spinner ticks since the busy page came up
    bool m_bCancelOffered = false;
    LoginState m_iRetryState = LOGIN_NONE; // the busy page whose failure may pass, repeated by Retry
    std::uint32_t m_uAwaiting = 0;
    bool m_bLeaving = false;
    bool m_bReadingMusic = false; // the own service's first scan runs
    int m_iSongsRead = 0;
    std::string m_strMusicFolders;
};
