/*
 * Parses and writes JSON with jsoncpp using fixed settings. Parsing refuses comments, rejects
 * trailing text and allows at most 64 levels of nesting. Output is compact, with no indentation,
 * and emits UTF-8 characters as they are.
 */
#include "service/JsonText.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

namespace service::json_text {

std::optional<Json::Value> parse(std::string_view text)
{
    // A reader keeps state while it parses, so each request thread has its own.
    thread_local const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["allowComments"] = false;
        builder["failIfExtra"] = true;
        builder["stackLimit"] = 64;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    Json::Value value;
    std::string errors;
    // The parser's error text is dropped; the caller learns only that parsing failed.
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
        return std::nullopt;
    return value;
}

std::string write(const Json::Value& value)
{
    // One builder is shared by all threads; writeString creates a new writer from it on each call.
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["emitUTF8"] = true;
        return b;
    }();
    return Json::writeString(builder, value);
}

} // namespace service::json_text
