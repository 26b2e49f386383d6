/*
 * Checks that each writing call of the service answers a refused database write with a
 * storage-failure reply, and succeeds again once writes are allowed. RefusedWrite opens a second
 * Database connection to the service's file and installs a trigger that raises ABORT only for one
 * test account. Each WriteCase supplies the trigger's condition, the call to make and, if needed,
 * a setup call made before the trigger exists. Every case gets a fresh Scene, so triggers and rows
 * of one case never touch another's account.
 */
#include "service/store/Database.h"
#include "service/tests/support/ServiceFixture.h"

#include <atomic>
#include <functional>
#include <vector>

namespace service::testing {
namespace {

// Makes the service's own database refuse some writes, as a full disk or a read-only file would: a
// trigger that raises an error, added through a second connection to the same file and dropped
// again at the end. Its condition keeps it to one test's account.
class RefusedWrite
{
public:
    RefusedWrite(const std::string& dataDir, const std::string& when)
    {
        // The shared counter gives each trigger its own name (refuse_1, refuse_2, …) across all
        // instances.
        static std::atomic<int> counter{0};
        m_name = "refuse_" + std::to_string(++counter);
        std::string error;
        m_db = Database::open(dataDir + "/velmara.db", error);
        // The when text is spliced in verbatim, so it must form a complete "BEFORE … ON table WHEN
        // …" clause. added() is false if the open failed or the trigger was rejected.
        m_bAdded = m_db && m_db->execute(("CREATE TRIGGER " + m_name + " " + when +
                                          " BEGIN SELECT RAISE(ABORT, 'no space left on the disk'); END")
                                             .c_str());
    }
    // Dropping in the destructor means a failed assertion in the middle of a case still leaves the
    // database taking writes for later cases.
    ~RefusedWrite() { drop(); }
    RefusedWrite(const RefusedWrite&) = delete;
    RefusedWrite& operator=(const RefusedWrite&) = delete;

