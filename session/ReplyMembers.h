#pragma once

#include <json/value.h>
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

} // namespace reply_members
