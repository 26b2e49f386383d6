#include "base/MessageTable.h"
#include "platform/Canvas.h"
#include "tests/support/SessionBus.h"
#include "tests/ui/ListenerUi.h"
#include "ui/ImageIds.h"
#include "ui/ImageStore.h"

#include "base/BuildPaths.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>

namespace {

using namespace window_ui;

constexpr std::uint32_t kCard = 0xCCCCCC;
// Tracks play in real time, as a listener hears them; a sink that does not keep time would race
// through them.
constexpr const char* kRealTimeSink = " --audio-sink 'fakesink sync=true'";

// An environment variable of the test process (and so of the clients it starts) for a while.
struct ScopedVariable
{
    std::string name;
    std::optional<std::string> kept;
    ScopedVariable(std::string variable, const std::string& value) : name(std::move(variable))
    {
        if (const char* before = std::getenv(name.c_str()))
            kept = before;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedVariable() { kept ? ::setenv(name.c_str(), kept->c_str(), 1) : ::unsetenv(name.c_str()); }
};

struct Started
{
    int index = -1;
    std::string title;
};

// The player screen of a listener made for each test, with one station of their own, against a
// stand-in service that plays short tracks and no audio ads (an ad takes no rating).
class PlayerScreenUi : public ListenerUi
{
protected:
    static void SetUpTestSuite() { startSuite(2, {"--ad-every", "0"}); }

    static void startSuite(int trackSeconds, const std::vector<std::string>& serviceArguments)
    {
        std::string why;
        s_pServer = XServer::start(why);
        if (!s_pServer)
            return;
        velmara::testing::ServiceProcess::Options options;
        options.trackSeconds = trackSeconds;
        options.extraArgs = serviceArguments;
        s_pService = std::make_unique<velmara::testing::ServiceProcess>(options);
        if (!s_pService->start())
            s_pService.reset();
        std::filesystem::create_directories(shotFolder());
    }

    // Makes the listener with one station, links the handset to them, starts the client and plays
    // the station from the list; returns the window id once the player shows it playing.
    std::string playOwnStation(const std::string& extra = "")
    {
        m_strUsername = uniqueUser("player") + "@example.com";
        const auto phone = handset();
        phone->m_strUsername = m_strUsername;
        phone->m_strPassword = kPassword;
        phone->m_iBirthYear = 1990;
        phone->m_strZipCode = "94110";
        if (phone->authenticateVendor() != VELMARA_SUCCESS ||
            phone->createListenerAndAssociate() != VELMARA_SUCCESS) {
            ADD_FAILURE() << "the listener could not be made";
            return {};
        }
        adminPost("/admin/fill-stations", R"({"username": ")" + m_strUsername + R"(", "count": 1})");
        m_strStation = stationNames().front();
        const std::string window = followClient(startSignedIn(extra + kRealTimeSink));
        if (window.empty() || !waitForLog("StationScreen: state 0\n"))
            return {};
        key(window, "Return");
        if (!waitForLog("PlayerScreen: state 1\n"))
            return {};
        return window;
    }

    // From a start of the client on, its log is the one read.
    std::string followClient(const std::string& window)
    {
        m_strLog = m_strSignInLog;
        m_logOffset = 0;
        m_pid = m_clients.empty() ? -1 : m_clients.back();
        return window;
    }

    std::vector<std::string> stationNames()
    {
        std::vector<std::string> names;
        const auto phone = listenerSession();
        if (phone && phone->getStations() == VELMARA_SUCCESS) {
            for (int i = 0; i < phone->stationCount(); ++i)
                names.push_back(phone->stationAt(i)->stationName);
        }
        if (names.empty())
            ADD_FAILURE() << "the listener has no stations";
        return names;
    }