    bool added() const { return m_bAdded; }
    // Clears the flag, so calling it twice, or the destructor after an explicit drop, does nothing
    // more.
    void drop()
    {
        if (m_bAdded)
            m_db->execute(("DROP TRIGGER " + m_name).c_str());
        m_bAdded = false;
    }

private:
    // Held for the object's lifetime because the trigger is later dropped through this same
    // connection.
    std::unique_ptr<Database> m_db;
    std::string m_name;
    bool m_bAdded = false;
};

// A fresh account with a station and a track of its playlist, and an address not yet taken.
struct Scene
{
    UserSession user;
    std::string stationToken;
    std::string trackToken;
    // An address not yet registered, used by the account-creation cases.
    std::string newEmail;
    std::string deviceId;
};

struct WriteCase
{
    const char* label;
    // The trigger's "BEFORE ... ON table WHEN ..." for this scene.
    std::function<std::string(const Scene&)> refusal;
    std::function<Reply(ServiceClient&, const Scene&)> call;
    // Run before the refusal is added.
    std::function<void(ServiceClient&, const Scene&)> prepare = nullptr;
};

Json::Value trackRequest(const Scene& scene)
{
    Json::Value request(Json::objectValue);
    request["stationToken"] = scene.stationToken;
    request["trackToken"] = scene.trackToken;
    return request;
}

// Only the unlink request carries the partner token.
Json::Value deviceRequest(ServiceClient& client, const Scene& scene, bool unlink)
{
    Json::Value request(Json::objectValue);
    request["deviceId"] = scene.deviceId;
    if (unlink)
        request["partnerAuthToken"] = client.partnerToken();
    return request;
}

std::string ofAccount(const char* timing, const char* table, const char* column, const Scene& scene)
{
    // Gives for example "BEFORE INSERT ON devices WHEN NEW.account_id = 42", with the user id
    // inserted unquoted.
    return std::string(timing) + " ON " + table + " WHEN " + column + " = " + scene.user.userId;
}

class StorageFailureTest : public ServiceTest
{
protected:
    // Each case gets a new account, a station from a search and the first track of that station's
    // playlist, plus a fresh email and device id.
    Scene makeScene()
    {
        Scene scene;
        scene.user = newUser("storage");
        scene.stationToken = stationFromSearch(*client, scene.user, "Mina Saltmarsh");
        Json::Value request(Json::objectValue);
        request["stationToken"] = scene.stationToken;
        request["deviceCode"] = "DUVAVAV_OVIRU9Z";
        // trackToken is empty when the playlist has no items, which the test asserts against
        // before using the scene.
        scene.trackToken = client->userCall(scene.user, "station.getPlaylist", request)
                               .result()["items"][0]["trackToken"]
                               .asString();
        scene.newEmail = ServiceClient::uniqueEmail("storage-new");
        scene.deviceId = "wm-" + ServiceClient::uniqueEmail("storage-device");
        return scene;
    }
};

// Every method that writes answers a write the database refused with a refusal, never with
// success; and the same call succeeds once the database takes writes again, so the refusal was the
// write's and nothing half-done stands in the way.
TEST_F(StorageFailureTest, AFailedWriteIsAnsweredWithARefusal)
{
    const std::vector<WriteCase> cases = {
        {"account creation",
         [](const Scene& s) { return "BEFORE INSERT ON accounts WHEN NEW.username = '" + s.newEmail + "'"; },
         [](ServiceClient& c, const Scene& s) {
             // The trigger matches NEW.username against newEmail, so only this one account insert
             // is refused.
             return c.partnerCall("user.createUser", c.accountRequest(s.newEmail, "secret1"));
         }},
        {"the new account's Medleycast",
         [](const Scene& s) {
             // Refuses the station insert for the new account, which comes after the account row.
             // The call must still fail, and the retry must then succeed, so no account row from
             // the failed call may remain.
             return "BEFORE INSERT ON stations WHEN NEW.account_id IN (SELECT id FROM accounts WHERE "
                    "username = '" +
                    s.newEmail + "')";
         },
         [](ServiceClient& c, const Scene& s) {
             return c.partnerCall("user.createUser", c.accountRequest(s.newEmail, "secret1"));
         }},
        {"device link",
         [](const Scene& s) { return ofAccount("BEFORE INSERT", "devices", "NEW.account_id", s); },
         [](ServiceClient& c, const Scene& s) {
             return c.userCall(s.user, "user.associateDevice", deviceRequest(c, s, false));
         }},
        {"device unlink",
         [](const Scene& s) { return ofAccount("BEFORE DELETE", "devices", "OLD.account_id", s); },
         [](ServiceClient& c, const Scene& s) {
             return c.userCall(s.user, "device.disassociateDevice", deviceRequest(c, s, true));
         },
         [](ServiceClient& c, const Scene& s) {
             // A device is linked first, so there is a row whose delete the trigger can refuse.
             ASSERT_TRUE(c.userCall(s.user, "user.associateDevice", deviceRequest(c, s, false)).ok());
         }},
        {"station creation",
         [](const Scene& s) { return ofAccount("BEFORE INSERT", "stations", "NEW.account_id", s); },
         [](ServiceClient& c, const Scene& s) {
             Json::Value request(Json::objectValue);
             request["trackToken"] = s.trackToken;
             request["musicType"] = "song";
             return c.userCall(s.user, "station.createStation", request);
         }},
        {"station rename",
         [](const Scene& s) { return ofAccount("BEFORE UPDATE", "stations", "OLD.account_id", s); },
         [](ServiceClient& c, const Scene& s) {
             Json::Value request(Json::objectValue);
             request["stationToken"] = s.stationToken;
             request["stationName"] = "Renamed";
             return c.userCall(s.user, "station.renameStation", request);
         }},
        {"station deletion",
         [](const Scene& s) { return ofAccount("BEFORE DELETE", "stations", "OLD.account_id", s); },
         [](ServiceClient& c, const Scene& s) {
             Json::Value request(Json::objectValue);
             request["stationToken"] = s.stationToken;
             return c.userCall(s.user, "station.deleteStation", request);
         }},
        {"feedback",
         [](const Scene& s) {
             // Feedback rows point at a station rather than an account, so the condition reaches
             // the account through stations.
             return "BEFORE INSERT ON feedback WHEN NEW.station IN (SELECT id FROM stations WHERE account_id "
                    "= " +
                    s.user.userId + ")";
         },
         [](ServiceClient& c, const Scene& s) {
             Json::Value request = trackRequest(s);
             request["isPositive"] = true;
             return c.userCall(s.user, "station.addFeedback", request);
         }},
        {"song bookmark",
         [](const Scene& s) { return ofAccount("BEFORE INSERT", "bookmarks", "NEW.account_id", s); },
         [](ServiceClient& c, const Scene& s) {
             return c.userCall(s.user, "bookmark.addSongBookmark", trackRequest(s));
         }},
        {"artist bookmark",
         [](const Scene& s) { return ofAccount("BEFORE INSERT", "bookmarks", "NEW.account_id", s); },
         [](ServiceClient& c, const Scene& s) {
             return c.userCall(s.user, "bookmark.addArtistBookmark", trackRequest(s));
         }},
        {"explicit filter",
         [](const Scene& s) { return ofAccount("BEFORE UPDATE", "accounts", "OLD.id", s); },
         [](ServiceClient& c, const Scene& s) {
             Json::Value request(Json::objectValue);
             request["isExplicitContentFilterEnabled"] = true;
             return c.userCall(s.user, "user.setExplicitContentFilter", request);
         }},
        {"explicit PIN", [](const Scene& s) { return ofAccount("BEFORE UPDATE", "accounts", "OLD.id", s); },
         [](ServiceClient& c, const Scene& s) {
             Json::Value request(Json::objectValue);
             request["explicitPIN"] = "2580";
             request["explicitPINRescueEmail"] = "rescue@mail.example";
             return c.userCall(s.user, "user.setExplicitPIN", request);
         }},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.label);
        const Scene scene = makeScene();
        ASSERT_FALSE(scene.trackToken.empty());
        // prepare runs before the trigger exists, so its own writes go through.
        if (c.prepare)
            c.prepare(*client, scene);
        // The trigger is added through a separate connection to the same file the running service
        // writes.
        RefusedWrite refused(service->dataDir(), c.refusal(scene));
        ASSERT_TRUE(refused.added());

        const Reply reply = c.call(*client, scene);
        EXPECT_EQ(reply.json["stat"], "fail") << reply.body;
        // The reply must name the storage failure, not just any failure.
        EXPECT_EQ(reply.code(), kCodeStorageFailed) << reply.body;

        // Once the trigger is gone the same call must succeed. That shows the first attempt left
        // nothing partly written that would block it.
        refused.drop();
        const Reply again = c.call(*client, scene);
        EXPECT_TRUE(again.ok()) << again.body;
    }
}

} // namespace
} // namespace service::testing
