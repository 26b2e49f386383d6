#include "platform/Canvas.h"
#include "tests/ui/LoginUi.h"

#include <algorithm>

namespace {

using namespace window_ui;

constexpr std::uint32_t kOrange = 0xFF9900;
// Where the station list's rows begin, from the window's left edge.
constexpr int kRowLeft = 13;

struct Listed
{
    std::string id;
    std::string name;
    std::string token;
};

class StationScreenUi : public LoginUi
{
protected:
    // Signs in and waits for the station list; returns the window id.
    std::string openList(const std::string& extra = "")
    {
        const std::string window = startSignedIn(extra);
        m_strLog = m_strSignInLog;
        m_logOffset = 0;
        m_pid = m_clients.empty() ? -1 : m_clients.back();
        if (window.empty() || !waitForState(0))
            return {};
        return window;
    }
    bool waitForState(int state)
    {
        return waitForLog("StationScreen: state " + std::to_string(state) + "\n");
    }

    // Back from the player to the list. The player takes no keys while it shows that the next
    // sound is on its way, which with two-second tracks is often: Back is pressed until it is taken.
    bool backToList(const std::string& window)
    {
        const std::string line = "StationScreen: state 0\n";
        for (int tries = 0; tries < 20; ++tries) {
            key(window, "Escape");
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            while (std::chrono::steady_clock::now() < deadline) {
                if (const std::size_t at = logText().find(line, m_logOffset); at != std::string::npos) {
                    m_logOffset = at + line.size();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ADD_FAILURE() << "the player never went back to the list; the client's log:\n" << logText();
        return false;
    }

    // The demo account's stations in the order the client lists them, as a second session of the
    // demo listener reads them from the service.
    std::vector<Listed> serviceStations()
    {
        std::vector<Listed> listed;
        const auto phone = demoSession();
        if (!phone || phone->getStations() != VELMARA_SUCCESS) {
            ADD_FAILURE() << "the service's station list could not be read";
            return listed;
        }
        for (int i = 0; i < phone->stationCount(); ++i) {
            const VelmaraStation* station = phone->stationAt(i);
            listed.push_back({station->stationId, station->stationName, station->stationToken});
        }
        return listed;
    }
    std::unique_ptr<VelmaraPhone> demoSession()
    {
        auto phone = handset();
        phone->m_strUsername = s_pService->demoEmail();
        phone->m_strPassword = s_pService->demoPassword();
        if (phone->authenticateVendor() != VELMARA_SUCCESS || phone->login() != VELMARA_SUCCESS)
            return nullptr;
        return phone;
    }
    static int indexOf(const std::vector<Listed>& stations, const std::string& name)
    {
        for (std::size_t i = 0; i < stations.size(); ++i) {
            if (stations[i].name == name)
                return static_cast<int>(i);
        }
        return -1;
    }
    // Stations of the demo account for this test alone, so that the account's own stations stay
    // as they are for the other tests; the test's end deletes what is left of them.
    std::vector<Listed> addStations(int count)
    {
        const std::vector<Listed> before = serviceStations();
        adminPost("/admin/fill-stations", R"({"username": ")" + s_pService->demoEmail() + R"(", "count": )" +
                                              std::to_string(count) + "}");
        for (const Listed& station : serviceStations()) {
            const bool old = std::any_of(before.begin(), before.end(),
                                         [&](const Listed& known) { return known.id == station.id; });
            if (!old)
                m_added.push_back(station);
        }
        EXPECT_EQ(static_cast<int>(m_added.size()), count);
        return m_added;
    }
    void TearDown() override
    {
        LoginUi::TearDown();
        if (m_added.empty())
            return;
        adminPost("/admin/maintenance", R"({"on": false})");
        if (const auto phone = demoSession()) {
            for (const Listed& station : m_added)
                phone->deleteStation(station.token);
        }
    }

    // Moves the highlight from row `from` to row `to` (station indexes) with the arrow keys.
    void moveHighlight(const std::string& window, int from, int to)
    {
        for (; from < to; ++from)
            key(window, "Down");
        for (; from > to; --from)
            key(window, "Up");
    }

    // The top of the row that shows name at the list's left edge, as the screen draws it (white on
    // blue, or black on orange when highlighted), or -1 when no row shows it.
    static int rowShowing(const Shot& shot, const std::string& name, bool highlighted)
    {
        platform::Canvas canvas(shot.width(), 40);
        const platform::Font font;
        const int rowHeight = canvas.metrics(font).height + 2;
        const std::string text = " " + name;
        const int width = std::min(canvas.textWidth(text, font), shot.width() - 2 * kRowLeft);
        platform::Rect row{0, 0, shot.width(), rowHeight};
        canvas.fillRect(row, highlighted ? platform::Color{255, 153, 0} : platform::Color{51, 102, 153});
        canvas.drawText(text, row,
                        platform::text::kLeft | platform::text::kVCenter | platform::text::kSingleLine |
                            platform::text::kNoPrefix,
                        highlighted ? platform::Color{0, 0, 0} : platform::Color{255, 255, 255}, font);
        for (int top = 0; top + rowHeight <= shot.height(); ++top) {
            bool same = true;
            for (int y = 0; y < rowHeight && same; ++y) {
                for (int x = 0; x < width && same; ++x)
                    same = shot.at(kRowLeft + x, top + y) == canvas.pixel(x, y);
            }
            if (same)
                return top;
        }
        return -1;
    }
    static bool shows(const Shot& shot, const std::string& name)
    {
        return rowShowing(shot, name, false) >= 0 || rowShowing(shot, name, true) >= 0;
    }
    // The left soft key's half of the bar holds a label.
    static bool leftSoftKeyShown(const Shot& shot)
    {
        for (int y = shot.height() - 22; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width() / 4; ++x) {
                if (shot.at(x, y) != kBar)
                    return true;
            }
        }
        return false;
    }
    // Waits until the service has taken a request of that method whose text holds fragment.
    bool serviceTook(const std::string& method, const std::string& fragment)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            for (const std::string& text : requestsFor(method)) {
                if (text.find(fragment) != std::string::npos)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // The frames of part of the window (the marquee's steps) the client has presented since its last
    // whole frame at that size, after the last line found.
    std::size_t partFramesSinceWhole(int width, int height) const
    {
        const std::string whole =
            kPresented + std::to_string(width) + "x" + std::to_string(height) + " at 0,0\n";
        const std::string text = logText();
        std::size_t from = m_logOffset;
        if (const std::size_t last = text.rfind(whole); last != std::string::npos && last >= m_logOffset)
            from = last + whole.size();
        std::size_t parts = 0;
        for (std::size_t at = text.find(kPresented, from); at != std::string::npos;
             at = text.find(kPresented, at + 1))
            ++parts;
        return parts;
    }
    // Waits until the client has presented that many frames of part of the window since its last
    // whole one.
    bool waitForPartFrames(int width, int height, std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (partFramesSinceWhole(width, height) < count) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "fewer than " << count
                              << " frames of part of the window; the client's log:\n"
                              << logText();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::vector<Listed> m_added;
};

TEST_F(StationScreenUi, TheDemoStationsAreListedMedleycastFirstAndTheOneChosenPlaysAgainAtTheNextStart)
{
    std::string window = openList();
    ASSERT_FALSE(window.empty());
    const std::vector<Listed> stations = serviceStations();
    ASSERT_GE(stations.size(), 3u);
    EXPECT_EQ(stations[0].name, "Medleycast");

    const Shot shot = shootDrawn(window, "stations-480x640", 480, 640);
    int above = -1;
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const int top = rowShowing(shot, stations[i].name, i == 0);
        EXPECT_GT(top, above) << stations[i].name << " is listed in its place";
        above = top;
    }

    adminPost("/admin/reset-requests", "{}");
    key(window, "Down");
    key(window, "Return");
    EXPECT_TRUE(serviceTook("station.getPlaylist", "\"stationToken\":\"" + stations[1].token + "\""));
    EXPECT_TRUE(registryHolds("lastStation=s:" + stations[1].id));
    EXPECT_EQ(stopClient(), 0);

    adminPost("/admin/reset-requests", "{}");
    window = startSignedIn();
    ASSERT_FALSE(window.empty());
    m_strLog = m_strSignInLog;
    m_logOffset = 0;
    m_pid = m_clients.back();
    EXPECT_TRUE(waitForLog("StationScreen: back to the station played last, " + stations[1].id));
    EXPECT_TRUE(serviceTook("station.getPlaylist", "\"stationToken\":\"" + stations[1].token + "\""));
    EXPECT_EQ(stopClient(), 0);
}

TEST_F(StationScreenUi, RenamingWithUtf8AndDeletingShowInTheListAndDeletingThePlayingOneStopsIt)
{
    const std::vector<Listed> added = addStations(3);
    ASSERT_EQ(added.size(), 3u);
    const std::string window = openList();
    ASSERT_FALSE(window.empty());
    std::vector<Listed> stations = serviceStations();

    // Renamed to UTF-8 text, the station's row shows the new name, highlighted.
    int selected = 0;
    const std::string renamed = "Caf\xC3\xA9 Zo\xC3\xAB \xE2\x9C\x93";
    const int toRename = indexOf(stations, added[0].name);
    moveHighlight(window, selected, toRename);
    selected = toRename;
    key(window, "F2");
    key(window, "2");
    ASSERT_TRUE(waitForState(5));
    type(window, renamed);
    key(window, "Return");
    ASSERT_TRUE(waitForState(6));
    ASSERT_TRUE(waitForState(0));
    Shot shot = shootDrawn(window, "stations-renamed", 480, 640);
    EXPECT_GE(rowShowing(shot, renamed, true), 0);
    EXPECT_FALSE(shows(shot, added[0].name));
    stations = serviceStations();
    EXPECT_GE(indexOf(stations, renamed), 0) << "the service keeps the new name";

    // Deleted, a station leaves the list and the highlight moves to the row above.
    const int toDelete = indexOf(stations, added[1].name);
    ASSERT_GE(toDelete, 0);
    moveHighlight(window, selected, toDelete);
    key(window, "F2");
    key(window, "1");
    ASSERT_TRUE(waitForState(2));
    key(window, "F2");
    ASSERT_TRUE(waitForState(3));
    ASSERT_TRUE(waitForState(0));
    selected = toDelete - 1;
    shot = shootDrawn(window, "stations-deleted", 480, 640);
    EXPECT_FALSE(shows(shot, added[1].name));
    EXPECT_GE(rowShowing(shot, stations[static_cast<std::size_t>(selected)].name, true), 0);
    stations = serviceStations();
    EXPECT_EQ(indexOf(stations, added[1].name), -1);

    // The playing station: the player stops before the request goes, and nothing plays after.
    const int playing = indexOf(stations, added[2].name);
    ASSERT_GE(playing, 0);
    moveHighlight(window, selected, playing);
    key(window, "Return");
    ASSERT_TRUE(serviceTook("station.getPlaylist", "\"stationToken\":\"" + stations[playing].token + "\""));
    ASSERT_TRUE(waitForLog("WMPPlayerPlayFromURL: playing"));
    ASSERT_TRUE(backToList(window));
    EXPECT_TRUE(leftSoftKeyShown(shootDrawn(window, "stations-now-playing", 480, 640)));
    key(window, "F2");
    key(window, "1");
    ASSERT_TRUE(waitForState(2));
    const std::size_t confirmed = m_logOffset;
    key(window, "F2");
    ASSERT_TRUE(waitForState(3));
    const std::size_t busy = m_logOffset;
    ASSERT_TRUE(waitForState(0));
    shot = shootDrawn(window, "stations-playing-deleted", 480, 640);
    EXPECT_FALSE(shows(shot, added[2].name));
    EXPECT_FALSE(leftSoftKeyShown(shot)) << "no Now Playing key once nothing plays";
    EXPECT_EQ(indexOf(serviceStations(), added[2].name), -1);
    const std::string text = logText();
    const std::size_t stopped = text.find("WMPPlayer::stop: success", confirmed);
    EXPECT_LT(stopped, busy) << "the player stops before the deletion is asked for";
    EXPECT_EQ(text.find("WMPPlayerPlayFromURL", busy), std::string::npos) << "nothing plays after";
    EXPECT_EQ(stopClient(), 0);
}

TEST_F(StationScreenUi, MaintenanceRefusesDeletingWith53AndRenamingWith54)
{
    const std::vector<Listed> added = addStations(1);
    ASSERT_FALSE(added.empty());
    const std::string window = openList("--window-size 240x320");
    ASSERT_FALSE(window.empty());
    const std::vector<Listed> stations = serviceStations();
    moveHighlight(window, 0, indexOf(stations, added[0].name));

    adminPost("/admin/maintenance", R"({"on": true})");
    key(window, "F2");
    key(window, "2");
    ASSERT_TRUE(waitForState(5));
    type(window, "Not now");
    key(window, "Return");
    ASSERT_TRUE(waitForState(16));
    Shot shot = shootDrawn(window, "stations-maintenance-rename-240x320", 240, 320);
    EXPECT_FALSE(shows(shot, added[0].name)) << "the message takes the list's place";
    key(window, "Return");
    ASSERT_TRUE(waitForState(0));

    key(window, "F2");
    key(window, "1");
    ASSERT_TRUE(waitForState(2));
    key(window, "F2");
    ASSERT_TRUE(waitForState(15));
    shootDrawn(window, "stations-maintenance-delete-240x320", 240, 320);
    key(window, "Return");
    ASSERT_TRUE(waitForState(0));
    adminPost("/admin/maintenance", R"({"on": false})");

    shot = shootDrawn(window, "stations-after-maintenance-240x320", 240, 320);
    EXPECT_GE(rowShowing(shot, added[0].name, true), 0) << "the station is there as it was";
    EXPECT_GE(indexOf(serviceStations(), added[0].name), 0);
    const std::string text = logText();
    EXPECT_LT(text.find("StationScreen: state 16\n"), text.find("StationScreen: state 15\n"));
    EXPECT_EQ(stopClient(), 0);
}

TEST_F(StationScreenUi, EscapeClosesTheMenuAndTheListTakesKeysAgain)
{
    const std::string window = openList();
    ASSERT_FALSE(window.empty());
    const Shot list = shootDrawn(window, "stations-before-menu-480x640", 480, 640);
    key(window, "F2");
    ASSERT_TRUE(waitForState(1));
    const Shot menu = shootDrawn(window, "stations-menu-480x640", 480, 640);
    key(window, "Escape");
    ASSERT_TRUE(waitForState(0));
    // The menu is gone from the picture too: the list looks as it did before it opened.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Shot closed = shootDrawn(window, "stations-menu-closed-480x640", 480, 640);
    auto differs = [](const Shot& a, const Shot& b) {
        int count = 0;
        for (int y = 0; y < a.height() && y < b.height(); y += 4) {
            for (int x = 0; x < a.width() && x < b.width(); x += 4)
                count += a.at(x, y) != b.at(x, y);
        }
        return count;
    };
    while (differs(closed, menu) < 50 && std::chrono::steady_clock::now() < deadline)
        closed = shootDrawn(window, "stations-menu-closed-480x640", 480, 640);
    EXPECT_GE(differs(closed, menu), 50) << "the menu still shows";
    EXPECT_LT(differs(closed, list), differs(closed, menu));
    // The window is still up and opens its menu again.
    key(window, "F2");
    ASSERT_TRUE(waitForState(1));
    EXPECT_EQ(stopClient(), 0);
}

struct OverlaySize
{
    int width, height, margin;
};

class KeysAtEverySize : public StationScreenUi, public ::testing::WithParamInterface<OverlaySize>
{
};

TEST_P(KeysAtEverySize, F10ListsTheKeysOverTheScreenAndAnyKeyClosesIt)
{
    const OverlaySize upright = GetParam();
    const std::string window =
        openList("--window-size " + std::to_string(upright.width) + "x" + std::to_string(upright.height));
    ASSERT_FALSE(window.empty());
    for (const OverlaySize size : {upright, OverlaySize{upright.height, upright.width, upright.margin}}) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        key(window, "F10");
        ASSERT_TRUE(waitForLog("WindowClient: keys of screen 2 shown\n")) << name;
        // The panel's orange frame, taken once it is drawn.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        Shot shot = shootDrawn(window, "keys-stations-" + name, size.width, size.height);
        while (shot.at(size.margin, size.height / 2) != kOrange &&
               std::chrono::steady_clock::now() < deadline)
            shot = shootDrawn(window, "keys-stations-" + name, size.width, size.height);
        EXPECT_EQ(shot.at(size.margin, size.height / 2), kOrange) << name;
        // Escape closes the list and nothing else: the list stays, its menu does not open.
        key(window, "Escape");
        while (shot.at(size.margin, size.height / 2) == kOrange &&
               std::chrono::steady_clock::now() < deadline)
            shot = shootDrawn(window, "keys-closed-" + name, size.width, size.height);
        EXPECT_NE(shot.at(size.margin, size.height / 2), kOrange) << name;
        key(window, "ctrl+r");
    }
    EXPECT_EQ(logText().find("StationScreen: state 1\n", m_logOffset), std::string::npos) << "no menu opened";
    EXPECT_EQ(stopClient(), 0);
}

INSTANTIATE_TEST_SUITE_P(UprightAndTurned, KeysAtEverySize,
                         ::testing::Values(OverlaySize{240, 320, 6}, OverlaySize{480, 640, 16}),
                         [](const auto& info) { return std::to_string(info.param.width); });

// How many pixels of the keys' orange lie in the rectangle of the shot.
int orangeIn(const Shot& shot, int left, int top, int right, int bottom)
{
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            count += shot.at(x, y) == kOrange;
    return count;
}

TEST_F(StationScreenUi, TheKeyListScrollsWhereItDoesNotFitAndAnyOtherKeyClosesIt)
{
    const std::string window = openList("--window-size 240x320");
    ASSERT_FALSE(window.empty());
    key(window, "ctrl+r");
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    // The arrows' column inside the panel's frame (the panel keeps 6 px from the edges).
    const auto upArrow = [](const Shot& shot) { return orangeIn(shot, kWidth - 24, 7, kWidth - 7, 17); };
    const auto downArrow = [](const Shot& shot) {
        return orangeIn(shot, kWidth - 24, kHeight - 17, kWidth - 7, kHeight - 7);
    };
    const auto shootUntil = [&](const std::string& name, const auto& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        Shot shot = shootDrawn(window, name, kWidth, kHeight);
        while (!done(shot) && std::chrono::steady_clock::now() < deadline)
            shot = shootDrawn(window, name, kWidth, kHeight);
        return shot;
    };
    key(window, "F10");
    ASSERT_TRUE(waitForLog("WindowClient: keys of screen 2 shown\n"));
    const Shot first =
        shootUntil("keys-scroll-top-320x240", [&](const Shot& shot) { return downArrow(shot) > 5; });
    EXPECT_GT(downArrow(first), 5) << "no sign of more below";
    EXPECT_EQ(upArrow(first), 0);

    // Down moves it a line; the wheel the rest of the way.
    key(window, "Down");
    ASSERT_TRUE(waitForLog("WindowClient: keys scrolled to 1 of "));
    const int most = std::atoi(logText().c_str() + m_logOffset);
    ASSERT_GT(most, 1);
    for (int line = 2; line <= most; ++line) {
        wheel(window, kWidth / 2, kHeight / 2, 5);
        ASSERT_TRUE(waitForLog("WindowClient: keys scrolled to " + std::to_string(line) + " of ")) << line;
    }
    const Shot last = shootUntil("keys-scroll-end-320x240",
                                 [&](const Shot& shot) { return upArrow(shot) > 5 && downArrow(shot) == 0; });
    EXPECT_GT(upArrow(last), 5) << "no sign of more above";
    EXPECT_EQ(downArrow(last), 0) << "the end still says there is more";
    // Past the end nothing moves, and the list stays.
    key(window, "Down");
    wheel(window, kWidth / 2, kHeight / 2, 4);
    ASSERT_TRUE(waitForLog("WindowClient: keys scrolled to " + std::to_string(most - 1) + " of "));
    key(window, "Up");
    ASSERT_TRUE(waitForLog("WindowClient: keys scrolled to " + std::to_string(most - 2) + " of "));

    // Any other key closes it, and does nothing else: the station list's menu stays shut.
    key(window, "Escape");
    const Shot closed = shootUntil("keys-scroll-closed-320x240",
                                   [&](const Shot& shot) { return shot.at(6, kHeight / 2) != kOrange; });
    EXPECT_NE(closed.at(6, kHeight / 2), kOrange);
    EXPECT_EQ(logText().find("StationScreen: state 1\n", m_logOffset), std::string::npos) << "no menu opened";
    EXPECT_EQ(stopClient(), 0);
}

TEST_F(StationScreenUi, TheRenameDialogKeepsItsTextAcrossATurn)
{
    const std::vector<Listed> added = addStations(1);
    ASSERT_FALSE(added.empty());
    const std::string window = openList("--window-size 240x320");
    ASSERT_FALSE(window.empty());
    moveHighlight(window, 0, indexOf(serviceStations(), added[0].name));
    key(window, "F2");
    key(window, "2");
    ASSERT_TRUE(waitForState(5));
    type(window, "Turned ");
    shootDrawn(window, "stations-rename-240x320", 240, 320);
    key(window, "ctrl+r");
    shootDrawn(window, "stations-rename-320x240", 320, 240);
    type(window, "Around");
    key(window, "Return");
    ASSERT_TRUE(waitForState(0));
    EXPECT_GE(indexOf(serviceStations(), "Turned Around"), 0);
    EXPECT_EQ(stopClient(), 0);
}

TEST_F(StationScreenUi, ALongNameScrollsInsideItsOwnRow)
{
    const std::vector<Listed> added = addStations(1);
    ASSERT_FALSE(added.empty());
    const std::string window = openList("--window-size 240x320");
    ASSERT_FALSE(window.empty());
    moveHighlight(window, 0, indexOf(serviceStations(), added[0].name));
    key(window, "F2");
    key(window, "2");
    ASSERT_TRUE(waitForState(5));
    type(window, "A Station Whose Name Is Far Too Long For Any Row Of This Little Screen");
    key(window, "Return");
    ASSERT_TRUE(waitForState(0));

    // The marquee draws its row once as it starts, and again at each step once the pause before the
    // text moves is over: the first picture is taken once it moves, the second two steps later, well
    // before the text reaches its end.
    ASSERT_TRUE(waitForPartFrames(240, 320, 2));
    const Shot first = shoot(window, "stations-marquee-1");
    ASSERT_TRUE(waitForPartFrames(240, 320, partFramesSinceWhole(240, 320) + 2));
    const Shot second = shoot(window, "stations-marquee-2");
    ASSERT_EQ(first.width(), 240);
    ASSERT_EQ(second.width(), 240);

    // The highlighted row, and its name part left of the " PLAY " label.
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < first.height(); ++y) {
        if (first.at(kRowLeft + 1, y) == kOrange && second.at(kRowLeft + 1, y) == kOrange) {
            if (top < 0)
                top = y;
            bottom = y + 1;
        }
    }
    ASSERT_GE(top, 0);
    platform::Canvas canvas(10, 10);
    const int labelLeft = 240 - kRowLeft - canvas.textWidth(" PLAY ", platform::Font{});
    int changed = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            if (first.at(x, y) == second.at(x, y))
                continue;
            ++changed;
            EXPECT_TRUE(y >= top && y < bottom && x >= kRowLeft && x < labelLeft)
                << "(" << x << ", " << y << ") changed outside the name";
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(changed, 0) << "the name moved";
    EXPECT_EQ(stopClient(), 0);
}

} // namespace
