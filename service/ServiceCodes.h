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

// The partner id that partner login hands out and every later call must quote.
inline constexpr const char* kPartnerId = "58";

constexpr int kMaxStations = 100;

} // namespace service
