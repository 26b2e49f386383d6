/*
 * Holds the texts of five edit fields in an array indexed by each control's position in kFields,
 * plus a gender choice and the last field keyed in. save() and restore() copy between that store
 * and whichever form dialog is open, for the controls it has. The submit methods check the kept
 * texts and, if they pass, copy them into the session object. fieldAt() maps a failure page back
 * to the control it concerns.
 */
#include "ui/LoginForm.h"

#include "base/TextUtils.h"
#include "platform/Dialog.h"
#include "session/VelmaraPhone.h"

#include <algorithm>

namespace {

constexpr std::size_t kMinZipLength = 5;
constexpr std::size_t kMinBirthYearLength = 4;

std::size_t length(const std::string& text)
{
    // Counts code points, not bytes, so a multi-byte character counts once against the minimum
    // lengths.
    return toCodePoints(text).size();
}

// The value of the leading decimal digits, as the handset's conversion reads a number; 0 when there
// are none, and no wrap-around for absurdly long ones.
std::uint32_t leadingNumber(const std::string& text)
{
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // Clamping at every step keeps the value within 32 bits: "1985x" gives 1985, "x1985" gives
        // 0, and twenty nines give the 32-bit maximum.
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 0xFFFFFFFFu);
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

int LoginForm::fieldNumber(int controlId)
{
    const auto found = std::find(kFields.begin(), kFields.end(), controlId);
    // Example: kPassword gives 2 and kGender gives -1.
    return found == kFields.end() ? -1 : static_cast<int>(found - kFields.begin());
}

std::string LoginForm::text(int controlId) const
{
    const int field = fieldNumber(controlId);
    return field < 0 ? std::string() : m_aTexts[static_cast<std::size_t>(field)];
}

void LoginForm::setText(int controlId, const std::string& text)
{
    const int field = fieldNumber(controlId);
    // Text of a non-field control is dropped; kept text is cut by firstCharacters to kMaxText.
    if (field >= 0)
        m_aTexts[static_cast<std::size_t>(field)] = firstCharacters(text, kMaxText);
}

void LoginForm::save(const platform::Dialog& dialog)
{
    for (int id : kFields) {
        // Fields the open dialog lacks keep the text saved earlier from another form.
        if (dialog.hasItem(id))
            setText(id, dialog.itemText(id));
    }
    if (dialog.hasItem(kGender))
        m_iGender = std::max(0, dialog.selectedIndex(kGender));
}

void LoginForm::restore(platform::Dialog& dialog) const
{
    if (dialog.hasItem(kGender)) {
        // The list is filled before the selection, since an index can only select existing items.
        dialog.setListItems(kGender, {"Male", "Female"});
        dialog.selectIndex(kGender, m_iGender);
    }
    for (int id : kFields) {
        if (dialog.hasItem(id))
            dialog.setItemText(id, text(id));
    }
}

void LoginForm::clear()
{
    m_aTexts = {};
    m_iGender = 0;
    m_iLastField = -1;
}

int LoginForm::fieldAt(LoginState failure) const
{
    switch (failure) {
    case LOGIN_MISSING_FIELDS:
        // Checked in form order, so the first empty required field is the one returned.
        for (const int id : {kUserPart, kDomain, kPassword}) {
            if (text(id).empty())
                return id;
        }
        return 0;
    case LOGIN_BAD_ZIP_CODE:
        return kZipCode;
    case LOGIN_BAD_BIRTH_YEAR:
        return kBirthYear;
    default:
        return 0;
    }
}

std::string LoginForm::address() const
{
    // The joined text is cut to kMaxAddress, so an over-long user part can push the domain out.
    return firstCharacters(text(kUserPart) + "@" + text(kDomain), kMaxAddress);
}

LoginState LoginForm::submitSignIn(VelmaraPhone& phone) const
{
    if (text(kUserPart).empty() || text(kDomain).empty() || text(kPassword).empty())
        return LOGIN_MISSING_FIELDS;
    phone.m_strUsername = address();
    phone.m_strPassword = text(kPassword);
    return LOGIN_SIGNING_IN;
}

LoginState LoginForm::submitAccount(VelmaraPhone& phone, bool emailOptIn) const
{
    if (text(kUserPart).empty() || text(kDomain).empty() || text(kPassword).empty())
        return LOGIN_MISSING_FIELDS;
    // Only too short is judged here; longer texts go to the service, which has the last word.
    if (length(text(kZipCode)) < kMinZipLength)
        return LOGIN_BAD_ZIP_CODE;
    if (length(text(kBirthYear)) < kMinBirthYearLength)
        return LOGIN_BAD_BIRTH_YEAR;
    phone.m_strUsername = address();
    phone.m_strPassword = text(kPassword);
    phone.m_bEmailOptIn = emailOptIn;
    phone.m_iGender = static_cast<std::uint32_t>(m_iGender);
    phone.m_iBirthYear = leadingNumber(text(kBirthYear));
    phone.m_strZipCode = text(kZipCode);
    return LOGIN_CREATING_ACCOUNT;
}
