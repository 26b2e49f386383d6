#include "ui/PlayerScreen.h"
#include "base/Clock.h"
#include "base/Idle.h"
#include "base/KeyCodes.h"
#include "base/MessageTable.h"
#include "base/Messages.h"
#include "base/TimeUtils.h"
#include "player/WMPPlayer.h"
#include "session/VelmaraPhone.h"
#include "session/WorkerThread.h"
#include "tests/support/HeadlessClient.h"
#include "tests/support/RecordingPlayer.h"
#include "tests/support/SilentWav.h"
#include "ui/HelpScreen.h"
#include "ui/ImageIds.h"
#include "ui/ImageStore.h"
#include "ui/NavPad.h"
#include "ui/ProgressStrip.h"
#include "ui/SoftKeyBar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

constexpr std::uint32_t kBlue = 0x336699;
constexpr std::uint32_t kCard = 0xCCCCCC;
constexpr std::uint32_t kRed = 0xFF0000;

std::uint32_t packed(const std::uint8_t* rgba)
{
    return (std::uint32_t{rgba[0]} << 16) | (std::uint32_t{rgba[1]} << 8) | rgba[2];
}

int red(std::uint32_t pixel)
{
    return static_cast<int>(pixel >> 16);
}

int green(std::uint32_t pixel)
{
    return static_cast<int>((pixel >> 8) & 0xFF);
}

// The real player screen in the window client over a headless window, on a session whose queue
// and station the test fills in itself.
class PlayerScreenTest : public ::testing::Test
{
protected:
    void SetUp() override { open(480, 640); }
    void TearDown() override
    {
        m_pClient.reset();
        waitForWorkerThreads(std::chrono::seconds(10));
        platform::clock::useSystemTime();
    }

    void open(int width, int height, const std::string& sink = "fakesink",
              std::vector<int> realScreens = {SCREEN_PLAYER})
    {
        m_pClient.reset();
        waitForWorkerThreads(std::chrono::seconds(10));
        // What the last client's workers posted is not for this one.
        for (platform::Message stale; m_queue.peek(stale);) {
        }
        m_settings = HeadlessClient::settingsFor(m_folder, width, height);
        m_settings.audioSink = sink;
        m_pClient = std::make_unique<HeadlessClient>(m_settings, m_queue, std::move(realScreens));
        ASSERT_TRUE(m_pClient->initInstance());
        recordInteraction();
        auto station = std::make_unique<VelmaraStation>("s1", "Night Owls Radio", "station-token", true, true,
                                                        true, false, false);
        phone().addStation(std::move(station));
        phone().m_pCurrentStation = phone().stationAt(0);
    }

    VelmaraPhone& phone() { return m_pClient->phone(); }
    PlayerScreen& screen() { return *dynamic_cast<PlayerScreen*>(m_pClient->screenAt(SCREEN_PLAYER)); }
    platform::Canvas& canvas() { return m_pClient->canvas(); }

    VelmaraTrack& addTrack(const std::string& title, bool allowFeedback = true, int rating = 0,
                           bool isAd = false)
    {
        std::lock_guard lock(phone().m_csQueue);
        const std::string n = std::to_string(phone().m_aTracks.size());
        auto track = std::make_unique<VelmaraTrack>("track-" + n, title, "Artist " + n,
                                                    "http://127.0.0.1:9/hq" + n, "http://127.0.0.1:9/lq" + n,
                                                    "", "Album " + n, "", "", "", allowFeedback, rating);
        track->m_bPlayed = true;
        track->m_bIsAd = isAd;
        // No banner is fetched before these tracks: the advance goes on at once.
        track->m_bBannerDone = true;
        track->m_iIndex = static_cast<int>(phone().m_aTracks.size());
        phone().m_aTracks.push_back(std::move(track));
        return *phone().m_aTracks.back();
    }

    // Tracks 0 .. count-1 played, the last of them playing, and the screen shown playing it.
    void showPlaying(int count)
    {
        for (int i = 0; i < count; ++i)
            addTrack("Song " + std::to_string(i));
        phone().m_iCurrentTrack = count - 1;
        m_pClient->switchScreen(SCREEN_PLAYER);
        screen().setState(PlayerScreen::STATE_PLAYING);
        drain();
    }

    // Runs what is queued now through the client, as its loop does.
    void drain()
    {
        platform::Message message;
        while (m_queue.peek(message)) {
            if (message.message != WM_QUIT)
                m_pClient->dispatch(message);
        }
    }

    // Runs the loop until the condition holds; false when it did not within the patience.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::seconds patience = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            platform::Message message;
            if (m_queue.get(message, std::chrono::milliseconds(50)) && message.message != WM_QUIT)
                m_pClient->dispatch(message);
        }
        return true;
    }

    void key(std::uintptr_t code)
    {
        m_pClient->dispatch({WM_KEYUP, code, 0});
        drain();
    }

    void post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam = 0)
    {
        m_pClient->dispatch({message, wParam, lParam});
        drain();
    }

    // A digit in the open menu, up to and including the command it posts.
    void choose(std::uintptr_t digit)
    {
        m_pClient->dispatch({WM_KEYUP, digit, 0});
        platform::Message message;
        while (m_queue.peek(message)) {
            m_pClient->dispatch(message);
            if (message.message == UM_WIDGET_COMMAND)
                return;
        }
        ADD_FAILURE() << "the menu posted no command";
    }

    void repaint()
    {
        m_pClient->invalidate();
        drain();
    }

    std::unique_ptr<platform::Image> solidImage(int width, int height, platform::Color color)
    {
        platform::Canvas art(width, height);
        art.fillRect({0, 0, width, height}, color);
        const std::string path = m_folder.file("solid.png");
        art.writePng(path);
        return platform::Image::decode(TempFolder::read(path));
    }

    std::uint32_t at(const platform::Rect& rect, int dx, int dy)
    {
        return canvas().pixel(rect.left + dx, rect.top + dy);
    }

    // Some pixel of the rectangle is light: text drawn in white, smoothed at the edges.
    bool anyLightPixel(const platform::Rect& rect)
    {
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                if (const std::uint32_t p = canvas().pixel(x, y);
                    red(p) > 0xB0 && green(p) > 0xB0 && (p & 0xFF) > 0xB0)
                    return true;
        return false;
    }

    bool anyPixel(const platform::Rect& rect, std::uint32_t color)
    {
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x)
                if (canvas().pixel(x, y) == color)
                    return true;
        return false;
    }

    TempFolder m_folder;
    Settings m_settings;
    platform::MessageQueue m_queue;
    std::unique_ptr<HeadlessClient> m_pClient;
    RecordingPlayer m_recording;
};

