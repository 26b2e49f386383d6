#pragma once

#include <map>
#include <string>

struct Settings;

// Message ids of the texts the screens show.
enum MessageId : int
{
    MSG_TITLE = 1,
    MSG_WINDOW_CLASS = 2,
    MSG_HELP_WHAT_IS = 3,
    MSG_DATA_CHARGES = 4,
    MSG_LOGIN_FAILED = 6,
    MSG_WELCOME = 7,
    MSG_TERMS = 8,
    MSG_NEWSLETTER = 9,
    MSG_CREDENTIALS_MISSING = 10,
    MSG_UPGRADE = 11,
    MSG_EMAIL_IN_USE = 12,
    MSG_DEVICE_LINKED_ELSEWHERE = 13,
    MSG_UNEXPECTED_ERROR = 14,
    MSG_SEARCH_EMPTY = 19,
    MSG_STATION_EXISTS = 20,
    MSG_STATION_NOT_CREATED = 21,
    MSG_SEARCH_NO_MATCH = 22,
    MSG_WHICH_ARTIST = 23,
    MSG_WHICH_SONG = 24,
    MSG_SEARCH_FAILED = 25,
    MSG_SKIP_LIMIT = 27,
    MSG_HELP_ABOUT = 28,
    MSG_RENAME_FAILED = 29,
    MSG_DELETE_FAILED = 30,
    MSG_FILTER_UPDATED = 31,
    MSG_PIN_SET = 32,
    MSG_PIN_INCORRECT = 33,
    MSG_SETTINGS_FAILED = 34,
    MSG_PIN_INVALID = 35,
    MSG_EMAIL_INVALID = 36,
    MSG_PASSWORD_REQUESTED = 37,
    MSG_PASSWORD_TOO_SHORT = 38,
    MSG_BOOKMARK_CREATED = 39,
    MSG_BOOKMARK_FAILED = 40,
    MSG_CREATE_STATION_FAILED = 41,
    MSG_STILL_THERE = 42,
    MSG_MAX_STATIONS = 43,
    MSG_HELP_HOW_IT_WORKS = 44,
    MSG_HELP_CONTROLS = 45,
    MSG_HELP_TROUBLESHOOTING = 46,
    MSG_HELP_MORE = 47,
    MSG_HELP_VOLUME = 48,
    MSG_ACCOUNT_INACTIVE = 50,
    MSG_CONFIRM_EXIT = 51,
    MSG_MAINTENANCE_ACCOUNTS = 52,
    MSG_MAINTENANCE_DELETE = 53,
    MSG_MAINTENANCE_RENAME = 54,
    MSG_MAINTENANCE_BOOKMARKS = 55,
    MSG_MAINTENANCE_RATING = 56,
    MSG_MAINTENANCE_CREATE = 57,
    MSG_BIRTH_YEAR = 58,
    MSG_ZIP_CODE = 59,
    MSG_NETWORK_ERROR = 60,
    MSG_TOO_YOUNG = 62,
    MSG_COUNTRY = 64,
    MSG_MAINTENANCE = 65,
    // The listener's own service.
    MSG_OWN_SERVICE_FAILED = 101,
    MSG_NO_MUSIC_YET = 102,
    MSG_OWN_SERVICE_STARTING = 103,
    MSG_READING_MUSIC = 104,
};

// The program's message texts, read from messages.json in the resource folder. The texts name the
// service's addresses as {supportUrl}, {termsUrl}, {webSite}, {supportEmail} and {newsletterName};
// loading puts the settings' values in their place.
class MessageTable
{
public:
    // False, with a diagnostic, when the file cannot be read or is not an object of texts; the
    // table is empty then.
    bool load(const Settings& settings);

    // The text in UTF-8, or an empty text for an id the table does not have.
    std::string text(int id) const;

private:
    std::map<int, std::string> m_aTexts;
};
