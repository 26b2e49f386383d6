// The player screen at 480 × 640 on the headless back end (no display, so no blit to a window is
// counted): a full repaint with four slides of album art, rating icons and a banner; the same with
// the menu open over the dimmed screen; and the once-a-second partial repaint of only the progress
// strip under the playing slide, while the real player plays a long silent file into a sink that
// keeps time.

#include "base/Idle.h"
#include "base/Messages.h"
#include "player/WMPPlayer.h"
#include "session/VelmaraPhone.h"
#include "tests/support/HeadlessClient.h"
#include "tests/support/SilentWav.h"
#include "ui/PlayerScreen.h"

#include <benchmark/benchmark.h>

namespace {

// Sets up a playing player screen for the repaint benchmarks. A headless client gets one station
// and six tracks with art. The current index is set to 3 before nextTrack so that a track remains
// after the one that plays. A banner is added once playback is up, then one untimed paint is made.
class PlayingScreen
{
public:
    // Relies on the fields' declaration order: m_folder exists before settingsFor reads it, and
    // m_settings and m_queue before m_client is built with them. Reordering the fields would pass
    // unconstructed objects.
    PlayingScreen() : m_settings(settingsFor(m_folder)), m_client(m_settings, m_queue, {SCREEN_PLAYER})
    {
        m_client.initInstance();
        recordInteraction();
        VelmaraPhone& phone = m_client.phone();
        phone.addStation(std::make_unique<VelmaraStation>("s1", "Evening Harbour Radio", "token", true, true,
                                                          true, false, false));
        // The phone keeps ownership of the station; this is only the pointer the screen reads.
        phone.m_pCurrentStation = phone.stationAt(0);
        // One silent WAV is passed as both URL arguments of every track.
        const std::string url = "file://" + writeSilentWav(m_folder, 60);
        // A track after the playing one, so that no playlist is asked for (nobody is signed in).
        for (int i = 0; i < 6; ++i) {
            auto track = std::make_unique<VelmaraTrack>(
                "t" + std::to_string(i), "A Song Title Long Enough To Wrap Onto Its Second Line",
                "The Lantern Collective", url, url, "", "Evenings on the Quay", "", "", "", true, i % 3 - 1);
            // Tracks 0 to 3 are marked played. The constructor's last argument cycles -1, 0, 1
            // over the six tracks.
            track->m_bPlayed = i < 4;
            track->m_bBannerDone = true;
            track->m_pAlbumArt = art(i);
            // The track list is changed only while holding m_csQueue, as for the banner below.
            std::lock_guard lock(phone.m_csQueue);
            phone.m_aTracks.push_back(std::move(track));
        }
        phone.m_iCurrentTrack = 3;
        m_client.switchScreen(SCREEN_PLAYER);
        phone.nextTrack();
        // Pumps the client's messages for up to 20 seconds until the screen is playing and the
        // player reports progress; WM_QUIT is read but not dispatched. If the deadline passes,
        // playerFullRepaint and progressStripRepaint see playing() false and skip.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline &&
               !(screen().state() == PlayerScreen::STATE_PLAYING && m_client.player()->progress())) {
            platform::Message message;
            if (m_queue.get(message, std::chrono::milliseconds(20)) && message.message != WM_QUIT)
                m_client.dispatch(message);
        }
        {
            std::lock_guard lock(phone.m_csQueue);
            auto banner = std::make_unique<BannerAd>("", "", "https://ads.example/landing");
            // A 300 × 50 banner image, attached to whichever track is current once playback has
            // started.
            banner->m_pImage = image(300, 50, {160, 30, 90});
            phone.currentTrack()->m_pBanner = std::move(banner);
        }
        screen().paint(client());
    }

    bool playing()
    {
        return screen().state() == PlayerScreen::STATE_PLAYING && m_client.player()->progress();
    }
    // The screen registered under SCREEN_PLAYER must be a PlayerScreen, since the cast result is
    // dereferenced unchecked.
    PlayerScreen& screen() { return *dynamic_cast<PlayerScreen*>(m_client.screenAt(SCREEN_PLAYER)); }
    platform::Rect client() const { return m_client.clientRect(); }

private:
    static Settings settingsFor(const TempFolder& folder)
    {
        Settings settings = HeadlessClient::settingsFor(folder, 480, 640);
        settings.audioSink = "fakesink sync=true";
        return settings;
    }
    // Fills the rectangle, draws an inner block from a quarter to three quarters of each side,
    // then writes and decodes a PNG so the image comes through the same decoder as file data.
    // Every call overwrites the same image.png.
    std::unique_ptr<platform::Image> image(int width, int height, platform::Color color)
    {
        platform::Canvas canvas(width, height);
        canvas.fillRect({0, 0, width, height}, color);
        canvas.fillRect({width / 4, height / 4, width * 3 / 4, height * 3 / 4}, {240, 200, 60});
        const std::string path = m_folder.file("image.png");
        canvas.writePng(path);
        return platform::Image::decode(TempFolder::read(path));
    }
    std::unique_ptr<platform::Image> art(int i)
    {
        // 167 × 167 art whose first colour component is 40 × i: 0, 40, … 200 for tracks 0 to 5,
        // within a byte.
        return image(167, 167, {static_cast<std::uint8_t>(40 * i), 90, 160});
    }

    TempFolder m_folder;
    Settings m_settings;
    platform::MessageQueue m_queue;
    HeadlessClient m_client;
};

void playerFullRepaint(benchmark::State& state)
{
    PlayingScreen player;
    if (!player.playing()) {
        state.SkipWithError("the player did not start playing");
        return;
    }
    const platform::Rect client = player.client();
    for (auto _ : state)
        player.screen().paint(client);
    // The area repainted on each iteration.
    state.counters["pixels"] = client.width() * client.height();
}
BENCHMARK(playerFullRepaint)->Unit(benchmark::kMicrosecond);

void playerMenuRepaint(benchmark::State& state)
{
    PlayingScreen player;
    // Here the menu state is forced directly and timed without checking that playback started.
    player.screen().setState(PlayerScreen::STATE_MENU);
    const platform::Rect client = player.client();
    for (auto _ : state)
        player.screen().paint(client);
}
BENCHMARK(playerMenuRepaint)->Unit(benchmark::kMicrosecond);

void progressStripRepaint(benchmark::State& state)
{
    PlayingScreen player;
    PlayerScreen& screen = player.screen();
    if (!player.playing() || screen.progressRect().empty()) {
        state.SkipWithError("no progress strip to repaint");
        return;
    }
    const platform::Rect strip = screen.progressRect();
    for (auto _ : state) {
        // Each iteration delivers the progress timer tick and then paints only progressRect, so
        // the figure includes handling the tick.
        screen.handleMessage(WM_TIMER, PlayerScreen::kProgressTimer, 0);
        screen.paint(strip);
    }
    state.counters["pixels"] = strip.width() * strip.height();
}
BENCHMARK(progressStripRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