TEST_F(PlayerScreenTest, SlidesFillTheSlotsFromTheRightWithTheirBoxesWhereTheLayoutPutsThem)
{
    struct Case
    {
        int width, height;
        int frameWidth, frameHeight;
        platform::Rect artOffset; // from the frame's top left
        int titleLines;
    };
    const Case cases[] = {
        {480, 640, 230, 324, {19, 104, 186, 271}, 2},
        {640, 480, 230, 324, {19, 104, 186, 271}, 2},
        {240, 320, 115, 162, {11, 58, 104, 151}, 1},
        {320, 240, 115, 162, {11, 58, 104, 151}, 1},
    };
    for (const Case& c : cases) {
        open(c.width, c.height);
        m_pClient->switchScreen(SCREEN_PLAYER);
        const PlayerLayout places = screen().layout();
        const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height);
        const int line = screen().playerFont().cellHeight;
        EXPECT_EQ(line, c.width > 320 && c.height > 320 ? 20 : 12) << label;
        EXPECT_EQ(places.slot(0).right, c.width - 5) << label;
        for (int i = 0; i < PlayerLayout::kSlotCount; ++i) {
            const PlayerLayout::Slide slide = places.slide(i);
            EXPECT_EQ(slide.frame.width(), c.frameWidth) << label;
            EXPECT_EQ(slide.frame.height(), c.frameHeight) << label;
            if (i > 0) {
                EXPECT_EQ(places.slot(i).right, places.slot(i - 1).left - 5) << label;
            }
            const platform::Rect art{slide.art.left - slide.frame.left, slide.art.top - slide.frame.top,
                                     slide.art.right - slide.frame.left, slide.art.bottom - slide.frame.top};
            EXPECT_EQ(art, c.artOffset) << label;
            EXPECT_EQ(slide.title.height(), c.titleLines * line) << label;
            EXPECT_EQ(slide.by.top, slide.title.bottom) << label;
            EXPECT_EQ(slide.on.top, slide.by.bottom) << label;
            // The icon's top right corner is the text column's.
            EXPECT_EQ(slide.icon.right, slide.title.right) << label;
            EXPECT_EQ(slide.icon.top, slide.title.top) << label;
            // The strip lies under the card, inside the slot, above the soft-key bar.
            EXPECT_GT(slide.progress.top, slide.frame.bottom) << label;
            EXPECT_LE(slide.progress.bottom, c.height - SoftKeyBar::kHeight) << label;
        }
    }
}

