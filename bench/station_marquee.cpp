// The station list's marquee at 480 × 640 on the headless back end (no display, so no blit to a
// window is counted): one tick's partial repaint of only the scrolling name, beside a full repaint
// of the list it would otherwise take (30 stations, the highlighted one with a name too long for
// its row).

#include "base/KeyCodes.h"
#include "base/Messages.h"
#include "session/VelmaraPhone.h"
#include "tests/support/HeadlessClient.h"
#include "ui/StationScreen.h"

#include <benchmark/benchmark.h>

namespace {

class StationList
{
public:
    StationList()
        : m_settings(HeadlessClient::settingsFor(m_folder, 480, 640)),
          m_client(m_settings, m_queue, {SCREEN_STATIONS})
    {
        m_client.initInstance();
        VelmaraPhone& phone = m_client.phone();
        for (int i = 0; i < 30; ++i) {
            const std::string name =
                i == 1 ? "A Station Whose Name Is Far Too Long For The Row It Is Listed In, "
                         "However Wide The Window Is"
                       : "Station Number " + std::to_string(i);
            phone.m_aStations[static_cast<std::size_t>(i)] = std::make_unique<VelmaraStation>(
                "id-" + std::to_string(i), name, "token", true, true, true, false, i == 0);
        }
        phone.m_iNumStations = 30;
        m_client.switchScreen(SCREEN_STATIONS);
        screen().handleKey(VK_DOWN);
        screen().paint(m_client.clientRect());
    }

    StationScreen& screen() { return *dynamic_cast<StationScreen*>(m_client.screenAt(SCREEN_STATIONS)); }
    platform::Rect client() const { return m_client.clientRect(); }

private:
    TempFolder m_folder;
    Settings m_settings;
    platform::MessageQueue m_queue;
    HeadlessClient m_client;
};

void marqueePartialRepaint(benchmark::State& state)
{
    StationList list;
    StationScreen& screen = list.screen();
    if (!screen.marquee().running()) {
        state.SkipWithError("the marquee did not start");
        return;
    }
    for (auto _ : state) {
        screen.handleMessage(WM_TIMER, StationScreen::kMarqueeTimer, 0);
        screen.paint(screen.marquee().rect());
    }
    state.counters["pixels"] = screen.marquee().rect().width() * screen.marquee().rect().height();
}
BENCHMARK(marqueePartialRepaint)->Unit(benchmark::kMicrosecond);

void stationListFullRepaint(benchmark::State& state)
{
    StationList list;
    StationScreen& screen = list.screen();
    const platform::Rect client = list.client();
    for (auto _ : state) {
        screen.handleMessage(WM_TIMER, StationScreen::kMarqueeTimer, 0);
        screen.paint(client);
    }
    state.counters["pixels"] = client.width() * client.height();
}
BENCHMARK(stationListFullRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
