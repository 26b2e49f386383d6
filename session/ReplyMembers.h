#pragma once

#include <cmath>
#include <json/value.h>
#include <optional>
#include <string>

// Reading optional members of a reply: a member that is missing or of another type reads as empty.
namespace reply_members {

inline std::string text(const Json::Value& object, const char* name)
{
    if (!object.isObject())
        return {};
    const Json::Value& value = object[name];
    return value.isString() ? value.asString() : std::string();
}

// "audioUrlMap" → quality → "audioUrl".
inline std::string audioUrl(const Json::Value& object, const char* quality)
{
    if (!object.isObject())
        return {};
    const Json::Value& map = object["audioUrlMap"];
    if (!map.isObject())
        return {};
    return text(map[quality], "audioUrl");
}

// A member that is a finite JSON number; none when it is missing or anything else.
inline std::optional<double> finiteNumber(const Json::Value& object, const char* name)
{
    if (!object.isObject())
        return std::nullopt;
    const Json::Value& value = object[name];
    const Json::ValueType type = value.type();
    if (type != Json::intValue && type != Json::uintValue && type != Json::realValue)
        return std::nullopt;
    const double number = value.asDouble();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

} // namespace reply_members