TEST_F(PlayerScreenTest, TheSelectedSlideIsLitTheOthersDimmedWithTheirCornersKept)
{
    VelmaraTrack& older = addTrack("Older");
    older.m_pAlbumArt = solidImage(167, 167, {255, 0, 0});
    VelmaraTrack& playing = addTrack("Playing", true, 1);
    phone().m_iCurrentTrack = 1;
    m_pClient->switchScreen(SCREEN_PLAYER);
    screen().setState(PlayerScreen::STATE_PLAYING);
    repaint();
    ASSERT_EQ(screen().selectedTrack(), 1);
    const PlayerLayout places = screen().layout();
    const PlayerLayout::Slide lit = places.slide(0);
    const PlayerLayout::Slide dimmed = places.slide(1);

    // The card's own grey on the lit slide, darker on the other; both keep the blue corner.
    EXPECT_EQ(at(lit.frame, 3, lit.frame.height() / 2), kCard);
    const std::uint32_t dark = at(dimmed.frame, 3, dimmed.frame.height() / 2);
    EXPECT_NEAR(red(dark), (204 + 51) / 2, 3);
    EXPECT_EQ(at(lit.frame, 0, 0), kBlue);
    EXPECT_EQ(at(dimmed.frame, 0, 0), kBlue);

    // Art fills its box (dimmed red on the older slide); without art the placeholder shows.
    const std::uint32_t art = at(dimmed.art, dimmed.art.width() / 2, dimmed.art.height() / 2);
    EXPECT_NEAR(red(art), (255 + 51) / 2, 3);
    EXPECT_LT(green(art), 60);
    const platform::Image* placeholder = m_pClient->images().get(IMG_ART_PLACEHOLDER, true);
    ASSERT_NE(placeholder, nullptr);
    ASSERT_EQ(placeholder->width(), lit.art.width());
    for (int y = 0; y < placeholder->height(); y += 7) {
        for (int x = 0; x < placeholder->width(); x += 7) {
            const std::uint8_t* p = placeholder->pixels() + y * placeholder->stride() + x * 4;
            ASSERT_EQ(at(lit.art, x, y), packed(p)) << x << "," << y;
        }
    }

    // The rating icon sits at the top right of the text column, its key colour left out.
    const platform::Image* thumb = m_pClient->images().get(IMG_THUMB_UP);
    ASSERT_NE(thumb, nullptr);
    int checked = 0;
    for (int y = 0; y < thumb->height(); ++y) {
        for (int x = 0; x < thumb->width(); ++x) {
            const std::uint8_t* p = thumb->pixels() + y * thumb->stride() + x * 4;
            if (packed(p) == 0xFF00F0 || p[3] == 0)
                continue;
            ASSERT_EQ(at(lit.icon, x, y), packed(p)) << x << "," << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
    EXPECT_EQ(at(dimmed.icon, 2, 2), dark) << "an unrated track has no icon";

    // The title runs in black in its band, and stops before the icon.
    EXPECT_TRUE(anyPixel(lit.title, 0x000000));
    const platform::Rect besideIcon{lit.icon.left - 1, lit.title.top, lit.icon.left, lit.title.bottom};
    EXPECT_FALSE(anyPixel(besideIcon, 0x000000));
    (void)playing;
}

TEST_F(PlayerScreenTest, BrowsingMovesTheSelectionAndScrollsTheSlidesAlong)
{
    showPlaying(6);
    using Step = std::tuple<std::uintptr_t, int, int>; // key, then selected and last slide
    const Step steps[] = {
        {VK_LEFT, 4, 5},  {VK_LEFT, 3, 4},  {VK_LEFT, 2, 3},  {VK_LEFT, 1, 2},  {VK_LEFT, 0, 1},
        {VK_LEFT, 0, 1},  {VK_RIGHT, 1, 2}, {VK_RIGHT, 2, 3}, {VK_RIGHT, 3, 4}, {VK_RIGHT, 4, 5},
        {VK_RIGHT, 5, 5}, {VK_LEFT, 4, 5},  {VK_RIGHT, 5, 5},
    };
    int n = 0;
    for (const auto& [code, selected, last] : steps) {
        key(code);
        EXPECT_EQ(screen().selectedTrack(), selected) << "step " << n;
        EXPECT_EQ(screen().lastSlide(), last) << "step " << n;
        ++n;
    }
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);
}

TEST_F(PlayerScreenTest, TheNavPadFollowsTheSelection)
{
    showPlaying(1);
    VelmaraTrack& ad = addTrack("An advert", false, 0, true);
    (void)ad;
    repaint();
    // With one track the left zone is blank: a tap there is inside the pad but on no zone.
    const platform::Rect client = m_pClient->clientRect();
    NavPad& pad = m_pClient->navPad();
    const int padLeft = client.width() / 2 - pad.width(true) / 2;
    const int padTop = client.bottom - pad.height(true);
    EXPECT_EQ(pad.hitTest(padLeft + 10, padTop + 42), NavPad::ZONE_NONE);
    key(VK_LEFT);
    EXPECT_EQ(screen().selectedTrack(), 0);

    // A playing audio ad cannot be skipped: right changes nothing.
    phone().m_iCurrentTrack = 1;
    screen().playbackStarted();
    ASSERT_EQ(screen().selectedTrack(), 1);
    phone().setPlayer(&m_recording);
    key(VK_RIGHT);
    EXPECT_EQ(phone().m_iCurrentTrack, 1);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);
    EXPECT_TRUE(m_recording.calls().empty());
    // Its menu greys the track's items out but keeps them, so that every digit keeps its item: "2"
    // (a bookmark) does nothing rather than exit, and the highlight rests on About.
    key(VK_DOWN);
    EXPECT_EQ(screen().menu().itemCount(), 8);
    EXPECT_EQ(screen().menu().highlighted(), 6);
    key('2');
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_MENU);
    EXPECT_TRUE(m_pClient->running());
}

TEST_F(PlayerScreenTest, ThumbsFollowTheFeedbackRulesAndTheSession)
{
    struct Case
    {
        const char* what;
        bool allowFeedback;
        int rating;
        std::uintptr_t key;
        int sent; // ratings on their way afterwards
    };
    const Case cases[] = {
        {"up on an unrated track", true, 0, VK_F2, 1},
        {"down on an unrated track", true, 0, VK_F1, 1},
        {"up on a track rated up", true, 1, VK_F2, 0},
        {"down on a track rated up", true, 1, VK_F1, 1},
        {"down on a track rated down", true, -1, VK_F1, 0},
        {"up on a track rated down", true, -1, VK_F2, 1},
        {"up on a track that takes no feedback", false, 0, VK_F2, 0},
        {"down on a track that takes no feedback", false, 0, VK_F1, 0},
    };
    for (const Case& c : cases) {
        open(480, 640);
        addTrack("Rated", c.allowFeedback, c.rating);
        phone().m_iCurrentTrack = 0;
        m_pClient->switchScreen(SCREEN_PLAYER);
        screen().setState(PlayerScreen::STATE_PLAYING);
        repaint();
        const int expectedKey = c.allowFeedback ? IMG_KEY_THUMB_DOWN : IMG_NONE;
        EXPECT_EQ(m_pClient->softKeys().leftImage(), expectedKey) << c.what;
        EXPECT_EQ(m_pClient->softKeys().rightImage(), c.allowFeedback ? IMG_KEY_THUMB_UP : IMG_NONE)
            << c.what;
        // Keys only: the rating's completion stays on the queue.
        m_pClient->dispatch({WM_KEYUP, c.key, 0});
        EXPECT_EQ(phone().feedbackInFlight(), c.sent) << c.what;
        // A second press while the first is on its way sends nothing more.
        m_pClient->dispatch({WM_KEYUP, c.key, 0});
        EXPECT_EQ(phone().feedbackInFlight(), c.sent) << c.what;
    }
}

