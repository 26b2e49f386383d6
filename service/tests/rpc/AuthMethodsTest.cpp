/*
 * Drives the partner and user sign-in methods, device linking and account creation of the JSON API
 * through ServiceClient, checking each success and each refusal code. Most tests start from a
 * fresh address made by uniqueEmail, so their accounts never collide with those of other tests on
 * the same service. Some steps change the service through admin endpoints, such as the upgrade
 * notice, web subscription and closing an account, and read results back from admin views like the
 * outbox. The table-driven tests change one member or token of an otherwise valid request per
 * case.
 */
#include "service/tests/support/ServiceFixture.h"

#include "protocol/HexCodec.h"

#include <httplib.h>

#include <sys/stat.h>

#include <ctime>
#include <functional>

namespace service::testing {
namespace {

class AuthMethodsTest : public ServiceTest
{
};

TEST_F(AuthMethodsTest, UpgradeCheckTakesPlainNullAndAnswersFalseUntilSwitchedOn)
{
    // The upgrade check is posted with the literal body "null" and a newline rather than a JSON
    // object.
    const std::string path =
        "/services/ajax/?method=mobile.checkForUpgrade&version=1.0.25&vnumber=DUVAVAV_OVIRU9Z&type=full";
    Reply reply = client->post(path, "null\n");
    ASSERT_TRUE(reply.ok()) << reply.body;
    EXPECT_FALSE(reply.result()["upgradeRequired"].asBool());
    EXPECT_FALSE(reply.result().isMember("downloadUrl"));

    Json::Value upgrade(Json::objectValue);
    upgrade["required"] = true;
    upgrade["downloadUrl"] = "https://www.velmara.example/get";
    // The switch is turned off again right after the call and before any assertion, so a failing
    // check cannot leave later tests seeing an upgrade.
    client->admin("/admin/upgrade", upgrade);
    reply = client->post(path, "null\n");
    upgrade["required"] = false;
    client->admin("/admin/upgrade", upgrade);

    ASSERT_TRUE(reply.ok());
    EXPECT_TRUE(reply.result()["upgradeRequired"].asBool());
    EXPECT_EQ(reply.result()["downloadUrl"], "https://www.velmara.example/get");
}

TEST_F(AuthMethodsTest, PartnerLoginHandsOutTokenAndTheServerClockEnciphered)
{
    // Clock readings taken just before and after the call bound the server time that syncTime must
    // decode to.
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    const Reply reply = client->partnerLogin();
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));
    ASSERT_TRUE(reply.ok()) << reply.body;
    EXPECT_FALSE(reply.result()["partnerId"].asString().empty());
    EXPECT_FALSE(reply.result()["partnerAuthToken"].asString().empty());
    const std::string syncTime = reply.result()["syncTime"].asString();
    // The syncTime text must be a whole number of 16-character units before decodeSyncTime turns
    // it into seconds with the partner's clockKey.
    ASSERT_EQ(syncTime.size() % 16, 0u);
    const std::uint32_t clock = decodeSyncTime(syncTime, ServiceClient::partnerConfig().clockKey);
    EXPECT_GE(clock, before);
    EXPECT_LE(clock, after);
}

