/*
 * Handles the explicit-content filter methods. Each entry needs a user token, so every handler can
 * use call.account. The filter flag and the PIN hash live in the account store; a PIN guards only
 * turning the filter off, and the rescue mail names the stored address without the PIN.
 */
#include "service/rpc/FilterMethods.h"

#include "service/rpc/ServiceCodes.h"

#include <algorithm>

namespace service {

namespace {

bool acceptablePin(const std::string& pin)
{
    // c > ' ' excludes space and control characters and c < 0x7f excludes DEL; bytes above 0x7f
    // fail one test whether char is signed or not.
    return !pin.empty() && pin.size() <= FilterMethods::kMaxPinLength &&
           std::all_of(pin.begin(), pin.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

Json::Value filterState(bool enabled)
{
    Json::Value result(Json::objectValue);
    result["isExplicitContentFilterEnabled"] = enabled;
    return result;
}

} // namespace

void FilterMethods::registerIn(RpcMethodTable& table)
{
    table.add({"user.getExplicitContentFilter", Scheme::Http, true, Credential::User, {}, [this](auto& c) {
                   return getFilter(c);
               }});
    table.add({"user.isExplicitContentFilterPINProtected",
               Scheme::Http,
               true,
               Credential::User,
               {},
               [this](auto& c) { return isPinProtected(c); }});
    table.add({"user.setExplicitContentFilter",
               Scheme::Http,
               true,
               Credential::User,
               {{"isExplicitContentFilterEnabled", MemberType::Bool}},
               [this](auto& c) { return setFilter(c); }});
    table.add({"user.setExplicitPIN",
               Scheme::Http,
               true,
               Credential::User,
               {{"explicitPIN", MemberType::String}, {"explicitPINRescueEmail", MemberType::String}},
               [this](auto& c) { return setPin(c); }});
    table.add({"user.emailExplicitPINRescue", Scheme::Http, true, Credential::User, {}, [this](auto& c) {
                   return emailPin(c);
               }});
}

RpcReply FilterMethods::getFilter(const RpcCall& call)
{
    return RpcReply::success(filterState(call.account->filterEnabled));
}

RpcReply FilterMethods::isPinProtected(const RpcCall& call)
{
    Json::Value result(Json::objectValue);
    result["isExplicitContentFilterPINProtected"] = !call.account->pin.empty();
    return RpcReply::success(result);
}

RpcReply FilterMethods::setFilter(const RpcCall& call)
{
    const Account& account = *call.account;
    const bool enable = call.flag("isExplicitContentFilterEnabled");
    // A PIN is demanded only to turn off a filter that is on and PIN-protected; turning it on, or
    // off when already off, needs none. explicitPIN is optional, so its type is checked here.
    if (!enable && account.filterEnabled && !account.pin.empty()) {
        if (!call.body["explicitPIN"].isString() ||
            !PasswordHasher::verify(call.text("explicitPIN"), account.pin))
            return RpcReply::failure(ERROR_PIN_INCORRECT);
    }
    if (!m_context.accounts.setFilter(account.id, enable))
        return RpcReply::failure(kCodeStorageFailed);
    // The reply reports the state just written.
    return RpcReply::success(filterState(enable));
}

RpcReply FilterMethods::setPin(const RpcCall& call)
{
    const std::string pin = call.text("explicitPIN");
    const std::string rescueEmail = call.text("explicitPINRescueEmail");
    if (!acceptablePin(pin))
        return RpcReply::failure(ERROR_PIN_NOT_ACCEPTED);
    // The rescue address is only required to contain '@'.
    if (rescueEmail.find('@') == std::string::npos)
        return RpcReply::failure(kCodeInvalidMember);
    // Only the PIN's hash is stored, next to the rescue address.
    if (!m_context.accounts.setPin(call.account->id, PasswordHasher::hash(pin), rescueEmail))
        return RpcReply::failure(kCodeStorageFailed);
    return RpcReply::success();
}

RpcReply FilterMethods::emailPin(const RpcCall& call)
{
    const Account& account = *call.account;
    // Refused when no PIN or no rescue address is set, so a mail always has a PIN to remind of and
    // an address to go to.
    if (account.pin.empty() || account.pinRescueEmail.empty())
        return RpcReply::failure(kCodeNotAllowed);
    // Only a hash of the PIN is kept, so the mail can remind but not quote it.
    m_context.outbox.send({account.pinRescueEmail, "Your Velmara explicit content PIN"});
    Json::Value result(Json::objectValue);
    result["explicitPINRescueEmail"] = account.pinRescueEmail;
    return RpcReply::success(result);
}

} // namespace service