TEST_F(PlayerScreenTest, ARatingsReplyShowsTheIconOrTheRefusal)
{
    showPlaying(2);
    key(VK_LEFT);
    // The reply to the rating, as the service would give it: the worker's own reply with its code
    // replaced (nobody is signed in here, so the worker fails before it sends anything).
    const auto rateAndAnswer = [&](std::uintptr_t thumb, ResultCode code) {
        m_pClient->dispatch({WM_KEYUP, thumb, 0});
        ASSERT_EQ(phone().feedbackInFlight(), 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        platform::Message reply;
        while (!(m_queue.get(reply, std::chrono::milliseconds(50)) && reply.message == UM_FEEDBACK_DONE)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            if (reply.message != WM_QUIT)
                m_pClient->dispatch(reply);
            reply = {};
        }
        reply.wParam = static_cast<std::uintptr_t>(code);
        m_pClient->dispatch(reply);
        drain();
    };
    rateAndAnswer(VK_F2, VELMARA_SUCCESS);
    EXPECT_EQ(phone().trackAt(0)->songRating, 1);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);

    // Maintenance has its own page, whose OK goes back to playing.
    rateAndAnswer(VK_F1, ERROR_MAINTENANCE_MODE);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_RATING_MAINTENANCE);
    EXPECT_EQ(screen().message(), m_pClient->messages().text(MSG_MAINTENANCE_RATING));
    key(VK_RETURN);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);

    // Any other refusal is unexpected and shows its code.
    rateAndAnswer(VK_F1, VELMARA_ERROR_NOT_SIGNED_IN);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_ERROR);
    EXPECT_EQ(screen().errorCode(), VELMARA_ERROR_NOT_SIGNED_IN);
    EXPECT_EQ(m_pClient->softKeys().rightImage(), IMG_KEY_EXIT);
    // Nothing to repeat, but no dead end: Back returns to the song.
    EXPECT_EQ(m_pClient->softKeys().leftImage(), IMG_KEY_BACK);
    key(VK_F1);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);

    // A reply that belongs to no rating on its way is not shown.
    post(UM_FEEDBACK_DONE, static_cast<std::uintptr_t>(ERROR_MAINTENANCE_MODE), 999);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);
}

TEST_F(PlayerScreenTest, SixSkipsAnHourPassTheSeventhShowsTheLimit)
{
    platform::clock::setFixedTime(platform::clock::fileTimeFromUnixSeconds(1700000000));
    recordInteraction();
    phone().setPlayer(&m_recording);
    for (int i = 0; i < 10; ++i)
        addTrack("Track " + std::to_string(i));
    phone().m_iCurrentTrack = 0;
    m_pClient->switchScreen(SCREEN_PLAYER);
    screen().setState(PlayerScreen::STATE_PLAYING);
    // The keyboard's Next key is the same skip as the right key, with the same limit.
    const auto skipByKey = [this](int skip) {
        if (skip % 2)
            key(VK_RIGHT);
        else
            post(UM_MEDIA_KEY, MEDIA_KEY_NEXT);
    };
    for (int skip = 1; skip <= 6; ++skip) {
        skipByKey(skip);
        EXPECT_EQ(phone().m_iCurrentTrack, skip);
        EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);
        screen().playbackStarted();
        ASSERT_EQ(screen().selectedTrack(), skip);
        platform::clock::advance(60ULL * kFileTimeUnitsPerSecond);
    }
    post(UM_MEDIA_KEY, MEDIA_KEY_NEXT);
    EXPECT_EQ(phone().m_iCurrentTrack, 6);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_SKIP_LIMIT);
    EXPECT_EQ(screen().message(), m_pClient->messages().text(MSG_SKIP_LIMIT));
    EXPECT_EQ(m_pClient->softKeys().rightImage(), IMG_KEY_OK);
    key(VK_F2);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);

    // The refill after a thumbs-down skips quietly: refused, it only goes back to playing.
    screen().setState(PlayerScreen::STATE_WAITING);
    post(UM_SKIP_AFTER_REFILL, 0);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);
    EXPECT_EQ(phone().m_iCurrentTrack, 6);

    // An hour and a tick after the first skip, one more is allowed.
    platform::clock::advance((3600ULL - 6 * 60) * kFileTimeUnitsPerSecond + 1);
    key(VK_RIGHT);
    EXPECT_EQ(phone().m_iCurrentTrack, 7);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);

    // An ad plays to its end whichever key asks, and says nothing.
    addTrack("Ad", false, 0, true);
    phone().m_iCurrentTrack = 10;
    screen().playbackStarted();
    for (const bool mediaKey : {false, true}) {
        mediaKey ? post(UM_MEDIA_KEY, MEDIA_KEY_NEXT) : key(VK_RIGHT);
        EXPECT_EQ(phone().m_iCurrentTrack, 10) << mediaKey;
        EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING) << mediaKey;
    }
}

