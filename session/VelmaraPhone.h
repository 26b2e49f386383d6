#pragma once

#include "player/PlayerEvents.h"
#include "protocol/ResultCodes.h"
#include "session/BannerAd.h"
#include "session/OutageBackoff.h"
#include "session/VelmaraStation.h"
#include "session/VelmaraTrack.h"
#include "session/VelmaraUser.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <json/value.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Settings;
class MediaPlayer;
class SessionView;
namespace platform {
class MessageQueue;
class Registry;
} // namespace platform

// The one session of a run: credentials, the signed-in listener, the station list, the track queue
// and the working fields of every service operation. Service operations run on worker threads and
// report through completion messages on the queue.
class VelmaraPhone : public PlayerEvents
{
public:
    static constexpr int kMaxStations = 100;
    static constexpr int kVolumeStep = 15;

    VelmaraPhone(const Settings& settings, platform::MessageQueue& queue, platform::Registry& registry);
    ~VelmaraPhone() override;
    VelmaraPhone(const VelmaraPhone&) = delete;
    VelmaraPhone& operator=(const VelmaraPhone&) = delete;

    // The player may be absent (before start-up made it, or in tests); the session does not own it.
    void setPlayer(MediaPlayer* player) { m_pPlayer = player; }
    MediaPlayer* player() const { return m_pPlayer; }
    // What shows the session; may be absent.
    void setView(SessionView* view) { m_pView = view; }
    // Whether tracks behind the current one keep their album art, for a front end that shows the
    // history; one that does not lets each image go when its track ends.
    void setKeepsHistoryArt(bool keep) { m_bKeepsHistoryArt = keep; }
    // The handset screen size, which decides the album-art size.
    void setScreenSize(int width, int height)
    {
        m_iScreenWidth = width;
        m_iScreenHeight = height;
    }

    // Station list (UI thread, or inside the station methods).
    VelmaraStation* findStationByID(std::string_view stationId) const;
    bool hasStationWithID(std::string_view stationId) const;
    void addStation(std::unique_ptr<VelmaraStation> station);
    void removeStation(VelmaraStation* station);
    void clearStations();
    // Plays the station; the playlist asked for early for it (below) is taken rather than asked
    // for again, with the player's first track readied already.
    bool playStation(VelmaraStation* station);
    // The station played last, when it is still in the list.
    VelmaraStation* lastPlayedStation() const;
    void saveStation(const VelmaraStation* station);
    VelmaraStation* stationAt(int index) const { return m_aStations[static_cast<std::size_t>(index)].get(); }
    int stationCount() const { return m_iNumStations; }

    // Requests.
    std::string buildServiceUrl(const std::string& method, bool secure, const std::string& authToken,
                                const std::string& partnerId, const std::string& userId) const;
    static std::string urlEncode(std::string_view text);
    std::int32_t getSyncTime() const;

    // Hex helpers and the server-clock decoding; they touch no session field.
    static std::string convertToHex(const std::uint8_t* bytes, std::size_t count);
    static void convertFromHex(std::string_view hex, std::uint8_t* output, std::size_t capacity);
    static int hexValue(char c);
    std::uint32_t decodeSyncTime(std::string_view hex) const;

    // Volume, 0..100 in m_iVolume: every change goes through here, is applied to the player and kept
    // in the registry for the next start.
    void volumeUp();
    void volumeDown();
    void setVolume(int volume);
    bool handleVolumeKey(std::uintptr_t virtualKey, std::intptr_t keyData);

    // Track queue. Each takes the session lock itself; callers that hold it may call them too.
    static constexpr int kMaxHistoryTracks = 100;
    // Played tracks just behind the current one that keep their decoded art where the history is
    // shown: as many as the player screen shows at once. Older art is dropped (each image is up to
    // 446 KB) and fetched again when the listener browses back to it.
    static constexpr int kKeptHistoryArt = 4;
    int trackCount() const;
    VelmaraTrack* currentTrack() const;
    VelmaraTrack* trackAt(int index) const;
    int indexOfTrack(const VelmaraTrack* track) const;
    // The queued track with this serial, or null once it has left the queue.
    VelmaraTrack* findTrackBySerial(std::uint64_t serial) const;
    // Changes whenever the queue is emptied or what follows the current track is replaced; a
    // playlist fetched for an older generation is dropped.
    std::uint64_t queueGeneration() const;
    bool hasNextTrack() const;
    int tracksAfterCurrent() const;
    // A track follows the current one and the player has taken the last URL handed to it.
    bool canSkipNow() const;
    int lastPlayedTrackIndex() const;
    void clearTracks();
    void dropUpcomingTracks();
    // The handset was unlinked: play stops and whatever the old session still has on its way (a
    // playlist, a re-login) finds nothing to start again.
    void signOff();