TEST_F(AuthMethodsTest, PartnerLoginOverHttpsIsVerifiedAgainstTheServiceCa)
{
    // Verification must pass both for the address and for the name, so the service's certificate
    // must cover each.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        httplib::SSLClient verified(host, service->httpsPort());
        verified.set_ca_cert_path(service->caFile().c_str());
        verified.enable_server_certificate_verification(true);
        EXPECT_TRUE(verified.Post("/services/json/?method=auth.partnerLogin", "{}", "text/plain")) << host;
    }
    httplib::SSLClient untrusting("127.0.0.1", service->httpsPort());
    // With a CA path that does not exist, verification cannot succeed, and the post must fail.
    untrusting.set_ca_cert_path("/nonexistent-ca.pem");
    untrusting.enable_server_certificate_verification(true);
    EXPECT_FALSE(untrusting.Post("/services/json/?method=auth.partnerLogin", "{}", "text/plain"));

    struct stat info
    {
    };
    ASSERT_EQ(stat(service->caFile().c_str(), &info), 0);
    // The CA file must be readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(AuthMethodsTest, PartnerLoginRefusals)
{
    const PartnerConfig partner = ServiceClient::partnerConfig();
    struct Case
    {
        const char* name;
        std::function<void(Json::Value&)> change;
        bool enciphered;
        int code;
    };
    // Each case changes one member of an otherwise valid login. A wrong user and a wrong password
    // both give ERROR_INVALID_LOGIN, while a missing or numeric version is an invalid member.
    const std::vector<Case> cases = {
        {"wrong password", [](Json::Value& r) { r["password"] = "not-the-password"; }, false,
         ERROR_INVALID_LOGIN},
        {"wrong user", [](Json::Value& r) { r["username"] = "someone"; }, false, ERROR_INVALID_LOGIN},
        {"missing version", [](Json::Value& r) { r.removeMember("version"); }, false, kCodeInvalidMember},
        {"version as a number", [](Json::Value& r) { r["version"] = 4; }, false, kCodeInvalidMember},
        {"enciphered body", [](Json::Value&) {}, true, kCodeMalformedBody},
    };
    for (const Case& test : cases) {
        Json::Value request(Json::objectValue);
        request["username"] = partner.username;
        request["password"] = partner.password;
        request["version"] = "4";
        request["deviceModel"] = "DUVAVAV_OVIRU9Z";
        test.change(request);
        // The last argument is the negation of enciphered, so only the "enciphered body" case
        // sends an enciphered body. partnerLogin refuses that as malformed.
        const Reply reply = client->call("auth.partnerLogin", request, "", "", "", true, !test.enciphered);
        EXPECT_EQ(reply.code(), test.code) << test.name << ": " << reply.body;
    }
}

TEST_F(AuthMethodsTest, DeviceIsUnknownUntilAssociatedAndThenSignsIn)
{
    const UserSession user = newUser("device");
    // The unique address in the device id keeps it from clashing with devices made by other tests.
    const std::string deviceId = "wm-" + ServiceClient::uniqueEmail("device");
    Json::Value device(Json::objectValue);
    device["deviceId"] = deviceId;
    Json::Value deviceLogin = device;
    deviceLogin["loginType"] = "deviceId";

    // Before linking, both the info lookup and a deviceId sign-in report the device as not found.
    EXPECT_EQ(client->partnerCall("device.getDeviceInfo", device).code(), ERROR_DEVICE_NOT_FOUND);
    EXPECT_EQ(client->partnerCall("auth.userLogin", deviceLogin).code(), ERROR_DEVICE_NOT_FOUND);

    ASSERT_TRUE(client->userCall(user, "user.associateDevice", device).ok());
    const Reply info = client->partnerCall("device.getDeviceInfo", device);
    ASSERT_TRUE(info.ok());
    EXPECT_TRUE(info.result()["hasLoginCredentials"].asBool());
    const Reply login = client->partnerCall("auth.userLogin", deviceLogin);
    ASSERT_TRUE(login.ok()) << login.body;
    EXPECT_EQ(login.result()["userId"], user.userId);
    // Signing in by device gives the same user but a new token.
    EXPECT_NE(login.result()["userAuthToken"], user.userAuthToken);

    // Linking again to the same account is fine; another account may not take the device.
    EXPECT_TRUE(client->userCall(user, "user.associateDevice", device).ok());
    const UserSession other = newUser("device-other");
    EXPECT_EQ(client->userCall(other, "user.associateDevice", device).code(),
              ERROR_DEVICE_ALREADY_ASSOCIATED);

    Json::Value unlink = device;
    unlink["partnerAuthToken"] = client->partnerToken();
    // A user who does not own the device cannot unlink it and is told it is not found. Once the
    // owner unlinks it, the device is unknown again, and a second unlink fails the same way.
    EXPECT_EQ(client->userCall(other, "device.disassociateDevice", unlink).code(), ERROR_DEVICE_NOT_FOUND);
    EXPECT_TRUE(client->userCall(user, "device.disassociateDevice", unlink).ok());
    EXPECT_EQ(client->partnerCall("device.getDeviceInfo", device).code(), ERROR_DEVICE_NOT_FOUND);
    EXPECT_EQ(client->userCall(user, "device.disassociateDevice", unlink).code(), ERROR_DEVICE_NOT_FOUND);
}