    // Every track the player screen saw start, in order, from the client's log.
    std::vector<Started> startedTracks() const
    {
        static const std::regex line(R"(PlayerScreen: track (\d+) started: ([^\n]*)\n)");
        std::vector<Started> started;
        const std::string text = logText();
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator();
             ++it)
            started.push_back({std::stoi((*it)[1]), (*it)[2]});
        return started;
    }
    std::size_t countInLog(const std::string& line) const
    {
        const std::string text = logText();
        std::size_t count = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++count;
        return count;
    }

    bool eventually(const std::function<bool()>& condition,
                    std::chrono::seconds patience = std::chrono::seconds(30))
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    // Pauses on the track playing now, so that what the screen shows stays as it is, and returns
    // that track. A track whose end was already on its way when the key came is followed by the
    // next one, which plays: then the pause is made again.
    Started pauseOnTrack(const std::string& window)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!eventually([&] { return !startedTracks().empty(); }))
                break;
            const std::size_t started = startedTracks().size();
            const std::size_t pauses = countInLog("WMPPlayer::pause: success");
            key(window, "Return");
            if (!eventually([&] { return countInLog("WMPPlayer::pause: success") > pauses; },
                            std::chrono::seconds(5)))
                continue;
            // Longer than a track plays: no track starts while the player is paused. A fixed time on
            // purpose: it checks that nothing happens, and the end of a track can still be on its way
            // through GStreamer after the pause, where the client has no line to wait for.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            if (startedTracks().size() == started)
                return startedTracks().back();
        }
        ADD_FAILURE() << "the player could not be paused; the client's log:\n" << logText();
        return {};
    }

    // Where block (width x height from its top left) appears in the picture within the area, with
    // pixels of the key colour counting as anything.
    static std::optional<std::pair<int, int>> find(const Shot& shot,
                                                   const std::function<int(int, int)>& block, int width,
                                                   int height, platform::Rect area)
    {
        area.right = std::min(area.right, shot.width() - width + 1);
        area.bottom = std::min(area.bottom, shot.height() - height + 1);
        for (int top = std::max(0, area.top); top < area.bottom; ++top) {
            for (int left = std::max(0, area.left); left < area.right; ++left) {
                bool same = true;
                for (int y = 0; y < height && same; ++y) {
                    for (int x = 0; x < width && same; ++x) {
                        const int wanted = block(x, y);
                        same = wanted < 0 || shot.at(left + x, top + y) == static_cast<std::uint32_t>(wanted);
                    }
                }
                if (same)
                    return std::make_pair(left, top);
            }
        }
        return std::nullopt;
    }
    static std::optional<std::pair<int, int>> find(const Shot& shot, platform::Canvas& canvas, int width,
                                                   int height, const platform::Rect& area)
    {
        return find(
            shot, [&](int x, int y) { return static_cast<int>(canvas.pixel(x, y)); }, width, height, area);
    }

    // The station's name in its band along the top, as the screen draws it.
    static bool showsStationName(const Shot& shot, const std::string& name)
    {
        const platform::Font font;
        platform::Canvas band(shot.width(), font.cellHeight);
        platform::Rect rect{0, 0, shot.width(), font.cellHeight};
        band.fillRect(rect, {51, 102, 153});
        band.drawText(name, rect,
                      platform::text::kCenter | platform::text::kSingleLine | platform::text::kNoPrefix |
                          platform::text::kEndEllipsis,
                      {255, 255, 255}, font);
        return find(shot, band, shot.width(), font.cellHeight, {0, 0, 1, 1}).has_value();
    }

    // The title in a lit slide's title band (two lines of the larger player font on a large screen,
    // one line of the smaller elsewhere), as the screen draws it; the top left of the band, if shown.
    static std::optional<std::pair<int, int>> titleAt(const Shot& shot, const std::string& title)
    {
        const bool large = shot.width() > 320 && shot.height() > 320;
        const platform::Font font{large ? 20 : 12};
        const int width = large ? 230 - 2 * 18 : 115 - 2 * 10;
        const int height = large ? 2 * font.cellHeight : font.cellHeight;
        platform::Canvas band(width, height);
        platform::Rect rect{0, 0, width, height};
        band.fillRect(rect, {204, 204, 204});
        band.drawText(title, rect,
                      platform::text::kLeft | platform::text::kNoPrefix | platform::text::kEndEllipsis |
                          (large ? platform::text::kWordBreak : platform::text::kSingleLine),
                      {0, 0, 0}, font);
        return find(shot, band, width, height, {0, 0, shot.width(), shot.height()});
    }

    // The first words of a message where the message page's text begins.
    static bool showsMessageStart(const Shot& shot, const std::string& words)
    {
        const platform::Font font;
        platform::Canvas line(400, font.cellHeight);
        const int width = line.textWidth(words, font) - 1;
        platform::Rect rect{0, 0, 400, font.cellHeight};
        line.fillRect(rect, {51, 102, 153});
        line.drawText(words, rect,
                      platform::text::kLeft | platform::text::kSingleLine | platform::text::kNoPrefix,
                      {255, 255, 255}, font);
        return find(shot, line, width, font.cellHeight, {20, 20, 21, 21}).has_value();
    }

    // The thumbs-up icon, its key colour left out, somewhere on a lit slide.
    static bool showsThumbsUp(const Shot& shot)
    {
        ImageStore images(buildResourceDir());
        const platform::Image* icon = images.get(IMG_THUMB_UP);
        if (!icon)
            return false;
        const auto pixel = [icon](int x, int y) {
            const std::uint8_t* p = icon->pixels() + y * icon->stride() + x * 4;
            const int rgb = (p[0] << 16) | (p[1] << 8) | p[2];
            return rgb == 0xFF00F0 || p[3] == 0 ? -1 : rgb;
        };
        return find(shot, pixel, icon->width(), icon->height(), {0, 0, shot.width(), shot.height()})
            .has_value();
    }

    std::string messageText(int id)
    {
        MessageTable table;
        table.load(m_settings);
        return table.text(id);
    }

    std::string m_strStation;
};

