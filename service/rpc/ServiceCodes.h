#pragma once

#include "protocol/ResultCodes.h"

namespace service {

// The stand-in's own refusal codes, for what the client never causes but a broken or hostile
// request can. They lie outside the range the client gives names to, so screens show their
// generic message for them.
constexpr int kCodeMalformedBody = 1101; // not hex, not enciphered with the request key, not a JSON object
constexpr int kCodeInvalidMember = 1102; // a member is missing or of the wrong type
constexpr int kCodeUnknownMethod = 1103;
constexpr int kCodeUnknownItem = 1104; // no such station, track, music or ad token
constexpr int kCodeNotAllowed = 1105;  // for example renaming the Medleycast station
constexpr int kCodeWrongScheme = 1106; // the method is served over the other of http and https

// A write the database refused (a full disk, a read-only file). The client's codes have none for a
// fault of the service itself; maintenance is the one every screen answers with "try again later",
// which is what such a failure means to the listener.
constexpr int kCodeStorageFailed = ERROR_MAINTENANCE_MODE;

// The partner id that partner login hands out and every later call must quote.
inline constexpr const char* kPartnerId = "58";

constexpr int kMaxStations = 100;

} // namespace service
