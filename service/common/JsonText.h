#pragma once

#include <json/value.h>

#include <optional>
#include <string>
#include <string_view>

namespace service::json_text {

// Strict enough for untrusted bodies: one value, nothing but white space after it, bounded depth.
std::optional<Json::Value> parse(std::string_view text);

// Compact, UTF-8 kept as it is.
std::string write(const Json::Value& value);

} // namespace service::json_text