TEST_F(PlayerScreenUi, ChoosingAStationShowsItsNameAndTitleAndTheNextStartComesStraightBack)
{
    const std::string window = playOwnStation();
    ASSERT_FALSE(window.empty());
    const Started playing = pauseOnTrack(window);
    ASSERT_FALSE(playing.title.empty());
    Shot shot = look(window, "player-480x640", 480, 640);
    EXPECT_TRUE(showsStationName(shot, m_strStation)) << m_strStation;
    const auto title = titleAt(shot, playing.title);
    ASSERT_TRUE(title) << playing.title;
    // The playing track is the newest slide, on the right, and lit.
    EXPECT_GT(title->first, 240);
    EXPECT_EQ(shot.at(title->first - 2, title->second), kCard);

    key(window, "ctrl+r");
    shot = look(window, "player-640x480", 640, 480);
    EXPECT_TRUE(showsStationName(shot, m_strStation));
    EXPECT_TRUE(titleAt(shot, playing.title)) << playing.title;

    ASSERT_EQ(stopClient(), 0);
    const std::string again = followClient(startSignedIn(kRealTimeSink));
    ASSERT_FALSE(again.empty());
    ASSERT_TRUE(waitForLog("StationScreen: back to the station played last"));
    ASSERT_TRUE(waitForLog("PlayerScreen: state 1\n"));
    const Started next = pauseOnTrack(again);
    shot = look(again, "player-again", 480, 640);
    EXPECT_TRUE(showsStationName(shot, m_strStation)) << m_strStation;
    EXPECT_TRUE(titleAt(shot, next.title)) << next.title;
}

