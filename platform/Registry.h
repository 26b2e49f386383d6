#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace platform {

// The few values the client keeps between runs ("lastStation", "skipWarning", the backlight state,
// this user's handset id), each a string or a 32-bit number, in one small text file. Every change
// rewrites the whole file atomically. A file whose contents are damaged is set aside as "<file>.bad";
// one that cannot be read (permissions, too many open files, a folder in its place) is left alone,
// its values read as absent and nothing is written over it until a later access reads it. Safe to
// use from several threads.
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

    // False when the file could not be written (or not read first); the value is still kept for the
    // rest of the run.
    bool setString(const std::string& name, const std::string& value);
    bool setDword(const std::string& name, std::uint32_t value);

    const std::string& path() const { return m_strPath; }

private:
    using Value = std::variant<std::string, std::uint32_t>;

    bool setValue(const std::string& name, Value value);
    void loadLocked();
    // 0, or the errno of the failed open or read; a file longer than any of ours is read in part.
    int readFile(std::string& text) const;
    static bool parse(const std::string& text, std::map<std::string, Value>& values);
    void setAsideDamagedFile(const char* reason);
    bool writeLocked() const;

    const std::string m_strPath;
    std::mutex m_mutex;
    bool m_bLoaded = false;
    int m_iLoadError = 0;    // of the last failed read, so that it is logged once
    bool m_bUnsaved = false; // the last write failed, so the file lags behind m_values
    std::map<std::string, Value> m_values;
};

} // namespace platform