    // Playing: the queue advance and the completions that drive it (UI thread).
    void nextTrack() override;
    void advanceOrFetch();
    void handlePlaybackError() override;
    // The track handed to the player ahead of time now plays: the queue moves on to it as at any
    // other change, without touching the player.
    void preparedTrackStarted() override;
    void markWaitingForPlayback() override;
    void markPlaybackStarted() override;
    bool removeTrack(VelmaraTrack* track);
    // The playlist completion for the fetch of that queue generation; a fetch for an older one
    // changes nothing and answers VELMARA_STALE_REPLY. Without a generation: the current one.
    ResultCode handleTracks(ResultCode code, std::uint64_t generation);
    ResultCode handleTracks(ResultCode code) { return handleTracks(code, queueGeneration()); }
    // Completions that name the track they were for by its serial; late ones change nothing.
    void handleAdMetadata(ResultCode code, std::uint64_t adSerial);
    void handleBannerAd(ResultCode code, std::uint64_t trackSerial);
    std::string chooseAudioUrl(const VelmaraTrack& track) const;
    // A skip the listener asked for: false when the six-per-hour limit (or nothing to skip to) refuses it.
    bool skip();

    // Artwork and advertising. The completions of album art and ad metadata carry the track's
    // serial as lParam; a now-playing banner's carries the serial of the track it is for.
    void startGetAlbumArt(const VelmaraTrack* track);
    void startGetAdMetadata(const VelmaraTrack* track);
    void startGetBannerAd(bool isSplash);
    void startReportImpression(const std::string& url);
    ResultCode getAlbumArt(std::uint64_t trackSerial);
    ResultCode getAdMetadata(std::uint64_t adSerial);
    // Fetches a banner document and its image; on success the banner waits in m_pBannerAd for the
    // track with that serial (0 for the splash banner).
    ResultCode getBannerAd(bool isSplash, std::uint64_t forTrackSerial = 0);
    int albumArtSize() const;

    // Each start* below runs one service operation on a worker thread of its own, which posts the
    // operation's completion message with the result code. The operations themselves run on that
    // worker; tests may call them directly.

    // Sign-in.
    void startUpgradeCheck();
    void startPartnerLogin();
    void startDeviceCheck();
    void startDeviceLogin();
    void startLogin();
    // Creates the account and, when that succeeds, links the handset on the same thread.
    void startCreateListener();
    void startAssociateDevice();
    void startDisassociateDevice();
    void startEmailPassword();
    ResultCode checkForUpgrade();
    ResultCode authenticateVendor();
    ResultCode checkDevice();
    ResultCode loginDevice();
    // What the listener typed: the workers take a copy when they start, so that the screen may
    // change or clear the fields while a request is on its way.
    struct AccountForm
    {
        std::string username;
        std::string password;
        bool emailOptIn = false;
        std::uint32_t gender = 0;
        std::uint32_t birthYear = 0;
        std::string zipCode;
    };
    AccountForm accountForm() const;
    ResultCode login() { return login(accountForm()); }
    ResultCode login(const AccountForm& form);
    ResultCode createListener(const AccountForm& form);
    ResultCode createListenerAndAssociate() { return createListenerAndAssociate(accountForm()); }
    ResultCode createListenerAndAssociate(const AccountForm& form);
    ResultCode associateDevice();
    ResultCode disassociateDevice();
    ResultCode emailPassword() { return emailPassword(m_strUsername); }
    ResultCode emailPassword(const std::string& username);

