/*
 * Serves the sign-in side of the RPC service. registerIn adds one table entry per method, and each
 * handler reads its already type-checked members from the RpcCall and returns an RpcReply. Device
 * and username logins both end in signIn, which refuses inactive accounts and otherwise issues a
 * user token and builds the user record. Account creation validates in a fixed order, writes the
 * account and then its first station, and signs the new listener in.
 */
#include "service/rpc/AuthMethods.h"

#include "protocol/PayloadCodec.h"
#include "service/common/SecureRandom.h"
#include "service/media/MediaUrls.h"
#include "service/rpc/ServiceCodes.h"
#include "service/rpc/StationNames.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace service {

namespace {

// Compared in constant time so that the partner password cannot be found byte by byte.
bool sameSecret(const std::string& a, const std::string& b)
{
    // Sizes are compared first because CRYPTO_memcmp needs equal lengths; a length mismatch
    // returns at once, so only the length shows in the timing.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "héllo" is six bytes but
// five characters, since the second byte of é is a continuation.
std::size_t characterCount(const std::string& utf8)
{
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; }));
}

// True only for exactly length ASCII digits, so "1234" and "12345-6789" both fail for a length of
// 5.
bool allDigits(const std::string& text, std::size_t length)
{
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The year in UTC, so the age check does not depend on the server's local time zone.
int currentYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    return parts.tm_year + 1900;
}

} // namespace

// Each entry gives the name, the listener, whether the body is enciphered, the token needed, the
// required members and the handler; the endpoint appends the token and syncTime members itself, so
// they are not listed here.
void AuthMethods::registerIn(RpcMethodTable& table)
{
    // No token and no members, so the endpoint never parses a body for it.
    table.add({"mobile.checkForUpgrade", Scheme::Http, false, Credential::None, {}, [this](auto& c) {
                   return checkForUpgrade(c);
               }});
    // Needs no token: it is the call that issues the partner token the Partner methods below
    // require.
    table.add({"auth.partnerLogin",
               Scheme::Https,
               false,
               Credential::None,
               {{"username", MemberType::String},
                {"password", MemberType::String},
                {"version", MemberType::String},
                {"deviceModel", MemberType::String}},
               [this](auto& c) { return partnerLogin(c); }});
    table.add({"device.getDeviceInfo",
               Scheme::Https,
               true,
               Credential::Partner,
               {{"deviceId", MemberType::String}},
               [this](auto& c) { return getDeviceInfo(c); }});
    table.add({"auth.userLogin",
               Scheme::Https,
               true,
               Credential::Partner,
               {{"loginType", MemberType::String}, {"deviceId", MemberType::String}},
               [this](auto& c) { return userLogin(c); }});
    table.add({"user.createUser",
               Scheme::Https,
               true,
               Credential::Partner,
               {{"username", MemberType::String},
                {"password", MemberType::String},
                {"emailOptIn", MemberType::Bool},
                {"gender", MemberType::String},
                {"accountType", MemberType::String},
                {"registeredType", MemberType::String},
                {"countryCode", MemberType::String},
                {"birthYear", MemberType::Int},
                {"zipCode", MemberType::String}},
               [this](auto& c) { return createUser(c); }});
    table.add({"user.associateDevice",
               Scheme::Https,
               true,
               Credential::User,
               {{"deviceId", MemberType::String}},
               [this](auto& c) { return associateDevice(c); }});
    table.add({"device.disassociateDevice",
               Scheme::Https,
               true,
               Credential::User,
               {{"deviceId", MemberType::String}, {"partnerAuthToken", MemberType::String}},
               [this](auto& c) { return disassociateDevice(c); }});
    table.add({"user.emailPassword",
               Scheme::Https,
               true,
               Credential::Partner,
               {{"username", MemberType::String}},
               [this](auto& c) { return emailPassword(c); }});
}

