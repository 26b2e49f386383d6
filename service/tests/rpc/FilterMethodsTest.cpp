/*
 * Exercises the explicit-content filter calls through one fresh user, made in SetUp before each
 * test body. Helpers read back the stored filter and PIN-protection flags, and send a filter
 * change or a new PIN with its rescue address. The tests follow that state across calls. The
 * filter starts off and unprotected, and setting a PIN switches it on and guards turning it off.
 * Turning it off with the right PIN drops the protection again.
 */
#include "service/tests/support/ServiceFixture.h"

namespace service::testing {
namespace {

class FilterMethodsTest : public ServiceTest
{
protected:
    // Reads the flag from a fresh call each time, so it shows what the service stored rather than
    // what the last reply said.
    bool filterOn()
    {
        return client->userCall(user, "user.getExplicitContentFilter", Json::Value(Json::objectValue))
            .result()["isExplicitContentFilterEnabled"]
            .asBool();
    }

    bool pinProtected()
    {
        return client
            ->userCall(user, "user.isExplicitContentFilterPINProtected", Json::Value(Json::objectValue))
            .result()["isExplicitContentFilterPINProtected"]
            .asBool();
    }

    Reply setFilter(bool enabled, const char* pin = nullptr)
    {
        Json::Value request(Json::objectValue);
        request["isExplicitContentFilterEnabled"] = enabled;
        // The PIN member is sent only for a non-null pin, so setFilter(false) sends no PIN at all,
        // which is a different request from sending a wrong one.
        if (pin)
            request["explicitPIN"] = pin;
        return client->userCall(user, "user.setExplicitContentFilter", request);
    }

    Reply setPin(const std::string& pin, const std::string& email = "rescue@mail.example")
    {
        Json::Value request(Json::objectValue);
        request["explicitPIN"] = pin;
        request["explicitPINRescueEmail"] = email;
        return client->userCall(user, "user.setExplicitPIN", request);
    }

    void SetUp() override
    {
        ServiceTest::SetUp();
        user = newUser("filter");
    }

    UserSession user;
};

TEST_F(FilterMethodsTest, FilterTogglesWithoutPinAndReportsTheStoredState)
{
    EXPECT_FALSE(filterOn());
    EXPECT_FALSE(pinProtected());
    const Reply on = setFilter(true);
    ASSERT_TRUE(on.ok()) << on.body;
    EXPECT_TRUE(on.result()["isExplicitContentFilterEnabled"].asBool());
    EXPECT_TRUE(filterOn());
    const Reply off = setFilter(false);
    ASSERT_TRUE(off.ok());
    EXPECT_FALSE(off.result()["isExplicitContentFilterEnabled"].asBool());
    EXPECT_FALSE(filterOn());
}

TEST_F(FilterMethodsTest, APinGuardsTurningTheFilterOffAndEndsWithIt)
{
    // Setting a PIN alone is expected to switch the filter on and mark it protected.
    ASSERT_TRUE(setPin("4711").ok());
    EXPECT_TRUE(filterOn());
    EXPECT_TRUE(pinProtected());

    // A missing PIN and a wrong PIN get the same error, and the filter stays on.
    EXPECT_EQ(setFilter(false).code(), ERROR_PIN_INCORRECT);
    EXPECT_EQ(setFilter(false, "1234").code(), ERROR_PIN_INCORRECT);
    EXPECT_TRUE(filterOn());
    // Turning it on again needs no PIN.
    EXPECT_TRUE(setFilter(true).ok());

    // The right PIN turns the filter off and ends the protection, so after that it toggles with no
    // PIN.
    ASSERT_TRUE(setFilter(false, "4711").ok());
    EXPECT_FALSE(filterOn());
    EXPECT_FALSE(pinProtected());
    EXPECT_TRUE(setFilter(true).ok());
    EXPECT_TRUE(setFilter(false).ok());
}

TEST_F(FilterMethodsTest, UnacceptablePinsAreRefused)
{
    EXPECT_EQ(setPin("").code(), ERROR_PIN_NOT_ACCEPTED);
    // 64 characters is refused and 63 is accepted at the end, so 63 is the longest PIN these cases
    // allow.
    EXPECT_EQ(setPin(std::string(64, '7')).code(), ERROR_PIN_NOT_ACCEPTED);
    EXPECT_EQ(setPin("12 34").code(), ERROR_PIN_NOT_ACCEPTED);
    EXPECT_EQ(setPin("1234", "no-at-sign").code(), kCodeInvalidMember);
    // None of the refused calls may leave a PIN behind.
    EXPECT_FALSE(pinProtected());
    EXPECT_TRUE(setPin(std::string(63, '7')).ok());
}

TEST_F(FilterMethodsTest, ThePinReminderGoesToTheRescueAddress)
{
    const Json::Value none(Json::objectValue);
    // With no PIN set, the reminder call is expected to be refused.
    EXPECT_EQ(client->userCall(user, "user.emailExplicitPINRescue", none).code(), kCodeNotAllowed);
    const std::string rescue = ServiceClient::uniqueEmail("rescue");
    ASSERT_TRUE(setPin("2580", rescue).ok());
    const Reply reply = client->userCall(user, "user.emailExplicitPINRescue", none);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.result()["explicitPINRescueEmail"], rescue);
    bool mailed = false;
    // Passes if any mail in the admin outbox is addressed to the rescue address, whatever the
    // order of the mails.
    for (const Json::Value& mail : client->adminGet("/admin/outbox"))
        mailed = mailed || mail["to"] == rescue;
    EXPECT_TRUE(mailed);
}

} // namespace
} // namespace service::testing