// The rows between the highest and the lowest near-white pixel in the rectangle of the shot.
int inkHeight(const Shot& shot, int left, int top, int right, int bottom)
{
    int first = -1;
    int last = -1;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const std::uint32_t pixel = shot.at(x, y);
            if (((pixel >> 16) & 0xFF) >= 200 && ((pixel >> 8) & 0xFF) >= 200 && (pixel & 0xFF) >= 200) {
                first = first < 0 ? y : first;
                last = y;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

int blackIn(const Shot& shot, int left, int top, int right, int bottom)
{
    int count = 0;
    for (int y = std::max(0, top); y < bottom; ++y)
        for (int x = left; x < right; ++x)
            count += shot.at(x, y) == 0x000000u;
    return count;
}

class PadAtEverySize : public PlayerScreenUi, public ::testing::WithParamInterface<std::pair<int, int>>
{
};

TEST_P(PadAtEverySize, ThePadsWordsReadUprightAndTurned)
{
    const auto [width, height] = GetParam();
    const std::string window =
        playOwnStation("--window-size " + std::to_string(width) + "x" + std::to_string(height));
    ASSERT_FALSE(window.empty());
    for (const bool turned : {false, true}) {
        const int w = turned ? height : width;
        const int h = turned ? width : height;
        const std::string name = std::to_string(w) + "x" + std::to_string(h);
        if (turned)
            key(window, "ctrl+r");
        ImageStore images(buildResourceDir());
        const platform::Image* pad = images.get(IMG_NAV_PAD, w > 320 && h > 320);
        ASSERT_NE(pad, nullptr);
        const int left = w / 2 - pad->width() / 2;
        const int top = h - pad->height();
        // "Stations" on the upper zone and "Menu" on the lower, each at least 9 px tall.
        int upper = 0;
        int lower = 0;
        EXPECT_TRUE(eventually([&] {
            const Shot shot = shootDrawn(window, "player-pad-" + name, w, h);
            upper = inkHeight(shot, left + pad->width() / 5, top, left + pad->width() * 4 / 5,
                              top + pad->height() / 3);
            lower = inkHeight(shot, left + pad->width() / 5, top + pad->height() * 3 / 4,
                              left + pad->width() * 4 / 5, h);
            return upper >= 9 && lower >= 9;
        })) << name
            << ": " << upper << " and " << lower << " px";
        // The banner's black caption strip shows above the pad, and nothing of it beside or under it.
        int above = 0;
        int beside = 0;
        EXPECT_TRUE(eventually([&] {
            const Shot shot = shootDrawn(window, "player-banner-" + name, w, h);
            above = blackIn(shot, 0, top - 40, w, top);
            beside = blackIn(shot, 0, top, w, h);
            return above > 100 && beside == 0;
        })) << name
            << ": " << above << " black pixels above the pad, " << beside << " beside it";
    }
    EXPECT_EQ(stopClient(), 0);
}

INSTANTIATE_TEST_SUITE_P(SmallAndLarge, PadAtEverySize,
                         ::testing::Values(std::pair{240, 320}, std::pair{480, 640}),
                         [](const auto& info) { return std::to_string(info.param.first); });

TEST_F(PlayerScreenUi, ThumbsUpShowsItsIconAndIsSentOnceThumbsDownMovesOn)
{
    const std::string window = playOwnStation();
    ASSERT_FALSE(window.empty());
    const Started rated = pauseOnTrack(window);
    ASSERT_GE(rated.index, 0);
    const std::size_t before = requestsFor("station.addFeedback").size();

    key(window, "F2");
    ASSERT_TRUE(eventually([&] { return requestsFor("station.addFeedback").size() == before + 1; }));
    EXPECT_NE(requestsFor("station.addFeedback").back().find("\"isPositive\":true"), std::string::npos);
    ASSERT_TRUE(eventually([&] { return showsThumbsUp(shoot(window, "player-thumbs-up")); }));

    // Rated up already: a second thumbs up sends nothing; thumbs down is sent and moves on.
    key(window, "F2");
    key(window, "F1");
    ASSERT_TRUE(eventually([&] { return requestsFor("station.addFeedback").size() >= before + 2; }));
    const std::vector<std::string> sent = requestsFor("station.addFeedback");
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_NE(sent.back().find("\"isPositive\":false"), std::string::npos);
    ASSERT_TRUE(eventually([&] { return startedTracks().back().index > rated.index; }));
    EXPECT_EQ(requestsFor("station.addFeedback").size(), before + 2);
}

TEST_F(PlayerScreenUi, TheMenuExplainsBookmarksAndMakesAStationFromTheSong)
{
    const std::string window = playOwnStation();
    ASSERT_FALSE(window.empty());
    ASSERT_GE(pauseOnTrack(window).index, 0);

    key(window, "Down");
    key(window, "5");
    ASSERT_TRUE(waitForLog("PlayerScreen: state 7\n"));
    Shot shot = look(window, "player-why", 480, 640);
    EXPECT_TRUE(showsMessageStart(shot, "Based on what you've told us so far"));
    key(window, "Return");
    ASSERT_TRUE(waitForLog("PlayerScreen: state 1\n"));

    key(window, "Down");
    key(window, "1");
    ASSERT_TRUE(waitForLog("PlayerScreen: state 4\n"));
    shot = look(window, "player-bookmarked", 480, 640);
    const std::string created = messageText(MSG_BOOKMARK_CREATED);
    EXPECT_TRUE(showsMessageStart(shot, created.substr(0, created.find(' ', 20))));
    EXPECT_EQ(account()["songBookmarks"].asInt(), 1);
    key(window, "Return");
    ASSERT_TRUE(waitForLog("PlayerScreen: state 1\n"));

    const std::vector<std::string> before = stationNames();
    const std::size_t started = startedTracks().size();
    key(window, "Down");
    key(window, "3");
    ASSERT_TRUE(waitForLog("PlayerScreen: state 8\n"));
    ASSERT_TRUE(waitForLog("PlayerScreen: state 1\n"));
    ASSERT_GT(startedTracks().size(), started);
    std::vector<std::string> made = stationNames();
    ASSERT_EQ(made.size(), before.size() + 1);
    std::erase_if(made, [&](const std::string& name) { return std::ranges::count(before, name) > 0; });
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(eventually([&] { return showsStationName(shoot(window, "player-new-station"), made[0]); }))
        << made[0];
}

TEST_F(PlayerScreenUi, TheSmallScreenShowsTheSameInBothOrientations)
{
    const std::string window = playOwnStation("--window-size 240x320");
    ASSERT_FALSE(window.empty());
    const Started playing = pauseOnTrack(window);
    Shot shot = look(window, "player-240x320", 240, 320);
    EXPECT_TRUE(showsStationName(shot, m_strStation)) << m_strStation;
    EXPECT_TRUE(titleAt(shot, playing.title)) << playing.title;
    key(window, "ctrl+r");
    shot = look(window, "player-320x240", 320, 240);
    EXPECT_TRUE(showsStationName(shot, m_strStation)) << m_strStation;
    EXPECT_TRUE(titleAt(shot, playing.title)) << playing.title;
    key(window, "Down");
    look(window, "player-menu-320x240", 320, 240);
}

// Tracks long enough that none ends during the test, and playlists long enough for seven skips.
class PlayerSkipUi : public PlayerScreenUi
{
protected:
    static void SetUpTestSuite() { startSuite(40, {"--ad-every", "0", "--playlist-size", "10"}); }
};

TEST_F(PlayerSkipUi, SixSkipsPassAndTheSeventhShowsTheLimit)
{
    const std::string window = playOwnStation();
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(eventually([&] { return !startedTracks().empty(); }));
    const int first = startedTracks().back().index;
    for (int skip = 1; skip <= 6; ++skip) {
        key(window, "Right");
        // The screen is back to playing as it logs the start, before it takes the next key.
        ASSERT_TRUE(eventually([&] { return startedTracks().back().index == first + skip; }))
            << "skip " << skip;
    }
    key(window, "Right");
    ASSERT_TRUE(waitForLog("PlayerScreen: state 11\n"));
    const Shot shot = look(window, "player-skip-limit", 480, 640);
    EXPECT_TRUE(showsMessageStart(shot, "Sorry, you may only skip six times"));
    EXPECT_EQ(messageText(MSG_SKIP_LIMIT), "Sorry, you may only skip six times per hour.");
    key(window, "Return");
    ASSERT_TRUE(waitForLog("PlayerScreen: state 1\n"));
    EXPECT_EQ(startedTracks().back().index, first + 6);
}

// The window's WM_NAME as the X server holds it, byte for byte. (Under a UTF-8 locale the client
// also sets _NET_WM_NAME, which desktops show; xdotool then no longer finds the window by name, so
// the tests run the client in the C locale, where only WM_NAME changes.)
// The window's title as one of its X properties holds it: WM_NAME, or _NET_WM_NAME (what most
// desktops show).
std::string windowName(const std::string& server, const std::string& window, const char* property = "WM_NAME")
{
    std::string name;
    Display* display = XOpenDisplay(server.c_str());
    if (!display)
        return name;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, std::stoul(window), XInternAtom(display, property, 0), 0, 1024, 0,
                           AnyPropertyType, &type, &format, &items, &after, &data) == 0 &&
        data) {
        name.assign(reinterpret_cast<const char*>(data), items);
        XFree(data);
    }
    XCloseDisplay(display);
    return name;
}

