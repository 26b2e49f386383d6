/*
 * Signs this client in to the service in stages and keeps what each stage returns. checkForUpgrade
 * queries a plain URL and records whether an upgrade is needed. authenticateVendor logs in as a
 * partner and stores the partner id, the partner token and a server clock pair under
 * m_csCredentials. Most later requests start from partnerRequest, which carries whatever token the
 * last partner login stored. Device logins, user logins and account creation all pass their
 * replies to storeUser, which swaps in a new shared VelmaraUser that associateDevice and
 * disassociateDevice then read.
 */
#include "base/DebugLog.h"
#include "base/Settings.h"
#include "base/TimeUtils.h"
#include "session/DeviceModel.h"
#include "session/VelmaraPhone.h"

#include <optional>

namespace {

// The partner protocol version the service expects of this client.
constexpr const char* kPartnerVersion = "4";

} // namespace

ResultCode VelmaraPhone::checkForUpgrade()
{
    std::string url = "http://" + m_settings.host;
    if (m_settings.httpPort != 80)
        url += ":" + std::to_string(m_settings.httpPort);
    url += "/services/ajax/?method=mobile.checkForUpgrade&version=";
    url += kClientVersion;
    url += "&vnumber=";
    url += kDeviceModel;
    url += "&type=full";

    // The download URL is read only when an upgrade is required, so m_strUpgradeUrl keeps its
    // previous value when the reply says none is needed.
    const ResultCode code = call(url, Json::Value(), false, [this](const Json::Value& result) {
        m_bUpgradeRequired = result["upgradeRequired"].asBool();
        if (m_bUpgradeRequired)
            m_strUpgradeUrl = result["downloadUrl"].asString();
        return VELMARA_SUCCESS;
    });
    // Only network failures are logged; every code, including failures, goes back to the caller
    // unchanged.
    if (code == VELMARA_ERROR_NETWORK)
        debugLog("VelmaraPhone::checkForUpgrade: error connecting to Velmara");
    return code;
}

ResultCode VelmaraPhone::authenticateVendor()
{
    Json::Value request(Json::objectValue);
    request["username"] = m_settings.partnerUsername;
    request["password"] = m_settings.partnerPassword;
    request["version"] = kPartnerVersion;
    request["deviceModel"] = kDeviceModel;

    const std::string url = buildServiceUrl("auth.partnerLogin", true, "", "", "");
    const ResultCode code = call(url, request, false, [this](const Json::Value& result) {
        // Every field is read into a local before the lock is taken, so m_csCredentials is held
        // only for the assignments.
        const std::string partnerId = result["partnerId"].asString();
        const std::string partnerAuthToken = result["partnerAuthToken"].asString();
        const std::string syncTime = result["syncTime"].asString();
        // Decoded first: a clock value that cannot be deciphered throws, and then nothing changes.
        const std::optional<std::uint32_t> serverTime =
            syncTime.empty() ? std::nullopt : std::optional(decodeSyncTime(syncTime));
        // Server time and local time are written together under one lock so that readers never see
        // one without the other; without a syncTime in the reply, the earlier pair stays.
        std::lock_guard lock(m_csCredentials);
        if (serverTime) {
            m_serverTimeAtSync = *serverTime;
            m_localTimeAtSync = localSeconds();
        }
        m_strPartnerId = partnerId;
        m_strPartnerAuthToken = partnerAuthToken;
        return VELMARA_SUCCESS;
    });
    if (code == VELMARA_ERROR_NETWORK)
        debugLog("VelmaraPhone::authenticateVendor: couldn't authenticate vendor, network error");
    return code;
}

// Copies the token under m_csCredentials and returns an object holding only partnerAuthToken;
// callers add their own fields to this copy.
Json::Value VelmaraPhone::partnerRequest() const
{
    Json::Value request(Json::objectValue);
    std::lock_guard lock(m_csCredentials);
    request["partnerAuthToken"] = m_strPartnerAuthToken;
    return request;
}

ResultCode VelmaraPhone::checkDevice()
{
    Json::Value request = partnerRequest();
    request["deviceId"] = m_strDeviceId;
    request["syncTime"] = getSyncTime();
    const std::string url = partnerServiceUrl("device.getDeviceInfo");
    return call(url, request, true, [this](const Json::Value& result) {
        // Only this one flag is kept from the device reply.
        m_bHasLoginCredentials = result["hasLoginCredentials"].asBool();
        return VELMARA_SUCCESS;
    });
}

// The request is taken by reference and gains syncTime here; device and user logins both come
// through this method, so each successful reply goes to storeUser.
ResultCode VelmaraPhone::userLogin(Json::Value& request)
{
    request["syncTime"] = getSyncTime();
    return call(partnerServiceUrl("auth.userLogin"), request, true,
                [this](const Json::Value& result) { return storeUser(result); });
}