TEST_F(AuthMethodsTest, AccountCreationRefusesEachBadValueWithItsCode)
{
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    // The current year comes from UTC, and the age cases are built from it. Born in year - 12 is
    // refused as too young, while year - 13 is accepted.
    const int year = parts.tm_year + 1900;
    struct Case
    {
        const char* member;
        Json::Value value;
        int code; // 0: accepted
    };
    // Passwords need five characters, counted as characters and not bytes. Zip codes of four, six
    // or non-digit characters are refused, as are birth years 85 and 19850 and country CA. A
    // string given for birthYear or emailOptIn is an invalid member.
    const std::vector<Case> cases = {
        {"password", "abcd", ERROR_INVALID_PASSWORD},
        {"password", "abcde", 0},
        {"password", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         ERROR_INVALID_PASSWORD}, // four characters, eight bytes
        {"zipCode", "1234", ERROR_INVALID_ZIP_CODE},
        {"zipCode", "12a45", ERROR_INVALID_ZIP_CODE},
        {"zipCode", "123456", ERROR_INVALID_ZIP_CODE},
        {"birthYear", 85, ERROR_INVALID_BIRTH_YEAR},
        {"birthYear", 19850, ERROR_INVALID_BIRTH_YEAR},
        {"birthYear", year - 12, ERROR_USER_TOO_YOUNG},
        {"birthYear", year - 13, 0},
        {"countryCode", "CA", ERROR_INVALID_COUNTRY_CODE},
        {"birthYear", "1985", kCodeInvalidMember},
        {"emailOptIn", "yes", kCodeInvalidMember},
    };
    for (const Case& test : cases) {
        // Each case starts from a new address, so an accepted case cannot make a later one fail as
        // a taken address.
        Json::Value request = client->accountRequest(ServiceClient::uniqueEmail("create"), "secret1");
        request[test.member] = test.value;
        const Reply reply = client->partnerCall("user.createUser", request);
        if (test.code == 0)
            EXPECT_TRUE(reply.ok()) << test.member << "=" << test.value << ": " << reply.body;
        else
            EXPECT_EQ(reply.code(), test.code) << test.member << "=" << test.value;
    }
}

TEST_F(AuthMethodsTest, AccountCreationRefusesATakenAddressWhateverItsCase)
{
    const std::string email = ServiceClient::uniqueEmail("taken");
    ASSERT_TRUE(client->createUser(email));
    // The same address in upper case must still be refused as taken, so addresses are compared
    // without regard to case.
    std::string shouted = email;
    for (char& c : shouted)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(client->partnerCall("user.createUser", client->accountRequest(shouted, "secret1")).code(),
              ERROR_USERNAME_ALREADY_EXISTS);
}

TEST_F(AuthMethodsTest, SignInReturnsTheUserRecordWithBannerTemplatesOnThisService)
{
    const std::string email = ServiceClient::uniqueEmail("record");
    ASSERT_TRUE(client->createUser(email, "hunter22"));
    Json::Value request(Json::objectValue);
    request["loginType"] = "user";
    request["username"] = email;
    request["password"] = "hunter22";
    request["deviceId"] = "dev-1";
    const Reply reply = client->partnerCall("auth.userLogin", request);
    ASSERT_TRUE(reply.ok()) << reply.body;
    const Json::Value& result = reply.result();
    EXPECT_EQ(result["username"], email);
    EXPECT_TRUE(result["userId"].isString());
    EXPECT_TRUE(result["userAuthToken"].isString());
    // A new account may hold at most 100 stations and is not a web subscriber.
    EXPECT_EQ(result["maxStationsAllowed"], 100);
    EXPECT_EQ(result["isWebSubscriber"], false);
    // Both banner templates must point at this service and carry the __CACHEBUST__ marker that a
    // client replaces.
    for (const char* member : {"splashScreenAdUrl", "nowPlayingAdUrl"}) {
        const std::string url = result[member].asString();
        EXPECT_EQ(url.rfind(service->httpBase() + "/", 0), 0u) << url;
        EXPECT_NE(url.find("__CACHEBUST__"), std::string::npos) << url;
    }
}

TEST_F(AuthMethodsTest, WebSubscribersGetNoBannerTemplates)
{
    const std::string email = ServiceClient::uniqueEmail("subscriber");
    ASSERT_TRUE(client->createUser(email));
    Json::Value change(Json::objectValue);
    change["username"] = email;
    change["webSubscriber"] = true;
    // The admin call marks the account as a web subscriber. Signing in with secret1 below relies
    // on that being the password createUser sets when none is given.
    client->admin("/admin/account", change);
    Json::Value request(Json::objectValue);
    request["loginType"] = "user";
    request["username"] = email;
    request["password"] = "secret1";
    request["deviceId"] = "dev-1";
    const Reply reply = client->partnerCall("auth.userLogin", request);
    ASSERT_TRUE(reply.ok());
    EXPECT_TRUE(reply.result()["isWebSubscriber"].asBool());
    EXPECT_FALSE(reply.result().isMember("splashScreenAdUrl"));
    EXPECT_FALSE(reply.result().isMember("nowPlayingAdUrl"));
}

