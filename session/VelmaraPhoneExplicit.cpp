#include "session/VelmaraPhone.h"

// Every explicit-content request carries the user's token first and the clock last.
Json::Value VelmaraPhone::explicitRequest() const
{
    Json::Value request(Json::objectValue);
    request["userAuthToken"] = m_pUser->userAuthToken;
    return request;
}

ResultCode VelmaraPhone::getExplicitFilter()
{
    if (!m_pUser)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    Json::Value request = explicitRequest();
    request["syncTime"] = getSyncTime();
    return call(userServiceUrl("user.getExplicitContentFilter", false), request, true,
                [this](const Json::Value& result) {
                    m_bExplicitFilterEnabled = result["isExplicitContentFilterEnabled"].asBool();
                    return VELMARA_SUCCESS;
                });
}

ResultCode VelmaraPhone::getPINProtected()
{
    if (!m_pUser)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    Json::Value request = explicitRequest();
    request["syncTime"] = getSyncTime();
    return call(userServiceUrl("user.isExplicitContentFilterPINProtected", false), request, true,
                [this](const Json::Value& result) {
                    m_bExplicitPINProtected = result["isExplicitContentFilterPINProtected"].asBool();
                    m_bPINStateKnown = true;
                    return VELMARA_SUCCESS;
                });
}

ResultCode VelmaraPhone::setExplicitFilter()
{
    if (!m_pUser)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    Json::Value request = explicitRequest();
    request["isExplicitContentFilterEnabled"] = !m_bExplicitFilterEnabled;
    // The PIN travels only when a protected filter is being turned off.
    if (m_bExplicitFilterEnabled && m_bExplicitPINProtected)
        request["explicitPIN"] = m_strExplicitPIN;
    request["syncTime"] = getSyncTime();
    return call(userServiceUrl("user.setExplicitContentFilter", false), request, true,
                [this](const Json::Value& result) {
                    m_bExplicitFilterEnabled = result["isExplicitContentFilterEnabled"].asBool();
                    return VELMARA_SUCCESS;
                });
}

ResultCode VelmaraPhone::setExplicitPIN()
{
    if (!m_pUser)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    Json::Value request = explicitRequest();
    request["explicitPIN"] = m_strExplicitPIN;
    request["explicitPINRescueEmail"] = m_strPINRescueEmail;
    request["syncTime"] = getSyncTime();
    return call(userServiceUrl("user.setExplicitPIN", false), request, true, [this](const Json::Value&) {
        m_bExplicitPINProtected = true;
        return VELMARA_SUCCESS;
    });
}

ResultCode VelmaraPhone::emailExplicitPIN()
{
    if (!m_pUser)
        return VELMARA_ERROR_NOT_SIGNED_IN;
    Json::Value request = explicitRequest();
    request["syncTime"] = getSyncTime();
    return call(userServiceUrl("user.emailExplicitPINRescue", false), request, true,
                [this](const Json::Value& result) {
                    m_strPINRescueEmail = result["explicitPINRescueEmail"].asString();
                    return VELMARA_SUCCESS;
                });
}
