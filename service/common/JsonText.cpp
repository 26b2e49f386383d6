/*
 * Parses and writes JSON with builders that are configured once, on first use, and shared by every
 * later call.
 */
#include "service/common/JsonText.h"

#include "base/JsonParse.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

namespace service::json_text {

std::optional<Json::Value> parse(std::string_view text)
{
    static const Json::CharReaderBuilder builder = [] {
        Json::CharReaderBuilder b;
        b["collectComments"] = false;
        b["allowComments"] = false;
        b["failIfExtra"] = true;
        // Nesting deeper than 64 levels fails the parse instead of recursing further.
        b["stackLimit"] = 64;
        return b;
    }();
    Json::Value value;
    std::string errors;
    if (!parseJson(builder, text, value, errors))
        return std::nullopt;
    return value;
}

std::string write(const Json::Value& value)
{
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        // An empty indentation puts the whole value on one line, and emitUTF8 writes non-ASCII
        // characters as they are instead of as escape sequences.
        b["indentation"] = "";
        b["emitUTF8"] = true;
        // Fifteen digits write a gain rounded to 0.1 dB as "-3.7", not "-3.7000000000000002".
        b["precision"] = 15;
        return b;
    }();
    return Json::writeString(builder, value);
}

} // namespace service::json_text
