/*
 * Loads numbered texts from messages.json into a map keyed by id, and text() looks them up by id.
 * load() clears the table first, then fills placeholders with the settings' addresses. It builds
 * into a local map and moves that in only when every entry parses, so a failed load leaves the
 * table empty. text() returns an empty string for an id it does not hold.
 */
#include "base/MessageTable.h"

#include "base/BuildPaths.h"

#include "base/DebugLog.h"
#include "base/JsonParse.h"
#include "base/Settings.h"
#include "base/TextUtils.h"

#include <charconv>
#include <fstream>
#include <json/reader.h>
#include <sstream>
#include <utility>

bool MessageTable::load(const Settings& settings)
{
    m_aTexts.clear();
    // An empty resourceDir falls back to the build's own resource folder.
    const std::string folder = settings.resourceDir.empty() ? buildResourceDir() : settings.resourceDir;
    const std::string path = folder + "/messages.json";
    std::ifstream file(path, std::ios::binary);
    std::ostringstream document;
    document << file.rdbuf();
    Json::Value root;
    const Json::CharReaderBuilder builder;
    std::string errors;
    // The stream is checked after reading, so a file that could not be opened fails here as well.
    if (!file || !parseJson(builder, document.str(), root, errors) || !root.isObject()) {
        debugLog("MessageTable::load: can't read %s %s", path.c_str(), errors.c_str());
        return false;
    }

    const std::pair<const char*, const std::string*> addresses[] = {
        {"{supportUrl}", &settings.supportUrl},
        {"{termsUrl}", &settings.termsUrl},
        {"{webSite}", &settings.webSite},
        {"{supportEmail}", &settings.supportEmail},
        {"{newsletterName}", &settings.newsletterName},
    };
    std::map<int, std::string> texts;
    for (const std::string& key : root.getMemberNames()) {
        int id = 0;
        const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
        // The whole key must parse as an int and its value must be a string: "12" is kept, but
        // "12a" fails the whole load.
        if (error != std::errc() || end != key.data() + key.size() || !root[key].isString()) {
            debugLog("MessageTable::load: %s: bad entry \"%s\"", path.c_str(), key.c_str());
            return false;
        }
        std::string text = root[key].asString();
        // Each placeholder, such as {supportUrl}, is passed through replaceAll with the matching
        // setting's text, in the order listed.
        for (const auto& [placeholder, value] : addresses)
            replaceAll(text, placeholder, *value);
        texts.emplace(id, std::move(text));
    }
    m_aTexts = std::move(texts);
    return true;
}

std::string MessageTable::text(int id) const
{
    const auto found = m_aTexts.find(id);
    return found == m_aTexts.end() ? std::string() : found->second;
}
