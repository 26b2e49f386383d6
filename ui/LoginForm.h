#pragma once

#include "ui/LoginPages.h"

#include <array>
#include <cstdint>
#include <string>

class VelmaraPhone;
namespace platform {
class Dialog;
}

// What the listener typed into the sign-in, account and password-help forms, kept while the forms
// are closed and opened again (another page, the window turned), and the checks made before any of
// it is sent.
class LoginForm
{
public:
    // The forms' controls.
    static constexpr int kUserPart = 1008;
    static constexpr int kDomain = 1025;
    static constexpr int kPassword = 1010;
    static constexpr int kGender = 1049;
    static constexpr int kBirthYear = 1057;
    static constexpr int kZipCode = 1056;
    // The edit fields, in the order of their field numbers (the key adapters').
    static constexpr std::array<int, 5> kFields{kUserPart, kDomain, kPassword, kBirthYear, kZipCode};
    static constexpr int kMaxText = 1023;
    // What the service takes as a user name.
    static constexpr int kMaxAddress = 383;

    // The field number of an edit control, -1 for any other control.
    static int fieldNumber(int controlId);

    // Copies the texts (and the gender choice) of the fields the dialog has.
    void save(const platform::Dialog& dialog);
    // Fills the gender list, then puts the kept texts into the fields the dialog has.
    void restore(platform::Dialog& dialog) const;
    void clear();

    // The sign-in form's check: LOGIN_SIGNING_IN with the address and password stored in the
    // session, or the page that says what is missing.
    LoginState submitSignIn(VelmaraPhone& phone) const;
    // The account form's checks (missing fields, then the zip, then the birth year): on success the
    // session holds everything account creation sends and the result is LOGIN_CREATING_ACCOUNT.
    LoginState submitAccount(VelmaraPhone& phone, bool emailOptIn) const;
    // The control that a failed check of submitSignIn or submitAccount points at (the first empty
    // required field, the zip, the birth year); 0 for any other page.
    int fieldAt(LoginState failure) const;
    // "user@domain" as typed.
    std::string address() const;

    std::string text(int controlId) const;
    void setText(int controlId, const std::string& text);
    int gender() const { return m_iGender; }
    // The field that last had a key pressed in it, -1 when none since the texts were cleared.
    int lastField() const { return m_iLastField; }
    void setLastField(int field) { m_iLastField = field; }

private:
    std::array<std::string, kFields.size()> m_aTexts;
    int m_iGender = 0;
    int m_iLastField = -1;
};