    // Stations and search.
    void startGetStations();
    void startCreateStation(const std::string& musicToken);
    // From the track's song or artist; the completion message carries the track as lParam.
    void startCreateStationFromTrack(VelmaraTrack* track, bool isArtist);
    void startRenameStation();
    void startDeleteStation(VelmaraStation* station);
    void startSearchMusic();
    ResultCode getStations();
    ResultCode createStation(const std::string& trackToken, const std::string& musicToken, bool isArtist);
    ResultCode renameStation();
    ResultCode deleteStation(const std::string& stationToken);
    ResultCode searchMusic(); // for m_strSearchText
    ResultCode searchMusic(const std::string& searchText);
    int countArtists() const;
    int countSongs() const;
    int countExactArtists() const;
    int countExactSongs() const;
    Json::Value firstExactArtist() const;
    Json::Value firstExactSong() const;
    static bool isExactMatch(const Json::Value& entry);

    // Ratings (UI thread). A rating is refused (false) when the track takes no feedback or already
    // has that rating, counting ratings still on their way. Ratings reach the service one at a time,
    // in the order given; a thumbs-down on the playing track also replaces what follows it and
    // moves on once the service has taken it.
    bool rateTrack(const VelmaraTrack* track, bool isPositive);
    bool rateCurrentTrack(bool isPositive);
    struct FeedbackReply
    {
        ResultCode code = VELMARA_SUCCESS;
        bool isPositive = false;
        std::uint64_t trackSerial = 0;
    };
    // The completion of the rating the message's lParam names: applies it to the track and sends
    // the next one waiting. Empty for a message that belongs to no rating in flight.
    std::optional<FeedbackReply> handleFeedback(ResultCode code, std::intptr_t requestId);
    int feedbackInFlight() const { return static_cast<int>(m_aFeedback.size()); }

    // Explanations and bookmarks. Track and station tokens are copied when the thread starts,
    // since the track may leave the queue and the station may change before the reply arrives.
    void startGetExplanation(const VelmaraTrack* track);
    void startCreateBookmark(const VelmaraTrack* track, bool isArtist);
    ResultCode sendFeedback(bool isPositive, const std::string& trackToken, const std::string& stationToken,
                            bool skipAfter = false);
    ResultCode getExplanation(const std::string& trackToken, const std::string& stationToken);
    ResultCode createBookmark(const std::string& trackToken, const std::string& stationToken, bool isArtist);
    static std::string explanationSentence(const std::vector<std::string>& traits);
    // Whether this is the track of the explanation asked for last; any thread.
    bool isExplanationWanted(const std::string& trackToken);
    // Whether a completion's lParam names the explanation asked for last, so that an earlier
    // request's reply, in whatever order it comes, is not shown as the answer; UI thread.
    bool isLatestExplanation(std::intptr_t requestSerial) const;
    // The lParam that the completion of the explanation asked for last carries.
    std::intptr_t latestExplanationRequest() const { return m_iExplanationSerial; }

    // The explicit-content filter and its PIN.
    void startGetExplicitFilter();
    void startGetPINProtected();
    void startSetExplicitFilter();
    void startSetExplicitPIN();
    void startEmailExplicitPIN();
    ResultCode getExplicitFilter();
    ResultCode getPINProtected();
    ResultCode setExplicitFilter();
    ResultCode setExplicitPIN();
    ResultCode emailExplicitPIN();

    // Riding out an outage while a station plays (UI thread). When the playlist cannot be fetched
    // for want of the network or the service, the session keeps the station and tries again after a
    // growing pause (RECONNECT_TIMER_ID), posting UM_RECONNECT_WAIT with the pause in seconds each
    // time; true while it does. A refusal by the service is no outage and ends as before.
    bool isReconnecting() const { return m_bReconnecting; }
    // Tries again now (Retry now, a wake from sleep, the timer); nothing when not reconnecting.
    void reconnectNow();
    // The pause was given up; the outage ends as a network failure.
    void stopReconnecting();
    // Starts the pause before the next try; false when the tries have waited long enough.
    bool waitToReconnect();

    // Starts the "VelmaraPhoneGetTracks" worker for the current station and queue generation; the
    // completion carries the generation as lParam.
    void startGetTracks();
    // The playlist request; runs on that worker. The tracks are appended only while the queue is
    // still of that generation. Without arguments: the current station and generation.
    ResultCode getTracks(std::uint64_t generation, const std::string& stationToken);
    ResultCode getTracks();
    // The playlist request alone, into tracks; any thread.
    ResultCode fetchPlaylist(const std::string& stationToken,
                             std::vector<std::unique_ptr<VelmaraTrack>>& tracks);