TEST_F(AuthMethodsTest, SignInRefusesUnknownAddressWrongPasswordAndClosedAccount)
{
    const std::string email = ServiceClient::uniqueEmail("signin");
    const auto user = client->createUser(email);
    ASSERT_TRUE(user);
    const auto loginCode = [this](const std::string& name, const std::string& password) {
        Json::Value request(Json::objectValue);
        request["loginType"] = "user";
        request["username"] = name;
        request["password"] = password;
        request["deviceId"] = "dev-1";
        return client->partnerCall("auth.userLogin", request).code();
    };
    // An unknown address and a wrong password give different codes.
    EXPECT_EQ(loginCode(ServiceClient::uniqueEmail("nobody"), "secret1"), ERROR_INVALID_USERNAME);
    EXPECT_EQ(loginCode(email, "secret2"), ERROR_INVALID_PASSWORD);

    Json::Value close(Json::objectValue);
    close["username"] = email;
    close["active"] = false;
    // Closing the account through the admin endpoint makes even the right password fail with
    // ERROR_USER_NOT_ACTIVE.
    client->admin("/admin/account", close);
    EXPECT_EQ(loginCode(email, "secret1"), ERROR_USER_NOT_ACTIVE);
    // A token handed out before the account closed no longer opens it.
    EXPECT_EQ(client->userCall(*user, "user.getStationList", Json::Value(Json::objectValue)).code(),
              ERROR_ACCOUNT_NOT_ACTIVE);
}

TEST_F(AuthMethodsTest, PasswordHelpIsMailedToKnownAddressesOnly)
{
    const std::string email = ServiceClient::uniqueEmail("forgot");
    ASSERT_TRUE(client->createUser(email));
    Json::Value request(Json::objectValue);
    request["username"] = ServiceClient::uniqueEmail("stranger");
    // An address with no account is refused. The known address must then leave a mail addressed to
    // it in the admin outbox.
    EXPECT_EQ(client->partnerCall("user.emailPassword", request).code(), ERROR_INVALID_USERNAME);
    request["username"] = email;
    ASSERT_TRUE(client->partnerCall("user.emailPassword", request).ok());
    bool mailed = false;
    for (const Json::Value& mail : client->adminGet("/admin/outbox"))
        mailed = mailed || mail["to"] == email;
    EXPECT_TRUE(mailed);
}

TEST_F(AuthMethodsTest, TokensMustMatchTheirKindAndTheQueryValues)
{
    const UserSession user = newUser("tokens");
    Json::Value request(Json::objectValue);
    request["userAuthToken"] = user.userAuthToken;
    request["syncTime"] = 0;
    struct Case
    {
        const char* name;
        std::string authToken, partnerId, userId, bodyToken;
    };
    // Each case gets one of the query token, partner id, user id or body token wrong, such as a
    // partner token used as a user token or a user id with an extra 0. Every case must give
    // ERROR_INVALID_AUTH_TOKEN.
    const std::vector<Case> cases = {
        {"partner token as user token", client->partnerToken(), client->partnerId(), user.userId,
         client->partnerToken()},
        {"query token differs", "U0000", client->partnerId(), user.userId, user.userAuthToken},
        {"no query token", "", client->partnerId(), user.userId, user.userAuthToken},
        {"wrong partner id", user.userAuthToken, "1", user.userId, user.userAuthToken},
        {"wrong user id", user.userAuthToken, client->partnerId(), user.userId + "0", user.userAuthToken},
        {"made-up token", "Udeadbeef", client->partnerId(), user.userId, "Udeadbeef"},
    };
    for (const Case& test : cases) {
        request["userAuthToken"] = test.bodyToken;
        const Reply reply =
            client->call("user.getStationList", request, test.authToken, test.partnerId, test.userId);
        EXPECT_EQ(reply.code(), ERROR_INVALID_AUTH_TOKEN) << test.name;
    }
    // With all four values consistent, the same call succeeds, so the refusals above come from the
    // mismatches alone.
    request["userAuthToken"] = user.userAuthToken;
    EXPECT_TRUE(
        client->call("user.getStationList", request, user.userAuthToken, client->partnerId(), user.userId)
            .ok());
}

} // namespace
} // namespace service::testing
