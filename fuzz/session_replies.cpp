// Every reply reader of the session. The input is a first byte that picks where in the chain of
// operations to start, then the service's replies separated by NUL bytes (which no reply body can
// hold). Each operation from there on runs in turn and is answered with the next reply, as the
// transport would hand it over; once they run out, every call fails as an unreachable service.
#include "base/Messages.h"
#include "fuzz/PartnerSettings.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "protocol/JSONRPCClient.h"
#include "session/VelmaraPhone.h"
#include "tests/support/TempFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

class ScriptedPhone : public VelmaraPhone
{
public:
    ScriptedPhone(platform::MessageQueue& queue, platform::Registry& registry, std::string_view replies)
        : VelmaraPhone(partnerSettings(), queue, registry), m_replies(replies)
    {
    }

    // The readers that need a listener get one even when the script's login reply was refused.
    void ensureUser()
    {
        std::lock_guard lock(m_csCredentials);
        if (!m_pUser) {
            auto user = std::make_shared<VelmaraUser>();
            user->userId = "42";
            user->userAuthToken = "token";
            m_pUser = std::move(user);
        }
    }

protected:
    ResultCode call(const std::string&, const Json::Value&, bool,
                    const std::function<ResultCode(const Json::Value& result)>& store) override
    {
        if (m_bExhausted)
            return VELMARA_ERROR_NETWORK;
        const std::size_t end = std::min(m_replies.find('\0'), m_replies.size());
        const std::string_view body = m_replies.substr(0, end);
        if (end == m_replies.size())
            m_bExhausted = true;
        else
            m_replies.remove_prefix(end + 1);
        Json::Value reply;
        bool refused = false;
        if (!JSONRPCClient::parseReply(body, reply, refused))
            return VELMARA_ERROR_NETWORK;
        return JSONRPCClient::readResult(reply, refused, store);
    }

private:
    std::string_view m_replies;
    bool m_bExhausted = false;
};

std::string currentStationToken(const VelmaraPhone& phone)
{
    return phone.m_pCurrentStation ? phone.m_pCurrentStation->stationToken : std::string("station");
}

// What a front end reads after the operations: touched so that a bad value is used, not just stored.
void readBack(ScriptedPhone& phone)
{
    std::size_t total = phone.m_strExplanation.size() + phone.m_strUpgradeUrl.size();
    for (int i = 0; i < phone.stationCount(); ++i)
        total += phone.stationAt(i)->stationName.size();
    for (int i = 0; i < phone.trackCount(); ++i) {
        const VelmaraTrack* track = phone.trackAt(i);
        total += track->songName.size() + track->artistName.size() + phone.chooseAudioUrl(*track).size();
    }
    total += static_cast<std::size_t>(phone.countArtists() + phone.countSongs() + phone.countExactArtists() +
                                      phone.countExactSongs());
    total += phone.firstExactArtist().size() + phone.firstExactSong().size();
    if (const auto user = phone.signedInUser())
        total += user->username.size() + user->userAuthToken.size();
    if (total == static_cast<std::size_t>(-1))
        __builtin_trap();
}

using Operation = std::function<void(ScriptedPhone&)>;

// The chain's entries from the station list on are a signed-in listener's.
constexpr std::size_t kFirstSignedInOperation = 6;

const std::vector<Operation>& operations()
{
    static const std::vector<Operation> chain = {
        [](ScriptedPhone& p) { p.checkForUpgrade(); },
        [](ScriptedPhone& p) { p.authenticateVendor(); },
        [](ScriptedPhone& p) { p.checkDevice(); },
        [](ScriptedPhone& p) { p.loginDevice(); },
        [](ScriptedPhone& p) {
            p.m_strUsername = "listener@example.com";
            p.m_strPassword = "secret";
            p.login();
        },
        [](ScriptedPhone& p) { p.createListenerAndAssociate(); },
        [](ScriptedPhone& p) {
            p.ensureUser();
            p.getStations();
            p.applyPendingResults();
            if (p.stationCount() > 0)
                p.m_pCurrentStation = p.stationAt(0);
        },
        [](ScriptedPhone& p) {
            p.getTracks(p.queueGeneration(), currentStationToken(p));
            for (int i = 0; i < p.trackCount(); ++i)
                if (p.trackAt(i)->m_bIsAd)
                    p.getAdMetadata(p.trackAt(i)->m_uSerial);
        },
        [](ScriptedPhone& p) { p.getExplanation("track", currentStationToken(p)); },
        [](ScriptedPhone& p) {
            p.m_strSearchText = "music";
            p.searchMusic();
        },
        [](ScriptedPhone& p) {
            p.createStation("", "music", false);
            p.applyPendingResults();
        },
        [](ScriptedPhone& p) { p.getExplicitFilter(); },
        [](ScriptedPhone& p) { p.getPINProtected(); },
        [](ScriptedPhone& p) { p.setExplicitFilter(); },
        [](ScriptedPhone& p) { p.emailExplicitPIN(); },
        [](ScriptedPhone& p) { p.sendFeedback(true, "track", currentStationToken(p)); },
        [](ScriptedPhone& p) { p.createBookmark("track", currentStationToken(p), true); },
    };
    return chain;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const TempFolder folder;
    // The session keeps its handset id and state in the listener's folders: here, the scratch one.
    static const bool isolated = setenv("XDG_STATE_HOME", folder.path().c_str(), 1) == 0 &&
                                 setenv("XDG_DATA_HOME", folder.path().c_str(), 1) == 0 &&
                                 setenv("XDG_CACHE_HOME", folder.path().c_str(), 1) == 0;
    if (!isolated)
        __builtin_trap();
    static platform::Registry registry(folder.file("registry"));
    platform::MessageQueue queue;
    ScriptedPhone phone(queue, registry, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    const std::vector<Operation>& chain = operations();
    for (std::size_t i = data[0] % chain.size(); i < chain.size(); ++i) {
        if (i >= kFirstSignedInOperation)
            phone.ensureUser();
        // The operations run on workers whose edge turns the cipher's misuse signal (a partner login's
        // clock value that is not whole blocks) into a network failure; nothing else may get out.
        try {
            chain[i](phone);
        } catch (int) {
        }
    }
    readBack(phone);
    return 0;
}