TEST_F(PlayerScreenTest, TheMenuStartsRequestsAndTheirRepliesShowTheirPages)
{
    showPlaying(2);
    struct Case
    {
        std::uintptr_t digit;
        int busy;
        std::uint32_t reply;
        ResultCode code;
        int shows;
        int message;
    };
    const Case cases[] = {
        {'1', PlayerScreen::STATE_BOOKMARKING, UM_BOOKMARK_DONE, VELMARA_SUCCESS,
         PlayerScreen::STATE_BOOKMARKED, MSG_BOOKMARK_CREATED},
        {'2', PlayerScreen::STATE_BOOKMARKING, UM_BOOKMARK_DONE, VELMARA_ERROR_NETWORK,
         PlayerScreen::STATE_BOOKMARK_FAILED, MSG_BOOKMARK_FAILED},
        {'1', PlayerScreen::STATE_BOOKMARKING, UM_BOOKMARK_DONE, ERROR_MAINTENANCE_MODE,
         PlayerScreen::STATE_BOOKMARK_MAINTENANCE, MSG_MAINTENANCE_BOOKMARKS},
        {'3', PlayerScreen::STATE_CREATING_STATION, UM_CREATE_STATION_DONE, VELMARA_ERROR_STATION_EXISTS,
         PlayerScreen::STATE_STATION_EXISTS, MSG_STATION_EXISTS},
        {'4', PlayerScreen::STATE_CREATING_STATION, UM_CREATE_STATION_DONE, ERROR_MAX_STATIONS_REACHED,
         PlayerScreen::STATE_STATION_LIMIT, MSG_MAX_STATIONS},
        {'3', PlayerScreen::STATE_CREATING_STATION, UM_CREATE_STATION_DONE, ERROR_MAINTENANCE_MODE,
         PlayerScreen::STATE_CREATE_MAINTENANCE, MSG_MAINTENANCE_CREATE},
        {'4', PlayerScreen::STATE_CREATING_STATION, UM_CREATE_STATION_DONE, VELMARA_ERROR_NETWORK,
         PlayerScreen::STATE_CREATE_FAILED, MSG_CREATE_STATION_FAILED},
        {'5', PlayerScreen::STATE_EXPLAINING, UM_EXPLANATION_DONE, VELMARA_ERROR_NETWORK,
         PlayerScreen::STATE_NETWORK_FAILURE, MSG_NETWORK_ERROR},
        {'5', PlayerScreen::STATE_EXPLAINING, UM_EXPLANATION_DONE, 1234, PlayerScreen::STATE_ERROR,
         MSG_UNEXPECTED_ERROR},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.digit - '0') + " / " + std::to_string(c.code);
        screen().setState(PlayerScreen::STATE_PLAYING);
        key(VK_DOWN);
        ASSERT_EQ(screen().state(), PlayerScreen::STATE_MENU) << label;
        // The digit posts the command; the command starts the request.
        choose(c.digit);
        EXPECT_EQ(screen().state(), c.busy) << label;
        EXPECT_EQ(m_pClient->softKeys().leftImage(), IMG_NONE) << label;
        EXPECT_EQ(m_pClient->softKeys().rightImage(), IMG_NONE) << label;
        // An explanation's completion names the request it answers.
        post(c.reply, static_cast<std::uintptr_t>(c.code),
             c.reply == UM_EXPLANATION_DONE ? phone().latestExplanationRequest() : 0);
        EXPECT_EQ(screen().state(), c.shows) << label;
        EXPECT_EQ(screen().message(), m_pClient->messages().text(c.message)) << label;
        if (c.shows == PlayerScreen::STATE_ERROR) {
            EXPECT_EQ(screen().errorCode(), c.code);
        }
        // The request's own reply (nobody is signed in) comes after the one above: dropped.
        waitForWorkerThreads(std::chrono::seconds(10));
        drain();
        EXPECT_EQ(screen().state(), c.shows) << label;
    }
}

TEST_F(PlayerScreenTest, AboutComesBackToThePlayerAndExitAsksFirst)
{
    open(480, 640, "fakesink", {SCREEN_PLAYER, SCREEN_HELP});
    showPlaying(2);
    key(VK_DOWN);
    choose('6');
    ASSERT_EQ(m_pClient->currentScreenIndex(), SCREEN_HELP);
    auto* help = dynamic_cast<HelpScreen*>(m_pClient->screenAt(SCREEN_HELP));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->returnScreen(), SCREEN_PLAYER);

    m_pClient->switchScreen(SCREEN_PLAYER);
    screen().setState(PlayerScreen::STATE_PLAYING);
    key(VK_DOWN);
    choose('7');
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_CONFIRM_EXIT);
    EXPECT_EQ(screen().message(), m_pClient->messages().text(MSG_CONFIRM_EXIT));
    key(VK_F1);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);
    EXPECT_TRUE(m_pClient->running());
    key(VK_DOWN);
    choose('7');
    m_pClient->dispatch({WM_KEYUP, VK_F2, 0});
    EXPECT_FALSE(m_pClient->running());
}

TEST_F(PlayerScreenTest, TapsReachTheSoftKeysAndTheOpenMenu)
{
    showPlaying(2);
    const platform::Rect client = m_pClient->clientRect();
    const auto tap = [&](int x, int y) {
        return m_pClient->windowProc({WM_LBUTTONUP, 0, static_cast<std::intptr_t>(x | (y << 16))}) != 0;
    };
    // The right soft key rates the track up.
    EXPECT_TRUE(tap(client.right - 10, client.bottom - 5));
    EXPECT_EQ(phone().feedbackInFlight(), 1);
    // Its reply (nobody is signed in here) shows an error page; back to playing.
    ASSERT_TRUE(pumpUntil([&] { return phone().feedbackInFlight() == 0; }));
    screen().setState(PlayerScreen::STATE_PLAYING);

    key(VK_DOWN);
    const platform::Rect menu = screen().menu().rect();
    EXPECT_FALSE(tap(menu.left - 5, menu.top - 5)) << "outside the menu";
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_MENU);
    // The second row: bookmark the artist.
    const int row = screen().lineHeight() + 2;
    EXPECT_TRUE(tap(menu.left + 20, menu.top + 2 + row + row / 2));
    platform::Message command;
    while (m_queue.peek(command) && command.message != UM_WIDGET_COMMAND)
        m_pClient->dispatch(command);
    EXPECT_EQ(command.message, UM_WIDGET_COMMAND);
    EXPECT_EQ(command.wParam, static_cast<std::uintptr_t>(PlayerScreen::CMD_BOOKMARK_ARTIST));
    // The left soft key closes the menu.
    EXPECT_TRUE(tap(10, client.bottom - 5));
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);
}

