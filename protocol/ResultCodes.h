#pragma once

#include <cstdint>

// Codes returned by every service operation and posted as the wParam of its completion message.
// Values at and above 100000 are the client's own; 1000 to 1028 are the service's refusals.
using ResultCode = std::int32_t;

constexpr ResultCode VELMARA_SUCCESS = 100000;
constexpr ResultCode VELMARA_ERROR_NETWORK = 100002;
constexpr ResultCode VELMARA_ERROR_MISSING_DATA = 100003;
constexpr ResultCode VELMARA_ERROR_NOT_SIGNED_IN = 100005;
constexpr ResultCode VELMARA_ERROR_OUT_OF_MEMORY = 100006;
constexpr ResultCode VELMARA_ERROR_STATION_EXISTS = 100008;
constexpr ResultCode VELMARA_RETRYING_PLAYLIST = 100010;
constexpr ResultCode VELMARA_REAUTHENTICATING = 100011;
// The service could not be reached; the session tries again after a pause.
constexpr ResultCode VELMARA_RECONNECTING = 100013;
// A completion for a queue, station or track that is no longer there: the main window drops it.
constexpr ResultCode VELMARA_STALE_REPLY = 100012;
constexpr ResultCode VELMARA_AD_WITHOUT_AUDIO = 200000;

constexpr ResultCode ERROR_MAINTENANCE_MODE = 1000;
constexpr ResultCode ERROR_INVALID_AUTH_TOKEN = 1001;
constexpr ResultCode ERROR_INVALID_LOGIN = 1002;
constexpr ResultCode ERROR_ACCOUNT_NOT_ACTIVE = 1003;
constexpr ResultCode ERROR_USER_NOT_ACTIVE = 1004;
constexpr ResultCode ERROR_MAX_STATIONS_REACHED = 1005;
constexpr ResultCode ERROR_DEVICE_NOT_FOUND = 1009;
constexpr ResultCode ERROR_INVALID_USERNAME = 1011;
constexpr ResultCode ERROR_INVALID_PASSWORD = 1012;
constexpr ResultCode ERROR_USERNAME_ALREADY_EXISTS = 1013;
constexpr ResultCode ERROR_DEVICE_ALREADY_ASSOCIATED = 1014;
constexpr ResultCode ERROR_PIN_INCORRECT = 1018;
constexpr ResultCode ERROR_PIN_NOT_ACCEPTED = 1020;
// The station list treats this unnamed code as a network failure.
constexpr ResultCode ERROR_STATION_LIST_UNAVAILABLE = 1023;
constexpr ResultCode ERROR_INVALID_ZIP_CODE = 1024;
constexpr ResultCode ERROR_INVALID_BIRTH_YEAR = 1025;
constexpr ResultCode ERROR_USER_TOO_YOUNG = 1026;
constexpr ResultCode ERROR_INVALID_COUNTRY_CODE = 1028;
