#include "service/tests/support/ServiceFixture.h"

namespace service::testing {
namespace {

class SchemeTest : public ServiceTest
{
protected:
    void TearDown() override { client->admin("/admin/clear-faults"); }

    // A bare call of the method with an empty request, over http or https.
    Reply bare(const std::string& method, bool secure) const
    {
        const std::string path =
            (method == "mobile.checkForUpgrade" ? "/services/ajax/?method=" : "/services/json/?method=") +
            method;
        return client->post(path, "{}\n", secure);
    }
};

TEST_F(SchemeTest, EveryMethodIsRefusedOnTheSchemeItIsNotServedOver)
{
    for (const MethodScheme& entry : kMethodSchemes) {
        const Reply wrong = bare(entry.method, !entry.secure);
        EXPECT_EQ(wrong.status, 200) << entry.method;
        EXPECT_EQ(wrong.json["stat"], "fail") << entry.method;
        EXPECT_EQ(wrong.code(), kCodeWrongScheme)
            << entry.method << " over " << (entry.secure ? "http" : "https");

        // The right scheme reaches the method, which refuses the empty request for its own reasons.
        const Reply right = bare(entry.method, entry.secure);
        EXPECT_EQ(right.status, 200) << entry.method;
        EXPECT_NE(right.code(), kCodeWrongScheme) << entry.method;
        EXPECT_NE(right.code(), kCodeUnknownMethod) << entry.method;
    }
}

TEST_F(SchemeTest, AWholeValidRequestOnTheWrongSchemeIsRefusedToo)
{
    const UserSession user = newUser("scheme");
    Json::Value none(Json::objectValue);
    ASSERT_TRUE(client->userCall(user, "user.getStationList", none).ok());
    none["userAuthToken"] = user.userAuthToken;
    none["syncTime"] = 0;
    EXPECT_EQ(
        client->call("user.getStationList", none, user.userAuthToken, client->partnerId(), user.userId, true)
            .code(),
        kCodeWrongScheme);

    Json::Value partner(Json::objectValue);
    const PartnerConfig config = ServiceClient::partnerConfig();
    partner["username"] = config.username;
    partner["password"] = config.password;
    partner["version"] = "4";
    partner["deviceModel"] = "DUVAVAV_OVIRU9Z";
    const Reply plain = client->call("auth.partnerLogin", partner, "", "", "", false, true);
    EXPECT_EQ(plain.code(), kCodeWrongScheme);
    EXPECT_FALSE(plain.result().isMember("partnerAuthToken"));
}

// A request at the wrong door never reaches the method: it is not recorded as sent and does not
// use up a fault meant for the method's next call.
TEST_F(SchemeTest, ARefusedRequestLeavesNoTrace)
{
    client->admin("/admin/reset-requests");
    Json::Value fault(Json::objectValue);
    fault["method"] = "user.getStationList";
    fault["code"] = ERROR_MAINTENANCE_MODE;
    ASSERT_EQ(client->admin("/admin/fault", fault)["stat"], "ok");

    EXPECT_EQ(bare("user.getStationList", true).code(), kCodeWrongScheme);
    EXPECT_TRUE(client->adminGet("/admin/requests?method=user.getStationList").empty());
    EXPECT_EQ(bare("user.getStationList", false).code(), ERROR_MAINTENANCE_MODE);
}

} // namespace
} // namespace service::testing