// userId goes out as a string although the account id is numeric; the banner URLs are built from
// the call's mediaBase.
Json::Value AuthMethods::userRecord(const Account& account, const std::string& token,
                                    const std::string& mediaBase)
{
    Json::Value result(Json::objectValue);
    result["username"] = account.username;
    result["userId"] = std::to_string(account.id);
    result["userAuthToken"] = token;
    result["maxStationsAllowed"] = kMaxStations;
    result["isWebSubscriber"] = account.webSubscriber;
    if (!account.webSubscriber) {
        const MediaUrls urls(mediaBase);
        result["splashScreenAdUrl"] = urls.bannerDocument("splash");
        result["nowPlayingAdUrl"] = urls.bannerDocument("nowplaying");
    }
    return result;
}

RpcReply AuthMethods::checkForUpgrade(const RpcCall&)
{
    const auto upgrade = m_context.switches.upgrade();
    Json::Value result(Json::objectValue);
    result["upgradeRequired"] = upgrade.required;
    if (upgrade.required)
        result["downloadUrl"] = upgrade.downloadUrl;
    return RpcReply::success(result);
}

RpcReply AuthMethods::partnerLogin(const RpcCall& call)
{
    // The username is compared first; if it differs, || skips the password comparison.
    if (!sameSecret(call.text("username"), m_context.partner.username) ||
        !sameSecret(call.text("password"), m_context.partner.password))
        return RpcReply::failure(ERROR_INVALID_LOGIN);
    Json::Value result(Json::objectValue);
    result["partnerId"] = kPartnerId;
    // Partner tokens carry account id 0, as they belong to no listener.
    result["partnerAuthToken"] = m_context.tokens.issue({TokenKind::Partner, 0});
    // The current time, cut to 32 bits, is enciphered with the clock key together with a fresh
    // random 32-bit value.
    result["syncTime"] = encipherSyncTimeHex(static_cast<std::uint32_t>(std::time(nullptr)),
                                             m_context.partner.clockKey, secure_random::uint32());
    return RpcReply::success(result);
}

RpcReply AuthMethods::getDeviceInfo(const RpcCall& call)
{
    if (!m_context.accounts.findByDevice(call.text("deviceId")))
        return RpcReply::failure(ERROR_DEVICE_NOT_FOUND);
    Json::Value result(Json::objectValue);
    result["hasLoginCredentials"] = true;
    return RpcReply::success(result);
}

RpcReply AuthMethods::signIn(const Account& account, const RpcCall& call)
{
    // Checked before any token is issued, so an inactive account never receives one.
    if (!account.active)
        return RpcReply::failure(ERROR_USER_NOT_ACTIVE);
    const std::string token = m_context.tokens.issue({TokenKind::User, account.id});
    return RpcReply::success(userRecord(account, token, call.mediaBase));
}

RpcReply AuthMethods::userLogin(const RpcCall& call)
{
    const std::string loginType = call.text("loginType");
    // Device login needs only a linked deviceId; no password is asked.
    if (loginType == "deviceId") {
        const auto account = m_context.accounts.findByDevice(call.text("deviceId"));
        if (!account)
            return RpcReply::failure(ERROR_DEVICE_NOT_FOUND);
        return signIn(*account, call);
    }
    // username and password are not registered members, so their presence and type are checked
    // here; any loginType other than deviceId or user fails the same way.
    if (loginType != "user" || !call.body["username"].isString() || !call.body["password"].isString())
        return RpcReply::failure(kCodeInvalidMember);
    const auto account = m_context.accounts.findByUsername(call.text("username"));
    if (!account)
        return RpcReply::failure(ERROR_INVALID_USERNAME);
    if (!PasswordHasher::verify(call.text("password"), account->password))
        return RpcReply::failure(ERROR_INVALID_PASSWORD);
    return signIn(*account, call);
}

