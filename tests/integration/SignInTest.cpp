/*
 * Integration tests of signing in against the shared service: partner login, device check and
 * device login, login with an address, account creation, linking and unlinking the handset, and
 * password help. They also check the result code each refusal must give. The SignIn fixture wraps
 * each operation: it sets the handset fields the operation reads, starts it, and waits for its
 * completion message through run. Admin endpoints inject faults, maintenance and upgrade notices
 * and read back the requests the service received, so tests can check the exact JSON the client
 * sent. The last test instead uses a loopback HTTPS server of its own that replies with a clock
 * value the client cannot read.
 */
#include "base/Clock.h"
#include "base/Messages.h"
#include "base/TimeUtils.h"
#include "session/WorkerThread.h"
#include "tests/integration/LoopbackServer.h"
#include "tests/integration/ServiceSession.h"
#include "tests/integration/TestCertificates.h"

#include <json/reader.h>

namespace {

// Unlike the fixture's parse, text that fails to parse fails the test and is printed.
Json::Value parseText(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

class SignIn : public ServiceSession
{
protected:
    ResultCode partnerLogin()
    {
        return run([&] { m_pPhone->startPartnerLogin(); }, UM_PARTNER_LOGIN_DONE);
    }
    ResultCode deviceCheck()
    {
        return run([&] { m_pPhone->startDeviceCheck(); }, UM_DEVICE_INFO_DONE);
    }
    ResultCode deviceLogin()
    {
        return run([&] { m_pPhone->startDeviceLogin(); }, UM_DEVICE_LOGIN_DONE);
    }
    // The operation reads its credentials from the handset's fields, so they are set before it
    // starts.
    ResultCode login(const std::string& email, const std::string& password)
    {
        m_pPhone->m_strUsername = email;
        m_pPhone->m_strPassword = password;
        return run([&] { m_pPhone->startLogin(); }, UM_USER_LOGIN_DONE);
    }
    ResultCode createAccount(const std::string& email, const std::string& password, std::uint32_t birthYear,
                             const std::string& zip)
    {
        m_pPhone->m_strUsername = email;
        m_pPhone->m_strPassword = password;
        m_pPhone->m_iBirthYear = birthYear;
        m_pPhone->m_strZipCode = zip;
        return run([&] { m_pPhone->startCreateListener(); }, UM_CREATE_USER_DONE);
    }
};

TEST_F(SignIn, ALinkedHandsetSignsInByItself)
{
    signInNewAccount(uniqueEmail("linked"));
    const std::string token = m_pPhone->m_pUser->userAuthToken;

    // A fresh object with the same device id has no signed-in user, so a successful device login
    // can only come from the link the service kept.
    auto sameHandset = makePhone(m_pPhone->m_strDeviceId);
    m_pPhone = std::move(sameHandset);
    ASSERT_EQ(partnerLogin(), VELMARA_SUCCESS);
    EXPECT_FALSE(m_pPhone->m_strPartnerId.empty());
    EXPECT_EQ(deviceCheck(), VELMARA_SUCCESS);
    ASSERT_EQ(deviceLogin(), VELMARA_SUCCESS);
    ASSERT_NE(m_pPhone->m_pUser, nullptr);
    EXPECT_FALSE(m_pPhone->m_pUser->userAuthToken.empty());
    EXPECT_FALSE(m_pPhone->m_pUser->userId.empty());
}

TEST_F(SignIn, SigningInWithAnAddressThenLinkingTheHandset)
{
    ASSERT_EQ(partnerLogin(), VELMARA_SUCCESS);
    // Before linking, the service has no record of this test's device id.
    EXPECT_EQ(deviceCheck(), ERROR_DEVICE_NOT_FOUND);
    ASSERT_EQ(login(service().demoEmail(), service().demoPassword()), VELMARA_SUCCESS);
    EXPECT_EQ(m_pPhone->m_pUser->username, service().demoEmail());
    EXPECT_EQ(run([&] { m_pPhone->startAssociateDevice(); }, UM_ASSOCIATE_DEVICE_DONE), VELMARA_SUCCESS);
    EXPECT_EQ(deviceCheck(), VELMARA_SUCCESS);
    EXPECT_EQ(deviceLogin(), VELMARA_SUCCESS);
    // Signing out unlinks the handset again.
    EXPECT_EQ(run([&] { m_pPhone->startDisassociateDevice(); }, UM_DISASSOCIATE_DEVICE_DONE),
              VELMARA_SUCCESS);
    // After unlinking, the device check fails just as it did before linking.
    EXPECT_EQ(deviceCheck(), ERROR_DEVICE_NOT_FOUND);
}

TEST_F(SignIn, ANewAccountOnAHandsetLinkedElsewhereHearsOfTheLink)
{
    signInNewAccount(uniqueEmail("first"));
    // The same handset, now creating a second account: the creation succeeds, the link does not.
    m_pPhone = makePhone(m_pPhone->m_strDeviceId);
    ASSERT_EQ(partnerLogin(), VELMARA_SUCCESS);
    // The account is created but the link is refused, so the code reports the existing link while
    // m_pUser is still set.
    EXPECT_EQ(createAccount(uniqueEmail("second"), "secret-words", 1985, "10001"),
              ERROR_DEVICE_ALREADY_ASSOCIATED);
    EXPECT_NE(m_pPhone->m_pUser, nullptr);
}

TEST_F(SignIn, PasswordHelpIsSentForAKnownAddress)
{
    ASSERT_EQ(partnerLogin(), VELMARA_SUCCESS);
    m_pPhone->m_strUsername = service().demoEmail();
    EXPECT_EQ(run([&] { m_pPhone->startEmailPassword(); }, UM_EMAIL_PASSWORD_DONE), VELMARA_SUCCESS);
    bool mailed = false;
    // Any mail in the outbox addressed to the demo address counts.
    for (const Json::Value& mail : adminGet("/admin/outbox"))
        mailed = mailed || mail["to"].asString() == service().demoEmail();
    EXPECT_TRUE(mailed);
}

TEST_F(SignIn, EveryRefusalReachesTheCaller)
{
    ASSERT_EQ(partnerLogin(), VELMARA_SUCCESS);
    const std::string taken = uniqueEmail("taken");
    ASSERT_EQ(createAccount(taken, "secret-words", 1990, "94612"), VELMARA_SUCCESS);
    // The suffix gives a device id the service holds no link for, which the unlinked-handset case
    // relies on.
    m_pPhone->m_strDeviceId += "-other";

    struct Case
    {
        const char* what;
        std::function<ResultCode()> attempt;
        ResultCode expected;
    };
    // Each case breaks one field against otherwise valid values: a four-letter password, a
    // three-digit zip, 90 as a birth year, 2024 as a birth year.
    const Case cases[] = {
        {"unlinked handset", [&] { return deviceLogin(); }, ERROR_DEVICE_NOT_FOUND},
        {"unknown address", [&] { return login(uniqueEmail("nobody"), "whatever1"); },
         ERROR_INVALID_USERNAME},
        {"wrong password", [&] { return login(taken, "not-the-password"); }, ERROR_INVALID_PASSWORD},
        {"short password", [&] { return createAccount(uniqueEmail("short"), "abcd", 1990, "94612"); },
         ERROR_INVALID_PASSWORD},
        {"address taken", [&] { return createAccount(taken, "secret-words", 1990, "94612"); },
         ERROR_USERNAME_ALREADY_EXISTS},
        {"zip code", [&] { return createAccount(uniqueEmail("zip"), "secret-words", 1990, "946"); },
         ERROR_INVALID_ZIP_CODE},
        {"birth year", [&] { return createAccount(uniqueEmail("year"), "secret-words", 90, "94612"); },
         ERROR_INVALID_BIRTH_YEAR},
        {"too young", [&] { return createAccount(uniqueEmail("young"), "secret-words", 2024, "94612"); },
         ERROR_USER_TOO_YOUNG},
    };
    // Cases run in order on the same handset; the case name is printed with any mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(c.attempt(), c.expected) << c.what;

    // The service only serves one country, and the client always says which; a refusal for it
    // still has to come through.
    Json::Value fault;
    // The fault makes the service refuse user.createUser with this code, which the client must
    // pass on unchanged.
    fault["method"] = "user.createUser";
    fault["code"] = ERROR_INVALID_COUNTRY_CODE;
    adminPost("/admin/fault", fault);
    EXPECT_EQ(createAccount(uniqueEmail("abroad"), "secret-words", 1990, "94612"),
              ERROR_INVALID_COUNTRY_CODE);

    Json::Value maintenance;
    // Maintenance stays on until the next test's SetUp turns it off.
    maintenance["on"] = true;
    adminPost("/admin/maintenance", maintenance);
    EXPECT_EQ(login(taken, "secret-words"), ERROR_MAINTENANCE_MODE);
    EXPECT_EQ(partnerLogin(), ERROR_MAINTENANCE_MODE);
}

TEST_F(SignIn, WrongPartnerCredentialsAreRefused)
{
    m_settings.partnerPassword = "not-the-partner-password";
    EXPECT_EQ(partnerLogin(), ERROR_INVALID_LOGIN);
    EXPECT_TRUE(m_pPhone->m_strPartnerAuthToken.empty());
}

TEST_F(SignIn, RequestsCarryTheMembersInKeyOrderWithTheirTypes)
{
    // Clears the request log so the counts below see only this test's requests.
    resetRequests();
    EXPECT_EQ(run([&] { m_pPhone->startUpgradeCheck(); }, UM_UPGRADE_CHECK_DONE), VELMARA_SUCCESS);
    EXPECT_FALSE(m_pPhone->m_bUpgradeRequired);
    // A request with no parameters is recorded as JSON null followed by a newline.
    EXPECT_EQ(requestsFor("mobile.checkForUpgrade"), std::vector<std::string>{"null\n"});

    ASSERT_EQ(partnerLogin(), VELMARA_SUCCESS);
    const auto partner = requestsFor("auth.partnerLogin");
    ASSERT_EQ(partner.size(), 1u);
    // The service shows the password as stars; that it was the right one, the accepted login shows.
    EXPECT_EQ(partner[0], "{\"deviceModel\":\"DUVAVAV_OVIRU9Z\",\"password\":\"***\",\"username\":\"winmo\","
                          "\"version\":\"4\"}\n");

    // The clock the service gave at partner login moves on with ours.
    platform::clock::setFixedTime(localFileTime());
    // With the clock fixed, this anchors local time at now, so the expectations below read
    // getSyncTime here as syncedAt, and after the one-hour advance as syncedAt + 3600.
    m_pPhone->m_localTimeAtSync = localSeconds();
    const std::uint32_t syncedAt = static_cast<std::uint32_t>(m_pPhone->getSyncTime());
    m_pPhone->m_iGender = 1;
    m_pPhone->m_bEmailOptIn = true;
    const std::string email = uniqueEmail("members");
    // The result is not checked; only the request the service received matters here.
    createAccount(email, "secret-words", 1979, "94612");
    // One hour, expressed in file-time units.
    platform::clock::advance(3600 * kFileTimeUnitsPerSecond);
    m_pPhone->m_iGender = 0;
    m_pPhone->m_bEmailOptIn = false;
    createAccount(uniqueEmail("members"), "secret-words", 1979, "94612");
    // The system clock is restored before any assertion below can end the test.
    platform::clock::useSystemTime();

    const auto created = requestsFor("user.createUser");
    ASSERT_EQ(created.size(), 2u);
    const Json::Value first = parseText(created[0]);
    const Json::Value second = parseText(created[1]);
    // The exact set of members a createUser request must carry.
    EXPECT_EQ(first.getMemberNames(),
              (std::vector<std::string>{"accountType", "birthYear", "countryCode", "emailOptIn", "gender",
                                        "partnerAuthToken", "password", "registeredType", "syncTime",
                                        "username", "zipCode"}));
    // m_iGender 1 must be sent as female and 0 as male.
    EXPECT_EQ(first["gender"], "female");
    EXPECT_EQ(second["gender"], "male");
    EXPECT_TRUE(first["emailOptIn"].isBool() && first["emailOptIn"].asBool());
    EXPECT_TRUE(second["emailOptIn"].isBool() && !second["emailOptIn"].asBool());
    EXPECT_TRUE(first["birthYear"].isInt());
    EXPECT_EQ(first["countryCode"], "US");
    // syncTime must arrive as a JSON integer, not as a string.
    ASSERT_TRUE(first["syncTime"].isInt());
    EXPECT_EQ(static_cast<std::uint32_t>(first["syncTime"].asInt()), syncedAt);
    EXPECT_EQ(static_cast<std::uint32_t>(second["syncTime"].asInt()), syncedAt + 3600);
    // Compact form: no spaces between members.
    EXPECT_EQ(created[0].find(": "), std::string::npos);
    // Each recorded text ends in a newline, as the null case above did.
    EXPECT_EQ(created[0].back(), '\n');
}

TEST_F(SignIn, ARequiredUpgradeIsReported)
{
    Json::Value upgrade;
    upgrade["required"] = true;
    upgrade["downloadUrl"] = "https://www.velmara.example/download";
    adminPost("/admin/upgrade", upgrade);
    EXPECT_EQ(run([&] { m_pPhone->startUpgradeCheck(); }, UM_UPGRADE_CHECK_DONE), VELMARA_SUCCESS);
    // The notice is withdrawn before checking, so later tests on the shared service are not told
    // to upgrade; the handset has already stored the reply.
    upgrade["required"] = false;
    adminPost("/admin/upgrade", upgrade);
    EXPECT_TRUE(m_pPhone->m_bUpgradeRequired);
    EXPECT_EQ(m_pPhone->m_strUpgradeUrl, "https://www.velmara.example/download");
}

TEST_F(SignIn, AReplyThatIsNotJsonIsANetworkFailure)
{
    Json::Value fault;
    fault["method"] = "auth.partnerLogin";
    // Partner login is answered with a body that is not JSON.
    fault["reply"] = "malformed";
    adminPost("/admin/fault", fault);
    EXPECT_EQ(partnerLogin(), VELMARA_ERROR_NETWORK);
    // A failed partner login leaves no partner token behind.
    EXPECT_TRUE(m_pPhone->m_strPartnerAuthToken.empty());
}

// A service whose clock value cannot be deciphered: the partner login must still report back.
TEST(PartnerLoginClock, AnUndecipherableClockStillPostsTheCompletion)
{
    // A CA and server certificate of the test's own, so the client can verify this loopback server
    // through settings.caFile.
    TestCertificates certificates;
    const auto issued = certificates.issueServer("server");
    LoopbackServer server(issued.certFile, issued.keyFile);
    // Every request to the JSON endpoint gets the same reply: an ok partner login whose syncTime
    // is a string of letters.
    server.server().Post("/services/json/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(
            R"({"stat":"ok","result":{"partnerId":"7","partnerAuthToken":"p","syncTime":"abcd"}})",
            "application/json");
    });
    server.start();

    TempFolder folder;
    Settings settings = Settings::load({});
    settings.host = "127.0.0.1";
    settings.httpsPort = server.port();
    settings.caFile = certificates.caFile();
    platform::MessageQueue queue;
    platform::Registry registry(folder.file("registry"));
    VelmaraPhone phone(settings, queue, registry);
    phone.startPartnerLogin();
    platform::Message message;
    // A plain queue without the fixture; the first message must arrive within 30 seconds.
    ASSERT_TRUE(queue.get(message, std::chrono::seconds(30)));
    // Worker threads are drained before the handset, queue and registry go out of scope.
    ASSERT_TRUE(waitForWorkerThreads(std::chrono::seconds(10)));
    EXPECT_EQ(message.message, UM_PARTNER_LOGIN_DONE);
    EXPECT_EQ(static_cast<ResultCode>(message.wParam), VELMARA_ERROR_NETWORK);
    EXPECT_TRUE(phone.m_strPartnerAuthToken.empty());
}

} // namespace