TEST_F(PlayerScreenTest, RepliesNoLongerWaitedForAreDropped)
{
    showPlaying(2);
    VelmaraStation* playing = phone().m_pCurrentStation;
    // Nothing was asked: replies of every kind change nothing.
    for (std::uint32_t reply : {UM_BOOKMARK_DONE, UM_EXPLANATION_DONE, UM_CREATE_STATION_DONE}) {
        post(reply, VELMARA_SUCCESS);
        EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING) << reply;
    }
    EXPECT_EQ(phone().m_pCurrentStation, playing);
    // A command that arrives after the menu closed is not run.
    post(UM_WIDGET_COMMAND, PlayerScreen::CMD_EXIT);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);

    // Asked, then the listener left: the reply that arrives once they are back is dropped.
    key(VK_DOWN);
    choose('5');
    ASSERT_EQ(screen().state(), PlayerScreen::STATE_EXPLAINING);
    m_pClient->switchScreen(SCREEN_STATIONS);
    waitForWorkerThreads(std::chrono::seconds(10));
    drain();
    m_pClient->switchScreen(SCREEN_PLAYER);
    screen().setState(PlayerScreen::STATE_PLAYING);
    post(UM_EXPLANATION_DONE, VELMARA_SUCCESS);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);

    // Asked twice, the first wait ended early (the track changed): the first reply is not taken
    // for the second request, whose own reply is the one shown.
    const auto nextReply = [this] {
        waitForWorkerThreads(std::chrono::seconds(10));
        platform::Message message;
        while (m_queue.get(message, std::chrono::milliseconds(500))) {
            if (message.message == UM_EXPLANATION_DONE)
                return message;
            m_pClient->dispatch(message);
        }
        ADD_FAILURE() << "no explanation reply";
        return message;
    };
    m_pClient->dispatch({WM_KEYUP, VK_DOWN, 0});
    choose('5');
    const platform::Message first = nextReply();
    screen().setState(PlayerScreen::STATE_PLAYING);
    m_pClient->dispatch({WM_KEYUP, VK_DOWN, 0});
    choose('5');
    const platform::Message second = nextReply();
    ASSERT_EQ(screen().state(), PlayerScreen::STATE_EXPLAINING);
    m_pClient->dispatch(first);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_EXPLAINING) << "the first request's reply";
    m_pClient->dispatch(second);
    EXPECT_NE(screen().state(), PlayerScreen::STATE_EXPLAINING) << "the second request's reply";
}

TEST_F(PlayerScreenTest, AStationFromTheSongPlaysOnceItsFirstTrackStarts)
{
    showPlaying(3);
    phone().setPlayer(&m_recording);
    key(VK_DOWN);
    choose('3');
    ASSERT_EQ(screen().state(), PlayerScreen::STATE_CREATING_STATION);

    auto created =
        std::make_unique<VelmaraStation>("s2", "Song Radio", "token-2", true, true, true, false, false);
    phone().m_pLastMatchedStation = created.get();
    phone().addStation(std::move(created));
    m_pClient->windowProc({UM_CREATE_STATION_DONE, VELMARA_SUCCESS, 0});
    EXPECT_EQ(phone().m_pCurrentStation, phone().m_pLastMatchedStation);
    EXPECT_EQ(phone().trackCount(), 0);
    EXPECT_EQ(screen().selectedTrack(), -1);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_CREATING_STATION) << "busy until the new station plays";

    addTrack("First of the new station");
    phone().m_iCurrentTrack = 0;
    screen().playbackStarted();
    EXPECT_EQ(screen().selectedTrack(), 0);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);
}

TEST_F(PlayerScreenTest, TheSessionsNewsMovesTheScreen)
{
    showPlaying(3);
    phone().setPlayer(&m_recording);
    // Buffering shows the busy state; the next track starting brings the selection along.
    phone().markWaitingForPlayback();
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_WAITING);
    addTrack("Next");
    phone().m_iCurrentTrack = 3;
    phone().markPlaybackStarted();
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);
    EXPECT_EQ(screen().selectedTrack(), 3);
    EXPECT_EQ(screen().lastSlide(), 3);

    // A listener looking back stays where they are.
    key(VK_LEFT);
    key(VK_LEFT);
    addTrack("After");
    phone().markWaitingForPlayback();
    phone().m_iCurrentTrack = 4;
    phone().markPlaybackStarted();
    EXPECT_EQ(screen().selectedTrack(), 1);

    // A track leaving the queue pulls the selection back to the last one left.
    screen().setState(PlayerScreen::STATE_PLAYING);
    key(VK_RIGHT);
    key(VK_RIGHT);
    key(VK_RIGHT);
    ASSERT_EQ(screen().selectedTrack(), 4);
    ASSERT_TRUE(phone().removeTrack(phone().trackAt(4)));
    EXPECT_EQ(screen().selectedTrack(), 3);
    EXPECT_EQ(screen().lastSlide(), 3);
    screen().historyTrimmed(2);
    EXPECT_EQ(screen().selectedTrack(), 1);
    screen().historyTrimmed(5);
    EXPECT_EQ(screen().selectedTrack(), 0);
}

TEST_F(PlayerScreenTest, TheBannerShowsWithItsCaptionsQClosesItAndPOpensItsPage)
{
    open(240, 320);
    const std::string opened = m_folder.file("opened");
    const std::string browser = m_folder.write("browser.sh", "#!/bin/sh\necho \"$@\" >> " + opened + "\n");
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    m_settings.browser = browser;
    showPlaying(2);
    const auto attach = [&](const std::string& clickUrl) {
        std::lock_guard lock(phone().m_csQueue);
        auto banner = std::make_unique<BannerAd>("", "", clickUrl);
        banner->m_pImage = solidImage(300, 50, {0, 200, 0});
        phone().currentTrack()->m_pBanner = std::move(banner);
    };
    attach("https://ads.example/landing");
    repaint();
    const platform::Rect client = m_pClient->clientRect();
    // The caption strip lies just above the pad, the banner on the strip.
    const int stripBottom = client.bottom - m_pClient->navPad().height(false) - 5;
    const int bannerBottom = stripBottom - (canvas().metrics(platform::Font{12}).height + 2);
    EXPECT_EQ(canvas().pixel(60, bannerBottom - 25), 0x00C800u);
    // 300 pixels wide on a 240-pixel screen: shrunk to 240 × 40 rather than cut at both sides.
    EXPECT_EQ(canvas().pixel(1, bannerBottom - 5), 0x00C800u);
    EXPECT_EQ(canvas().pixel(client.width() - 2, bannerBottom - 5), 0x00C800u);
    EXPECT_NE(canvas().pixel(60, bannerBottom - 45), 0x00C800u);
    EXPECT_EQ(canvas().pixel(1, stripBottom - 2), 0x000000u) << "the caption strip";
    EXPECT_NE(canvas().pixel(1, stripBottom + 2), 0x000000u) << "nothing of the strip beside the pad";
    EXPECT_TRUE(anyLightPixel({0, bannerBottom, client.width() / 4, stripBottom})) << "Q = Close";
    // The progress strip keeps clear of the banner: above the slide.
    const PlayerLayout::Slide slide = screen().layout().slide(0);
    EXPECT_EQ(screen().progressRect(), slide.progressAbove);

    key(VK_P_KEY);
    // The file is there as soon as the shell opens it; the line follows.
    const std::string landing = "https://ads.example/landing\n";
    EXPECT_TRUE(pumpUntil([&] { return TempFolder::read(opened) == landing; })) << TempFolder::read(opened);

    key(VK_Q_KEY);
    EXPECT_EQ(phone().currentTrack()->m_pBanner, nullptr);
    EXPECT_EQ(canvas().pixel(1, bannerBottom - 5), kBlue);
    EXPECT_EQ(screen().progressRect(), slide.progress);

    // An address too short to name a page is not opened; the next good one is.
    attach("http://x");
    key(VK_P_KEY);
    attach("https://ads.example/second");
    key(VK_P_KEY);
    ASSERT_TRUE(pumpUntil([&] { return TempFolder::read(opened).find("second") != std::string::npos; }));
    EXPECT_EQ(TempFolder::read(opened), "https://ads.example/landing\nhttps://ads.example/second\n");
}

