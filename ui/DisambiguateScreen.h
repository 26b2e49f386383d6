#pragma once

#include "ui/Disambiguation.h"
#include "ui/Screen.h"

#include <json/value.h>
#include <string>
#include <vector>

// Reads the last search's artists and songs: creates the station at once when one entry settles
// it, else asks whether the artist or the song was meant and then which one, and hands the new
// station to the player.
class DisambiguateScreen : public Screen
{
public:
    enum State : int
    {
        STATE_NONE = -1,
        STATE_NO_RESULTS = 0,
        STATE_CHOICE = 1,
        STATE_ARTISTS = 2,
        STATE_SONGS = 3,
        STATE_CREATING = 4,
        STATE_NOT_CREATED = 5,
        STATE_EXISTS = 6,
        STATE_NETWORK = 7,
        STATE_MAX_STATIONS = 9,
        STATE_MAINTENANCE = 10,
    };
    // The service's lists are cut to this many entries.
    static constexpr int kMaxEntries = 100;
    static constexpr int kRowInset = 9;

    struct Entry
    {
        std::string text;
        std::string musicToken;
    };

    explicit DisambiguateScreen(Shell& shell);

    bool handleKey(std::uintptr_t key) override;
    bool handleTap(std::uintptr_t wParam, std::intptr_t lParam) override;
    std::intptr_t handleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void paint(const platform::Rect& rect) override;
    void activate() override;

    int state() const { return m_iState; }
    int selectedRow() const { return m_iSelected; }
    int firstVisibleRow() const { return m_iFirstVisible; }
    // The rows of the list shown now: the two kinds, the artists or the songs.
    std::vector<std::string> rowTexts() const;
    // The state a failed creation or playlist fetch shows.
    static int stateForError(int code);

private:
    void setState(int state);
    void act(Disambiguation decision);
    void createFrom(const Json::Value& entry);
    // Asks the service for a station of that music; kept so that Retry can ask again.
    void createStation(const std::string& musicToken);
    void fillEntries(bool artists);
    void select();
    void moveSelection(int step);
    int rowCount() const;
    SearchCounts counts() const;
    std::string title() const;
    void paintList();

    int m_iState = STATE_NONE;
    std::vector<Entry> m_aArtists;
    std::vector<Entry> m_aSongs;
    int m_iSelected = 0;
    int m_iFirstVisible = 0;
    int m_iVisibleRows = 1;
    platform::Rect m_list{};
    std::vector<platform::Rect> m_aRowHits;
    std::string m_strMusicToken;
};
