#pragma once

#include <string>

// The signed-in listener, as the login or account-creation reply describes them.
struct VelmaraUser
{
    std::string username;
    std::string userId;
    std::string userAuthToken;
    int maxStationsAllowed = 0;
    bool isWebSubscriber = false;
};
