#pragma once

#include <json/reader.h>

#include <memory>
#include <string>
#include <string_view>

// Parses text with a reader of the builder's settings. jsoncpp throws, rather than failing, on text
// nested deeper than its stack limit; here that fails like any other text that is not JSON.
inline bool parseJson(const Json::CharReaderBuilder& builder, std::string_view text, Json::Value& root,
                      std::string& errors)
{
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const Json::Exception& error) {
        errors = error.what();
        return false;
    }
}