    // Start-up (UI thread): while the splash banner holds, the first playlist of the station played
    // last is asked for and the player readies its first track, paused, without the station
    // becoming current; playStation with that station takes both. Anything else drops them.
    void startEarlyPlaylist(const VelmaraStation* station);
    // The completion of that request (UM_EARLY_TRACKS_DONE); one for a dropped request changes nothing.
    void handleEarlyTracks(ResultCode code, std::uint64_t request);
    void dropEarlyPlaylist();
    bool hasEarlyPlaylist() const;

    // Changes to what the UI thread reads while it draws (the station list) are made there: called
    // on a worker, this keeps the change until the UI thread takes the worker's completion message
    // and calls applyPendingResults(); called on any other thread, it runs the change at once.
    void applyResult(std::function<void()> change);
    void applyPendingResults();

    // The signed-in listener as the sign-in last stored them, or null; safe on any thread.
    std::shared_ptr<const VelmaraUser> signedInUser() const;

    const Settings& settings() const { return m_settings; }
    platform::MessageQueue& messageQueue() const { return m_queue; }

    // Fields, in the order the session has always declared them.
    std::string m_strPartnerId;
    std::string m_strPartnerAuthToken;
    std::string m_strDeviceId;
    std::string m_strUsername;
    std::string m_strPassword;
    bool m_bEmailOptIn = false;
    std::uint32_t m_iGender = 0;
    std::uint32_t m_iBirthYear = 0;
    std::string m_strZipCode;
    // Credentials and the clock: written by the sign-in workers (a re-login runs while other
    // requests are in flight), read by every worker; both only under m_csCredentials.
    mutable std::mutex m_csCredentials;
    std::uint64_t m_serverTimeAtSync = 0;
    std::uint64_t m_localTimeAtSync = 0;
    bool m_bSignedOut = false;
    std::vector<std::unique_ptr<VelmaraTrack>> m_aTracks;
    int m_iCurrentTrack = -1;
    VelmaraStation* m_pCurrentStation = nullptr;
    std::array<std::unique_ptr<VelmaraStation>, kMaxStations> m_aStations;
    int m_iNumStations = 0;
    VelmaraStation* m_pLastMatchedStation = nullptr;
    Json::Value m_artistResults;
    Json::Value m_songResults;
    std::string m_strSearchText;
    std::string m_strExplanation;
    std::string m_strUpgradeUrl;
    std::string m_strSplashScreenAdUrl;
    std::string m_strNowPlayingAdUrl;
    bool m_bUpgradeRequired = false;
    bool m_bHasLoginCredentials = false;
    bool m_bPINStateKnown = false;
    bool m_bExplicitFilterEnabled = false;
    bool m_bExplicitPINProtected = false;
    std::string m_strExplicitPIN;
    std::string m_strPINRescueEmail;
    std::shared_ptr<VelmaraUser> m_pUser; // under m_csCredentials; workers read signedInUser()
    VelmaraStation* m_pStationToRename = nullptr;
    std::string m_strNewStationName;
    mutable std::recursive_mutex m_csQueue;
    int m_iVolume = 75;
    bool m_bReauthenticating = false;
    bool m_bIdlePaused = false;
    int m_iNetworkRetries = 0;
    int m_iAuthRetries = 0;
    OutageBackoff m_outage; // UI thread: the pauses while the service cannot be reached
    bool m_bWaitingForPlayback = false;
    // UI thread only: set while the refill after a thumbs-down on the playing track is on its way.
    bool m_bSkipAfterFeedback = false;
    bool m_bAdMetadataPending = false;
    std::uint64_t m_uAdMetadataSerial = 0; // the ad the pending metadata is for
    bool m_bBannerPending = false;
    std::uint64_t m_uBannerSerial = 0;     // the track the pending banner is for; written under m_csQueue
    std::unique_ptr<BannerAd> m_pBannerAd; // under m_csQueue
    // UI thread only: an advance waits for the pending banner and runs when it arrives.
    bool m_bAdvanceAwaitsBanner = false;

    // A station created while the list was full: matched, but not listed.
    std::unique_ptr<VelmaraStation> m_pUnlistedStation;

protected:
    // One JSON-RPC call: the result code of the call, or of store() when the call was accepted. The
    // fuzz target of the reply readers answers it with its own bytes.
    virtual ResultCode call(const std::string& url, const Json::Value& request, bool encrypt,
                            const std::function<ResultCode(const Json::Value& result)>& store);

private:
    struct FeedbackRequest
    {
        std::intptr_t id = 0;
        std::uint64_t trackSerial = 0;
        std::string trackToken;
        std::string stationToken;
        bool isPositive = false;
        bool skipAfter = false;
    };