TEST_F(PlayerScreenUi, VolumeKeysChangeWhatTheMediaControlsReportAndTheTitleNamesTheSong)
{
    // The client's media controls on a bus of the test's own, where playerctl reads them.
    velmara::testing::SessionBus bus;
    ASSERT_TRUE(bus.start());
    const ScopedVariable busAddress("DBUS_SESSION_BUS_ADDRESS", bus.address());
    const auto volume = [&] {
        return run("DBUS_SESSION_BUS_ADDRESS='" + bus.address() +
                   "' timeout 10 playerctl --player=velmara volume 2>&1");
    };

    const std::string window = playOwnStation();
    ASSERT_FALSE(window.empty());
    const Started playing = pauseOnTrack(window);
    ASSERT_FALSE(playing.title.empty());
    // The title bar names the song and its artist while it plays (here paused on it).
    std::string name;
    EXPECT_TRUE(eventually([&] {
        name = windowName(s_pServer->display(), window);
        const std::string tail = " \u00B7 Velmara";
        return name.rfind(playing.title + " \u2014 ", 0) == 0 && name.size() > tail.size() &&
               name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    })) << name
        << "\n"
        << logLinesWith("WindowClient: title");
    // The desktop's own title property has the same UTF-8 text, though the client runs in the C locale.
    EXPECT_TRUE(eventually([&] { return windowName(s_pServer->display(), window, "_NET_WM_NAME") == name; }))
        << windowName(s_pServer->display(), window, "_NET_WM_NAME");

    // The level starts where the player's does; + raises it a step, Ctrl+Down and - lower it.
    ASSERT_TRUE(eventually([&] { return volume() == "0.750000"; })) << volume();
    key(window, "plus");
    EXPECT_TRUE(eventually([&] { return volume() == "0.900000"; })) << volume();
    ASSERT_TRUE(waitForLog("WindowClient: volume 90\n"));
    shoot(window, "player-volume-480x640");
    key(window, "ctrl+Down");
    key(window, "ctrl+Down");
    EXPECT_TRUE(eventually([&] { return volume() == "0.600000"; })) << volume();
    key(window, "minus");
    EXPECT_TRUE(eventually([&] { return volume() == "0.450000"; })) << volume();
    // The player screen took none of these as its own Down (the menu) or Up (the station list).
    EXPECT_FALSE(logHasLater("PlayerScreen: state 2\n"));
    EXPECT_FALSE(logHasLater("StationScreen: state 0\n"));

    // What the media controls set is the same level, and the next start begins there.
    EXPECT_EQ(run("DBUS_SESSION_BUS_ADDRESS='" + bus.address() +
                  "' timeout 10 playerctl --player=velmara volume 0.3"),
              "");
    EXPECT_TRUE(eventually([&] { return volume() == "0.300000"; })) << volume();
    ASSERT_EQ(stopClient(), 0);
    const std::string again = followClient(startSignedIn(kRealTimeSink));
    ASSERT_FALSE(again.empty());
    ASSERT_TRUE(waitForLog("PlayerScreen: state 1\n"));
    EXPECT_TRUE(eventually([&] { return volume() == "0.300000"; })) << volume();
    EXPECT_EQ(stopClient(), 0);
}