TEST_F(PlayerScreenTest, BusyAndMenuStatesDimTheScreenAndTheMenuRepaintsAlone)
{
    showPlaying(2);
    screen().setState(PlayerScreen::STATE_WAITING);
    repaint();
    const platform::Rect client = m_pClient->clientRect();
    EXPECT_NE(canvas().pixel(2, client.height() / 2), kBlue);
    EXPECT_EQ(canvas().pixel(client.width() / 2, client.height() / 2), 0xFFFFFF) << "the busy box";

    screen().setState(PlayerScreen::STATE_PLAYING);
    key(VK_DOWN);
    const platform::Rect menu = screen().menu().rect();
    ASSERT_FALSE(menu.empty());
    EXPECT_GE(menu.left, 0);
    EXPECT_EQ(menu.width(), 380);
    EXPECT_EQ(menu.left + menu.width() / 2, client.width() / 2);
    canvas().fillRect(client, {255, 0, 0});
    key(VK_DOWN);
    EXPECT_EQ(screen().menu().highlighted(), 1);
    EXPECT_EQ(canvas().pixel(2, 2), kRed) << "outside the menu nothing was drawn";
    EXPECT_NE(at(menu, 3, 3), kRed);
}

TEST_F(PlayerScreenTest, ErrorsMapToTheNetworkPageOrTheErrorCodeLine)
{
    showPlaying(1);
    for (ResultCode code : {VELMARA_ERROR_NETWORK, 100004, VELMARA_ERROR_NOT_SIGNED_IN}) {
        screen().setState(PlayerScreen::STATE_PLAYING);
        screen().handleError(code);
        EXPECT_EQ(screen().state(), PlayerScreen::STATE_NETWORK_FAILURE) << code;
        EXPECT_EQ(m_pClient->softKeys().rightImage(), IMG_KEY_EXIT);
    }
    screen().handleError(4242);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_ERROR);
    EXPECT_EQ(screen().errorCode(), 4242);
    repaint();
    // The code line: white text in the band just above the soft-key bar.
    const platform::Rect client = m_pClient->clientRect();
    const platform::Rect line{20, client.bottom - 22 - 20, client.right - 20, client.bottom - 22};
    EXPECT_TRUE(anyLightPixel(line));

    // Unlinking the handset signs the listener out; its failure is an error like any other.
    post(UM_DISASSOCIATE_DEVICE_DONE, static_cast<std::uintptr_t>(VELMARA_ERROR_NETWORK));
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_NETWORK_FAILURE);
    EXPECT_FALSE(phone().m_bSignedOut);
    post(UM_DISASSOCIATE_DEVICE_DONE, VELMARA_SUCCESS);
    EXPECT_TRUE(phone().m_bSignedOut);
    EXPECT_EQ(m_pClient->currentScreenIndex(), SCREEN_LOGIN);
    m_pClient->switchScreen(SCREEN_PLAYER);

    // A playlist that cannot be had ends in the network page too.
    showPlaying(1);
    post(UM_TRACKS_DONE, ERROR_MAINTENANCE_MODE, static_cast<std::intptr_t>(phone().queueGeneration()));
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_NETWORK_FAILURE);
    // It may pass: Retry asks for the playlist again (which fails again here, nobody being signed
    // in, and says so), and Back returns to the track that plays.
    EXPECT_EQ(m_pClient->softKeys().leftImage(), IMG_KEY_RETRY);
    key(VK_F1);
    waitForWorkerThreads(std::chrono::seconds(10));
    drain();
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_NETWORK_FAILURE);
    EXPECT_TRUE(m_pClient->running());
    EXPECT_EQ(m_pClient->softKeys().leftImage(), IMG_KEY_RETRY) << "the second failure may pass too";
    key(VK_ESCAPE);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);
}

TEST(ProgressStripText, TimesAndPercentages)
{
    const std::pair<std::int64_t, const char*> times[] = {
        {-5, "0:00"},     {0, "0:00"},          {999, "0:00"},        {61000, "1:01"},
        {599999, "9:59"}, {3600000, "1:00:00"}, {3725000, "1:02:05"},
    };
    for (const auto& [ms, text] : times)
        EXPECT_EQ(ProgressStrip::formatTime(ms), text) << ms;
    EXPECT_EQ(ProgressStrip::percent(30, 0), 0);
    EXPECT_EQ(ProgressStrip::percent(500, 1000), 50);
    EXPECT_EQ(ProgressStrip::percent(1500, 1000), 100);
    EXPECT_EQ(ProgressStrip::percent(-1, 1000), 0);
}

