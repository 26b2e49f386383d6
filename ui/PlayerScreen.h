#pragma once

#include "protocol/ResultCodes.h"
#include "ui/PlayerLayout.h"
#include "ui/PopupMenu.h"
#include "ui/Screen.h"

#include <cstdint>
#include <string>

class WMPPlayer;

// The now-playing screen: the station name, the last tracks as a row of slides with the selected
// one lit, the playing track's banner and progress, and the navigation pad. The listener rates,
// skips, pauses, browses the history and opens a menu of track and application actions; each
// action that needs the service shows a busy state until its completion arrives.
class PlayerScreen : public Screen
{
public:
    enum State : int
    {
        STATE_NONE = -1,
        STATE_WAITING = 0,
        STATE_PLAYING = 1,
        STATE_MENU = 2,
        STATE_BOOKMARKING = 3,
        STATE_BOOKMARKED = 4,
        STATE_BOOKMARK_FAILED = 5,
        STATE_EXPLAINING = 6,
        STATE_EXPLAINED = 7,
        STATE_CREATING_STATION = 8,
        STATE_CREATE_FAILED = 9,
        STATE_STATION_LIMIT = 10,
        STATE_SKIP_LIMIT = 11,
        STATE_STATION_EXISTS = 14,
        STATE_NETWORK_FAILURE = 15,
        STATE_CONFIRM_EXIT = 16,
        STATE_CREATE_MAINTENANCE = 17,
        STATE_BOOKMARK_MAINTENANCE = 18,
        STATE_RATING_MAINTENANCE = 19,
        STATE_ERROR = 20,
        // The service cannot be reached; the session tries again after a pause (Retry now, Exit).
        STATE_RECONNECTING = 21,
    };

    enum Command : int
    {
        CMD_BOOKMARK_ARTIST = 0,
        CMD_BOOKMARK_SONG = 1,
        CMD_STATION_FROM_ARTIST = 2,
        CMD_STATION_FROM_SONG = 3,
        CMD_EXPLAIN = 4,
        CMD_ABOUT = 5,
        CMD_EXIT = 7,
    };

    // The progress strip's timer; it runs while the screen is current.
    static constexpr std::uintptr_t kProgressTimer = 300;
    static constexpr int kProgressPeriodMs = 1000;
    static constexpr int kProgressPartialSlot = 1;
    static constexpr int kMenuWidthLarge = 380;
    static constexpr int kMenuWidthSmall = 230;
    // The song's lines, on small and on large screens.
    static constexpr platform::Font kPlayerFont{12, false};
    static constexpr platform::Font kLargePlayerFont{20, false};

    explicit PlayerScreen(Shell& shell);

    bool handleKey(std::uintptr_t key) override;
    bool handleTap(std::uintptr_t wParam, std::intptr_t lParam) override;
    std::intptr_t handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void paint(const platform::Rect& rect) override;
    void activate() override;
    void deactivate() override;

    // How a state is drawn: the slides dimmed under the busy box, the slides playing, the slides
    // dimmed under the menu, or a message page.
    enum class Look
    {
        None,
        Busy,
        Playing,
        Menu,
        Message,
    };
    static Look lookOf(int state);

    void setState(int state);
    // A skip of the playing track within the six-per-hour limit. Refused: quiet only returns to
    // playing, otherwise the limit's message shows.
    bool tryToSkip(bool quiet);
    void handleError(ResultCode code);
    // Repeats what m_iRetry names.
    void retry();
    // Whether a track is there to go back to.
    bool hasCurrentTrack() const;
    void updateNavPad();

    // What the session tells the screen, whether or not it is current.
    void playbackStarted();
    void playbackBufferingStarted();
    // A track left the queue; the selection moves back to lastIndex at most.
    void queueShrunk(int lastIndex);
    // The oldest count tracks left the history.
    void historyTrimmed(int count);

    int state() const { return m_state; }
    int selectedTrack() const { return m_iSelectedTrack; }
    int lastSlide() const { return m_iLastSlide; }
    int errorCode() const { return m_iErrorCode; }
    const PopupMenu& menu() const { return m_menu; }
    // The layout of the client area as it is now.
    PlayerLayout layout();
    // Where the progress strip was last drawn; empty when it was not.
    const platform::Rect& progressRect() const { return m_progressRect; }
    const platform::Font& playerFont() const { return m_playerFont; }

private:
    void handlePlayingKey(std::uintptr_t key);
    void browseLeft();
    void browseRight();
    void rateSelected(bool positive);
    void togglePause();
    void closeBanner();
    void openBanner();
    void runCommand(int command);
    void startTrackRequest(int busyState, int command);
    void buildMenu();
    void setPlayingSoftKeys();
    void onProgressTick();
    void handleCompletion(std::uint32_t message, ResultCode code, std::intptr_t lParam);

    void drawPlaying(const PlayerLayout& layout);
    void drawSlide(const PlayerLayout& layout, int slot, int index);
    // Asks again for the art of shown history tracks that the session let go of.
    void fetchShownArt();
    // Where the playing track's banner and its caption strip go; both empty without a banner.
    struct BannerPlaces
    {
        platform::Rect image;
        platform::Rect caption;
    };
    BannerPlaces bannerPlaces(const platform::Rect& client, const platform::Image* image);
    void drawBanner(const platform::Rect& client);
    void drawProgress(const PlayerLayout& layout);
    void drawMenu(const platform::Rect& client);
    void dimAll(const platform::Rect& client);
    void drawErrorLine(const platform::Rect& client);
    // The strip of the selected slide when it is the playing track, else an empty rectangle: under
    // the slide, or above it where the banner or the navigation pad would cover it.
    platform::Rect progressStripOf(const PlayerLayout& layout);

    WMPPlayer* player() const;

    int m_state = STATE_NONE;
    int m_iSelectedTrack = 0;
    int m_iLastSlide = 0;
    int m_iErrorCode = 0;
    // What Retry repeats on the failure pages: a menu command, kRetryTracks, or -1 for nothing.
    static constexpr int kRetryTracks = 1000;
    int m_iRetry = -1;
    PopupMenu m_menu;
    platform::Font m_playerFont;
    platform::Rect m_progressRect{};
    // Requests of each kind this screen started and still waits for. A reply for one it gave up is
    // dropped, and when the listener asked again before the first reply came, only the last reply
    // counts, so that an earlier one is not taken for the request the screen now waits for.
    int m_iBookmarkRequests = 0;
    int m_iExplanationRequests = 0;
    int m_iStationRequests = 0;
    static bool isLastReply(int& outstanding);
};