// Every playlist begins with an audio ad; the songs after it are long enough for the test.
class PlayerAdUi : public PlayerScreenUi
{
protected:
    static void SetUpTestSuite() { startSuite(20, {"--ad-every", "1"}); }
};

TEST_F(PlayerAdUi, TheMenuOnAnAdKeepsEachDigitOnItsItem)
{
    const std::string window = playOwnStation();
    ASSERT_FALSE(window.empty());
    // The ad is the playlist's first track and short: once the song after it plays, Left selects it.
    ASSERT_TRUE(eventually([&] { return startedTracks().size() >= 2; })) << logText();
    ASSERT_EQ(startedTracks().front().index, 0);
    key(window, "Left");
    key(window, "Down");
    ASSERT_TRUE(waitForLog("PlayerScreen: state 2\n"));
    look(window, "player-ad-menu-480x640", 480, 640);
    // "2" is a bookmark, greyed out on an ad: nothing happens; "6" is About, as on a song.
    key(window, "2");
    key(window, "6");
    ASSERT_TRUE(waitForLog("HelpScreen: state ABOUT\n"));
    EXPECT_TRUE(requestsFor("bookmark.addSongBookmark").empty());
    EXPECT_EQ(::kill(m_pid, 0), 0) << "the client is still running";
    EXPECT_EQ(stopClient(), 0);
}