TEST_F(PlayerScreenTest, TheProgressStripRepaintsAloneUnderThePlayingSlide)
{
    open(480, 640, "fakesink sync=true");
    const std::string url = "file://" + writeSilentWav(m_folder, 10);
    addTrack("Before");
    VelmaraTrack& track = addTrack("Quiet");
    track.m_bPlayed = false;
    track.highQualityAudioUrl = url;
    track.lowQualityAudioUrl = url;
    addTrack("Next").m_bPlayed = false;
    phone().m_iCurrentTrack = 0;
    m_pClient->switchScreen(SCREEN_PLAYER);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_WAITING);
    phone().nextTrack();
    WMPPlayer* player = m_pClient->player();
    ASSERT_TRUE(pumpUntil([&] {
        return screen().state() == PlayerScreen::STATE_PLAYING && screen().selectedTrack() == 1 &&
               player->progress().has_value();
    }));
    repaint();
    const platform::Rect strip = screen().progressRect();
    ASSERT_FALSE(strip.empty());
    EXPECT_EQ(strip, screen().layout().slide(0).progress);
    const std::optional<WMPPlayer::Progress> progress = player->progress();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->totalMs / 1000, 10) << "the file is ten seconds long";

    // A tick repaints the strip and nothing else.
    const platform::Rect client = m_pClient->clientRect();
    canvas().fillRect(client, {255, 0, 0});
    post(WM_TIMER, PlayerScreen::kProgressTimer);
    EXPECT_EQ(canvas().pixel(2, 2), kRed);
    EXPECT_EQ(canvas().pixel(strip.left - 1, strip.top), kRed);
    EXPECT_FALSE(anyPixel(strip, kRed));
    EXPECT_TRUE(anyPixel(strip, 0x404040)) << "the bar's track";
    EXPECT_TRUE(anyLightPixel(strip)) << "the times";

    // Looking back at another track, there is no strip.
    key(VK_LEFT);
    EXPECT_EQ(screen().selectedTrack(), 0);
    EXPECT_TRUE(screen().progressRect().empty());
}

TEST_F(PlayerScreenTest, TheCentreKeyPausesAndResumesAndTheNextTrackPlaysUnpaused)
{
    open(480, 640, "fakesink sync=true");
    const std::string url = "file://" + writeSilentWav(m_folder, 10);
    for (int i = 0; i < 3; ++i) {
        VelmaraTrack& track = addTrack("Quiet " + std::to_string(i));
        track.m_bPlayed = false;
        track.highQualityAudioUrl = url;
        track.lowQualityAudioUrl = url;
    }
    m_pClient->switchScreen(SCREEN_PLAYER);
    phone().nextTrack();
    WMPPlayer* player = m_pClient->player();
    ASSERT_TRUE(pumpUntil([&] { return screen().state() == PlayerScreen::STATE_PLAYING; }));
    key(VK_RETURN);
    EXPECT_TRUE(player->isPaused());
    key(VK_RETURN);
    EXPECT_FALSE(player->isPaused());
    key(VK_RETURN);
    ASSERT_TRUE(player->isPaused());
    // A skip while paused plays the next track, and the centre key pauses it again at once.
    key(VK_RIGHT);
    ASSERT_TRUE(pumpUntil(
        [&] { return screen().state() == PlayerScreen::STATE_PLAYING && screen().selectedTrack() == 1; }));
    EXPECT_FALSE(player->isPaused());
    key(VK_RETURN);
    EXPECT_TRUE(player->isPaused());
}

TEST_F(PlayerScreenTest, PaintingReadsTheQueueUnderItsLockWhileAWorkerAppends)
{
    showPlaying(4);
    const std::string art = TempFolder::read(m_settings.resourceDir + "/images/large/41002.png");
    std::atomic<bool> stop{false};
    // As the playlist fetch and the album art do: appends, and changes to the tracks on screen.
    std::thread worker([&] {
        for (int n = 0; !stop && n < 5000; ++n) {
            std::unique_ptr<platform::Image> image = platform::Image::decode(art);
            std::lock_guard lock(phone().m_csQueue);
            phone().m_aTracks.push_back(std::make_unique<VelmaraTrack>("w" + std::to_string(n),
                                                                       "Appended " + std::to_string(n), "A",
                                                                       "", "", "", "B", "", "", "", true, 0));
            VelmaraTrack& shown = *phone().m_aTracks[static_cast<std::size_t>(n % 4)];
            shown.songName = "Renamed " + std::to_string(n);
            shown.m_pAlbumArt = std::move(image);
        }
    });
    // Left and right between the two newest slides: the selection never reaches a skip.
    for (int i = 0; i < 30; ++i) {
        repaint();
        key(i % 2 ? VK_RIGHT : VK_LEFT);
    }
    stop = true;
    worker.join();
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_PLAYING);
}

} // namespace

namespace {

// While the session waits to try the service again, the player says when, with Retry now and Exit;
// the station's next playlist takes the page away again.
TEST_F(PlayerScreenTest, AnOutageShowsTheNextTryUntilThePlaylistComes)
{
    showPlaying(2);
    screen().handleMessage(UM_RECONNECT_WAIT, 4, 0);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_RECONNECTING);
    EXPECT_EQ(screen().message(), "Reconnecting\u2026 next try in 4 s");
    EXPECT_EQ(m_pClient->softKeys().leftImage(), IMG_KEY_RETRY);
    EXPECT_EQ(m_pClient->softKeys().rightImage(), IMG_KEY_EXIT);
    screen().handleMessage(UM_RECONNECT_WAIT, 8, 0);
    EXPECT_EQ(screen().message(), "Reconnecting\u2026 next try in 8 s");

    screen().handleMessage(UM_TRACKS_DONE, VELMARA_SUCCESS, 0);
    EXPECT_EQ(screen().state(), PlayerScreen::STATE_WAITING);
}

} // namespace