RpcReply AuthMethods::createUser(const RpcCall& call)
{
    NewAccount account;
    account.username = call.text("username");
    account.gender = call.text("gender");
    account.countryCode = call.text("countryCode");
    account.zipCode = call.text("zipCode");
    account.emailOptIn = call.flag("emailOptIn");
    const std::int64_t birthYear = call.number("birthYear");
    const std::string password = call.text("password");

    // The checks run in this order, so a request with several bad members gets the code of the
    // first: an empty name with a non-US country yields kCodeInvalidMember.
    if (account.username.empty())
        return RpcReply::failure(kCodeInvalidMember);
    if (account.countryCode != "US")
        return RpcReply::failure(ERROR_INVALID_COUNTRY_CODE);
    // Keeps the year to four digits, which also makes the later narrowing to int lossless.
    if (birthYear < 1000 || birthYear > 9999)
        return RpcReply::failure(ERROR_INVALID_BIRTH_YEAR);
    // A birth year 12 years before the current UTC year gives 12 and is refused; one 13 years
    // before gives 13 and passes. The day within the year is not considered.
    if (currentYear() - birthYear < 13)
        return RpcReply::failure(ERROR_USER_TOO_YOUNG);
    if (!allDigits(account.zipCode, 5))
        return RpcReply::failure(ERROR_INVALID_ZIP_CODE);
    // Five characters, not bytes.
    if (characterCount(password) < 5)
        return RpcReply::failure(ERROR_INVALID_PASSWORD);
    if (m_context.accounts.findByUsername(account.username))
        return RpcReply::failure(ERROR_USERNAME_ALREADY_EXISTS);

    account.birthYear = static_cast<int>(birthYear);
    account.password = PasswordHasher::hash(password);
    std::int64_t id = 0;
    // id is used only after the Done case, the one that breaks out of the switch.
    switch (m_context.accounts.create(account, id)) {
    case Write::Done:
        break;
    case Write::Duplicate: // a request for the same name that got in first
        return RpcReply::failure(ERROR_USERNAME_ALREADY_EXISTS);
    case Write::Failed:
        return RpcReply::failure(kCodeStorageFailed);
    }
    // An account without its Medleycast is not one the listener could use: it goes again, so that
    // the same request can be repeated.
    if (!m_context.stations.create(id, StationNames::kMedleycast, SeedKind::Medleycast, 0, false)) {
        // If the account cannot be removed either, it stays without its station; that is only
        // logged, and the caller still gets kCodeStorageFailed.
        if (!m_context.accounts.remove(id))
            std::fprintf(stderr, "velmara-service: account %lld is left without its Medleycast station\n",
                         static_cast<long long>(id));
        return RpcReply::failure(kCodeStorageFailed);
    }
    // Signs in through the same path as a login, so the reply carries a fresh user token and the
    // user record.
    return signIn(*m_context.accounts.findById(id), call);
}

RpcReply AuthMethods::associateDevice(const RpcCall& call)
{
    // A device already linked to this account succeeds again, so the call can be repeated; one
    // linked to another account is refused.
    switch (m_context.accounts.linkDevice(call.text("deviceId"), call.account->id)) {
    case DeviceLink::LinkedElsewhere:
        return RpcReply::failure(ERROR_DEVICE_ALREADY_ASSOCIATED);
    case DeviceLink::Failed:
        return RpcReply::failure(kCodeStorageFailed);
    case DeviceLink::Linked:
    case DeviceLink::AlreadyLinked:
        break;
    }
    return RpcReply::success();
}

RpcReply AuthMethods::disassociateDevice(const RpcCall& call)
{
    // Besides the user token the endpoint checked, a valid partner token must be in the body.
    if (!m_context.tokens.check(call.text("partnerAuthToken"), TokenKind::Partner))
        return RpcReply::failure(ERROR_INVALID_AUTH_TOKEN);
    switch (m_context.accounts.unlinkDevice(call.text("deviceId"), call.account->id)) {
    case DeviceUnlink::NotLinked:
        return RpcReply::failure(ERROR_DEVICE_NOT_FOUND);
    case DeviceUnlink::Failed:
        return RpcReply::failure(kCodeStorageFailed);
    case DeviceUnlink::Unlinked:
        break;
    }
    return RpcReply::success();
}

RpcReply AuthMethods::emailPassword(const RpcCall& call)
{
    // The mail is addressed to the username itself; unknown names are refused before anything is
    // sent.
    const auto account = m_context.accounts.findByUsername(call.text("username"));
    if (!account)
        return RpcReply::failure(ERROR_INVALID_USERNAME);
    m_context.outbox.send({account->username, "Resetting your Velmara password"});
    return RpcReply::success();
}

} // namespace service