// The suite's X server is its own, so that the test may take it away under the client.
class PlayerDisplayLossUi : public PlayerScreenUi
{
protected:
    static void SetUpTestSuite() { startSuite(20, {"--ad-every", "0"}); }

    // The client's track art files (named by its process id) in the cache folder given.
    std::vector<std::string> artFilesOf(pid_t pid, const std::string& cache) const
    {
        std::vector<std::string> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(cache + "/velmara", error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("art-" + std::to_string(pid) + "-", 0) == 0)
                files.push_back(name);
        }
        return files;
    }
};

TEST_F(PlayerDisplayLossUi, LosingTheXServerClosesTheClientByItsNormalWayOut)
{
    velmara::testing::SessionBus bus;
    ASSERT_TRUE(bus.start());
    const ScopedVariable busAddress("DBUS_SESSION_BUS_ADDRESS", bus.address());
    const ScopedVariable cache("XDG_CACHE_HOME", m_folder.file("cache"));

    const std::string window = playOwnStation();
    ASSERT_FALSE(window.empty());
    const pid_t client = m_pid;
    // The track's art is out for the desktop, in a file that only a normal exit removes.
    ASSERT_TRUE(eventually([&] { return !artFilesOf(client, m_folder.file("cache")).empty(); })) << logText();

    const auto lost = std::chrono::steady_clock::now();
    s_pServer.reset();
    EXPECT_EQ(waitForExit(client, std::chrono::seconds(20)), 0) << logText();
    // A figure for the record, not a limit: the exit is polled every 50 ms.
    RecordProperty("exit_ms_after_display_loss",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - lost)
                                        .count()));
    EXPECT_TRUE(waitForLog("Window: the display went away\n"));
    EXPECT_TRUE(artFilesOf(client, m_folder.file("cache")).empty());
}

} // namespace
