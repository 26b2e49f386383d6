/*
 * Reads and changes the signed-in user's explicit-content filter and its PIN. Each method takes a
 * snapshot of the signed-in user, and without one it returns VELMARA_ERROR_NOT_SIGNED_IN. It then
 * builds the request from explicitRequest, adds syncTime last and calls the user service. Replies
 * update member flags, which setExplicitFilter reads, because it asks for the opposite of the
 * filter state it last stored.
 */
#include "session/VelmaraPhone.h"

// Every explicit-content request carries the user's token first and the clock last.
Json::Value VelmaraPhone::explicitRequest(const VelmaraUser& user) const
{
    Json::Value request(Json::objectValue);
    request["userAuthToken"] = user.userAuthToken;
    return request;
}

ResultCode VelmaraPhone::getExplicitFilter()
{
    // With no signed-in user, no request is sent and the cached flags stay as they are.
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    Json::Value request = explicitRequest(*user);
    request["syncTime"] = getSyncTime();
    return call(userServiceUrl(*user, "user.getExplicitContentFilter", false), request, true,
                [this](const Json::Value& result) {
                    m_bExplicitFilterEnabled = result["isExplicitContentFilterEnabled"].asBool();
                    return VELMARA_SUCCESS;
                });
}

ResultCode VelmaraPhone::getPINProtected()
{
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    Json::Value request = explicitRequest(*user);
    request["syncTime"] = getSyncTime();
    return call(userServiceUrl(*user, "user.isExplicitContentFilterPINProtected", false), request, true,
                [this](const Json::Value& result) {
                    m_bExplicitPINProtected = result["isExplicitContentFilterPINProtected"].asBool();
                    // Set only here, this records that the protection flag now comes from the
                    // service rather than from a default.
                    m_bPINStateKnown = true;
                    return VELMARA_SUCCESS;
                });
}

ResultCode VelmaraPhone::setExplicitFilter()
{
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    Json::Value request = explicitRequest(*user);
    // Toggles the stored state: with the filter enabled, this sends false.
    request["isExplicitContentFilterEnabled"] = !m_bExplicitFilterEnabled;
    // The PIN travels only when a protected filter is being turned off.
    if (m_bExplicitFilterEnabled && m_bExplicitPINProtected)
        request["explicitPIN"] = m_strExplicitPIN;
    request["syncTime"] = getSyncTime();
    return call(userServiceUrl(*user, "user.setExplicitContentFilter", false), request, true,
                [this](const Json::Value& result) {
                    // The stored state comes from the reply, not from the value requested, so a
                    // refused change leaves the state as the service reports it.
                    m_bExplicitFilterEnabled = result["isExplicitContentFilterEnabled"].asBool();
                    return VELMARA_SUCCESS;
                });
}

ResultCode VelmaraPhone::setExplicitPIN()
{
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    Json::Value request = explicitRequest(*user);
    request["explicitPIN"] = m_strExplicitPIN;
    request["explicitPINRescueEmail"] = m_strPINRescueEmail;
    request["syncTime"] = getSyncTime();
    return call(userServiceUrl(*user, "user.setExplicitPIN", false), request, true,
                [this](const Json::Value&) {
                    // The protection flag is set on success without reading any field of the
                    // reply.
                    m_bExplicitPINProtected = true;
                    return VELMARA_SUCCESS;
                });
}

ResultCode VelmaraPhone::emailExplicitPIN()
{
    const std::shared_ptr<const VelmaraUser> user = signedInUser();
    if (!user)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    Json::Value request = explicitRequest(*user);
    request["syncTime"] = getSyncTime();
    return call(userServiceUrl(*user, "user.emailExplicitPINRescue", false), request, true,
                [this](const Json::Value& result) {
                    // Stores the rescue address that the service reports, replacing the local
                    // value.
                    m_strPINRescueEmail = result["explicitPINRescueEmail"].asString();
                    return VELMARA_SUCCESS;
                });
}
