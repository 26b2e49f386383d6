#pragma once

#include "service/rpc/ServiceCodes.h"
#include "service/tests/support/ServiceClient.h"

#include <gtest/gtest.h>

#include <memory>

namespace service::testing {

// One service for all the tests that need no special settings: no audio ads, four tracks a
// playlist. Started on first use and stopped when the test program ends.
velmara::testing::ServiceProcess& sharedService();
const std::string& sharedServiceError();

// Gives each test a client that has done partner login against the shared service.
class ServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service = &sharedService();
        ASSERT_TRUE(service->running()) << sharedServiceError();
        client = std::make_unique<ServiceClient>(*service);
        ASSERT_TRUE(client->partnerLogin().ok());
    }

    // A new account, signed in.
    UserSession newUser(const std::string& stem = "user")
    {
        const auto user = client->createUser(ServiceClient::uniqueEmail(stem));
        EXPECT_TRUE(user.has_value());
        return user.value_or(UserSession{});
    }

    velmara::testing::ServiceProcess* service = nullptr;
    std::unique_ptr<ServiceClient> client;
};

// A station of the user made from the first search hit for text.
std::string stationFromSearch(const ServiceClient& client, const UserSession& user, const std::string& text);

} // namespace service::testing