ResultCode VelmaraPhone::loginDevice()
{
    Json::Value request = partnerRequest();
    request["loginType"] = "deviceId";
    request["deviceId"] = m_strDeviceId;
    return userLogin(request);
}

// Returns a copy of the stored account fields, in the member order that AccountForm's initializer
// expects.
VelmaraPhone::AccountForm VelmaraPhone::accountForm() const
{
    return {m_strUsername, m_strPassword, m_bEmailOptIn, m_iGender, m_iBirthYear, m_strZipCode};
}

ResultCode VelmaraPhone::login(const AccountForm& form)
{
    Json::Value request = partnerRequest();
    request["loginType"] = "user";
    request["username"] = form.username;
    request["password"] = form.password;
    request["deviceId"] = m_strDeviceId;
    return userLogin(request);
}

ResultCode VelmaraPhone::createListener(const AccountForm& form)
{
    Json::Value request = partnerRequest();
    request["username"] = form.username;
    request["password"] = form.password;
    request["emailOptIn"] = form.emailOptIn;
    // Any nonzero gender is sent as "female" and zero as "male"; for example, 2 becomes "female".
    request["gender"] = form.gender != 0 ? "female" : "male";
    request["accountType"] = "registered";
    request["registeredType"] = "user";
    request["countryCode"] = "US";
    // The birth year is cast to Json::Int to match the integer type the request stores.
    request["birthYear"] = static_cast<Json::Int>(form.birthYear);
    request["zipCode"] = form.zipCode;
    request["syncTime"] = getSyncTime();
    const std::string url = partnerServiceUrl("user.createUser");
    return call(url, request, true, [this](const Json::Value& result) { return storeUser(result); });
}

ResultCode VelmaraPhone::createListenerAndAssociate(const AccountForm& form)
{
    // Association runs only after creation succeeds, because associateDevice reads the user that
    // createListener's storeUser has just stored; otherwise the creation code is returned.
    const ResultCode created = createListener(form);
    return created == VELMARA_SUCCESS ? associateDevice() : created;
}

ResultCode VelmaraPhone::associateDevice()
{
    // The shared_ptr copy keeps this user alive for the whole request, even if storeUser replaces
    // m_pUser in the meantime.
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_MISSING_DATA;
    Json::Value request(Json::objectValue);
    request["userAuthToken"] = user->userAuthToken;
    request["deviceId"] = m_strDeviceId;
    request["syncTime"] = getSyncTime();
    const std::string url = userServiceUrl(*user, "user.associateDevice", true);
    return call(url, request, true, [](const Json::Value&) { return VELMARA_SUCCESS; });
}

ResultCode VelmaraPhone::disassociateDevice()
{
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_MISSING_DATA;
    Json::Value request(Json::objectValue);
    request["userAuthToken"] = user->userAuthToken;
    request["deviceId"] = m_strDeviceId;
    request["syncTime"] = getSyncTime();
    // Unlike association, this request also carries the partner token, taken through
    // partnerRequest so that it is read under the lock.
    request["partnerAuthToken"] = partnerRequest()["partnerAuthToken"];
    const std::string url = userServiceUrl(*user, "device.disassociateDevice", true);
    return call(url, request, true, [](const Json::Value&) { return VELMARA_SUCCESS; });
}

ResultCode VelmaraPhone::emailPassword(const std::string& username)
{
    Json::Value request = partnerRequest();
    request["username"] = username;
    request["syncTime"] = getSyncTime();
    const std::string url = partnerServiceUrl("user.emailPassword");
    return call(url, request, true, [](const Json::Value&) { return VELMARA_SUCCESS; });
}

ResultCode VelmaraPhone::storeUser(const Json::Value& result)
{
    // The user is filled in completely before the lock is taken, so m_pUser is replaced in a
    // single step.
    auto user = std::make_shared<VelmaraUser>();
    user->username = result["username"].asString();
    user->userId = result["userId"].asString();
    user->userAuthToken = result["userAuthToken"].asString();
    user->maxStationsAllowed = result["maxStationsAllowed"].asInt();
    user->isWebSubscriber = result["isWebSubscriber"].asBool();
    std::lock_guard lock(m_csCredentials);
    // Ad URLs are updated only for users who are not web subscribers; a web subscriber leaves the
    // previous URLs in place.
    if (!user->isWebSubscriber) {
        m_strSplashScreenAdUrl = result["splashScreenAdUrl"].asString();
        m_strNowPlayingAdUrl = result["nowPlayingAdUrl"].asString();
    }
    // Workers that started with the previous listener keep their own copy of it.
    m_pUser = std::move(user);
    return VELMARA_SUCCESS;
}