    // A playlist asked for before its station plays; all of it under m_csQueue.
    struct EarlyPlaylist
    {
        std::uint64_t request = 0; // 0: none
        std::string stationToken;
        bool arrived = false;
        ResultCode code = VELMARA_SUCCESS;
        std::vector<std::unique_ptr<VelmaraTrack>> tracks;
        bool cued = false; // the player holds its first track ready
        // Set once playStation took it: the queue generation its tracks go to when they arrive.
        std::optional<std::uint64_t> adoptedGeneration;
    };

    void applyVolume();
    // Whether playStation(station) can take the early playlist: it is that station's, it has not
    // failed, and nothing plays that it would cut short.
    bool takesEarlyPlaylist(const VelmaraStation* station) const;
    // Hands the arrived early playlist to the queue it was taken for, as a fetch of its own would.
    void deliverEarlyPlaylist();
    ResultCode appendTracks(std::uint64_t generation, std::vector<std::unique_ptr<VelmaraTrack>>& tracks);
    void stopAndClosePlayer();
    // While a track plays, hands the one after it to the player so that it follows without a gap,
    // and asks for its banner; does nothing when that track is prepared already or cannot be yet.
    void prepareNextTrack();
    // The player forgets the track prepared to follow, if any.
    void dropPreparedTrack();
    // The queue's part of every track change: the old track's banner goes, the next track becomes
    // the current one, and its banner, if it has one, counts as shown. Returns the new current track.
    VelmaraTrack* moveToNextTrack();
    // Empties the queue and forgets what it waited for (an ad's metadata, a banner, a refill).
    void dropQueue();
    void sendNextFeedback();
    // Removes the track at index; the current index moves back when the track was at or before it.
    void eraseTrackAt(int index);
    // Drops the oldest played tracks beyond the history bound, with their images.
    void trimHistory();
    ResultCode storeUser(const Json::Value& result);
    Json::Value explicitRequest(const VelmaraUser& user) const;
    // The partner token: what every request between partner login and user login carries.
    Json::Value partnerRequest() const;
    // Either kind of "auth.userLogin": adds the clock, sends, and stores the user on success.
    ResultCode userLogin(Json::Value& request);
    // The user's token, the station's and the track's: what every track request carries.
    static Json::Value trackRequest(const VelmaraUser& user, const std::string& stationToken,
                                    const std::string& trackToken);
    std::string userServiceUrl(const VelmaraUser& user, const std::string& method, bool secure) const;
    std::string partnerServiceUrl(const std::string& method) const;
    void startOperation(const char* threadName, std::uint32_t completionMessage,
                        std::function<ResultCode()> operation, std::intptr_t lParam = 0);

    std::uint64_t m_uQueueGeneration = 0; // under m_csQueue
    EarlyPlaylist m_early;                // under m_csQueue
    std::uint64_t m_uEarlyRequests = 0;   // UI thread
    bool m_bStartCued = false;           // UI thread: the next track change plays what the player holds ready
    std::uint64_t m_uPreparedSerial = 0; // under m_csQueue: the track the player holds ready to follow
    std::uint64_t m_uSkipAfterSerial = 0;
    std::deque<FeedbackRequest> m_aFeedback; // UI thread only; the front one is in flight
    std::mutex m_csResults;
    std::vector<std::function<void()>> m_aPendingResults; // under m_csResults
    bool m_bReconnecting = false;                         // UI thread
    std::string m_strExplanationWanted;                   // under m_csResults
    std::intptr_t m_iExplanationSerial = 0;               // UI thread
    std::intptr_t m_iLastFeedbackId = 0;

    const Settings& m_settings;
    platform::MessageQueue& m_queue;
    platform::Registry& m_registry;
    MediaPlayer* m_pPlayer = nullptr;
    SessionView* m_pView = nullptr;
    bool m_bKeepsHistoryArt = true;
    int m_iScreenWidth = 240;
    int m_iScreenHeight = 320;
};

// The URL with its first "__CACHEBUST__" replaced by a random number.
std::string makeCacheBustedUrl(const std::string& url);
