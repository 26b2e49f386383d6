#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace platform {

// The few values the client keeps between runs ("lastStation", "skipWarning", the backlight state,
// a fallback machine id), each a string or a 32-bit number, in one small text file. Every change
// rewrites the whole file atomically. Safe to use from several threads.
class Registry
{
public:
    // The file stateFolder() + "/registry", resolved now.
    Registry();
    explicit Registry(std::string path);

    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // A value stored as the other type reads as missing.
    std::optional<std::string> getString(const std::string& name);
    std::optional<std::uint32_t> getDword(const std::string& name);

    // False when the file could not be written; the value is still kept for the rest of the run.
    bool setString(const std::string& name, const std::string& value);
    bool setDword(const std::string& name, std::uint32_t value);

    const std::string& path() const { return m_strPath; }

private:
    using Value = std::variant<std::string, std::uint32_t>;

    bool setValue(const std::string& name, Value value);
    void loadLocked();
    bool parse(const std::string& text);
    void setAsideDamagedFile(const char* reason);
    bool writeLocked() const;

    const std::string m_strPath;
    std::mutex m_mutex;
    bool m_bLoaded = false;
    bool m_bUnsaved = false; // the last write failed, so the file lags behind m_values
    std::map<std::string, Value> m_values;
};

} // namespace platform
