/*
 * Builds the client's Settings from five layers, each over the one before: the struct's defaults,
 * partner.conf in the resource folder, a config file, environment variables named after the keys,
 * and command-line options. A single static table lists every key with its kind, help line, a
 * parser that stores into the struct and a function that shows the current value. The file reader,
 * the environment pass and the command line all go through that table via Settings::set or the
 * entry's parser. The help text is built from the same table. Bad input ends in a SettingsError
 * whose text already says where the problem is.
 */
#include "base/Settings.h"

#include "base/BuildPaths.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace {

// The kind decides whether a command-line option needs a following value (only Flag does not) and
// which placeholder the help prints after the option name.
enum class Kind
{
    Text,
    Number,
    Flag
};

struct SettingInfo
{
    const char* key;
    Kind kind;
    const char* help;
    // Parses the text form and stores it in the struct, throwing SettingsError when the form is
    // wrong, so nothing is stored for a rejected value.
    std::function<void(Settings&, const std::string&)> apply;
    // The value as the help shows it; empty shows none.
    std::function<std::string(const Settings&)> show = [](const Settings&) { return std::string(); };
};

// The whole text must be the number. from_chars accepts no leading spaces or plus sign, and the
// end check rejects trailing characters, so "8080x" fails even though it starts with 8080. Values
// outside [low, high] fail as well.
int parseNumber(const std::string& key, const std::string& value, int low, int high)
{
    int number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size() || number < low || number > high) {
        throw SettingsError("'" + key + "' needs a whole number from " + std::to_string(low) + " to " +
                            std::to_string(high) + ", not '" + value + "'");
    }
    return number;
}

// Only these eight lowercase spellings are accepted. "True" or "ON" throw.
bool parseFlag(const std::string& key, const std::string& value)
{
    if (value == "1" || value == "true" || value == "yes" || value == "on")
        return true;
    if (value == "0" || value == "false" || value == "no" || value == "off")
        return false;
    throw SettingsError("'" + key + "' needs true or false, not '" + value + "'");
}

// Each factory captures a pointer to a member of Settings. The same entry can therefore parse
// into, and show from, any Settings object.
template <typename Field>
SettingInfo text(const char* key, Field field, const char* help)
{
    return {key, Kind::Text, help, [field](Settings& s, const std::string& v) { s.*field = v; },
            [field](const Settings& s) { return s.*field; }};
}

// The key pointer is captured so the error can name the setting. It points at the literal passed
// in the table, which lives for the whole run.
template <typename Field>
SettingInfo number(const char* key, Field field, int low, int high, const char* help)
{
    return {key, Kind::Number, help,
            [key, field, low, high](Settings& s, const std::string& v) {
                s.*field = parseNumber(key, v, low, high);
            },
            [field](const Settings& s) { return std::to_string(s.*field); }};
}

// The shown form is "true" or "false", so help defaults read the same way a config file would
// write them.
template <typename Field>
SettingInfo flag(const char* key, Field field, const char* help)
{
    return {key, Kind::Flag, help,
            [key, field](Settings& s, const std::string& v) { s.*field = parseFlag(key, v); },
            [field](const Settings& s) { return std::string(s.*field ? "true" : "false"); }};
}

// Built once, on the first call, and never changed afterwards, so pointers into it stay valid. Its
// order sets the help's order. It also sets the environment layer's order: if both window-size and
// window-width variables are set, the width variable is applied later and wins.
const std::vector<SettingInfo>& settingTable()
{
    static const std::vector<SettingInfo> table = {
        text("host", &Settings::host,
             "service host name or address (none: your own service on this computer)"),
        number("http_port", &Settings::httpPort, 1, 65535, "service HTTP port (80 is left out of URLs)"),
        number("https_port", &Settings::httpsPort, 1, 65535, "service HTTPS port (443 is left out of URLs)"),
        text("ca", &Settings::caFile, "PEM file of a certificate authority to trust besides the system's"),
        text("audio_sink", &Settings::audioSink, "GStreamer audio sink element (fakesink plays silently)"),
        // A value of its own rather than a flag: it is on unless turned off.
        {"even_loudness", Kind::Text,
         "on or off: play each track at the loudness the service's gain brings it to",
         [](Settings& s, const std::string& v) { s.evenLoudness = parseFlag("even_loudness", v); },
         [](const Settings& s) { return std::string(s.evenLoudness ? "on" : "off"); }},
        {"audio_quality", Kind::Text, "audio quality: auto, high or low",
         [](Settings& s, const std::string& v) {
             // Any other value throws before anything is stored, so audioQuality keeps its
             // previous value.
             if (v != "auto" && v != "high" && v != "low")
                 throw SettingsError("'audio_quality' needs auto, high or low, not '" + v + "'");
             s.audioQuality = v;
         },
         [](const Settings& s) { return s.audioQuality; }},
        text("log", &Settings::logFile, "append diagnostics to FILE (- for standard error)"),
        text("browser", &Settings::browser, "command that opens web pages"),
        text("font", &Settings::fontFace, "font face for all text"),
        {"window_size", Kind::Text, "window size WxH in screen pixels (240x320 gives the small layouts)",
         [](Settings& s, const std::string& v) {
             // The form is width, one x or X, then height, with nothing after. The fourth %c only
             // matches when trailing text exists, which makes the count 4 and so rejects
             // "480x640px". "480 x 640" fails because the space is read as the separator.
             // "480x640" passes with width 480 and height 640.
             int width = 0;
             int height = 0;
             char x = 0;
             char rest = 0;
             if (std::sscanf(v.c_str(), "%d%c%d%c", &width, &x, &height, &rest) != 3 ||
                 (x != 'x' && x != 'X') || width < 176 || height < 176 || width > 4096 || height > 4096)
                 throw SettingsError("'window_size' needs WIDTHxHEIGHT, each 176 to 4096, not '" + v + "'");
             s.windowWidth = width;
             s.windowHeight = height;
         },
         [](const Settings& s) {
             return std::to_string(s.windowWidth) + "x" + std::to_string(s.windowHeight);
         }},
        number("window_width", &Settings::windowWidth, 176, 4096, "window width in screen pixels"),
        number("window_height", &Settings::windowHeight, 176, 4096, "window height in screen pixels"),
        number("scale", &Settings::windowScale, 0, 8,
               "window pixels per screen pixel, for large monitors (0: from the display's DPI)"),
        number("connect_timeout", &Settings::connectTimeoutSeconds, 1, 600,
               "seconds to wait for a connection"),
        number("stall_timeout", &Settings::stallTimeoutSeconds, 1, 3600,
               "seconds of under 1 byte/s before a transfer is given up"),
        text("partner_username", &Settings::partnerUsername, "partner name the client signs in with"),
        text("partner_password", &Settings::partnerPassword, "partner password"),
        text("request_key", &Settings::requestKey, "key that enciphers request bodies"),
        text("clock_key", &Settings::clockKey, "key that deciphers the server clock"),
        text("support_url", &Settings::supportUrl, "listener support web page"),
        text("terms_url", &Settings::termsUrl, "terms of use web page"),
        text("web_site", &Settings::webSite, "the service's web site"),
        text("support_email", &Settings::supportEmail, "listener support e-mail address"),
        text("newsletter", &Settings::newsletterName, "name of the e-mail newsletter"),
        text("resource_dir", &Settings::resourceDir, "folder of the program's resources"),
        flag("terminal", &Settings::terminal, "run the terminal radio instead of the window"),
        text("user", &Settings::user, "terminal radio: sign in with this e-mail address"),
        text("station", &Settings::station, "terminal radio: play the station of this name"),
        number("quit_after", &Settings::quitAfter, 0, 1000000,
               "terminal radio: end after N tracks (0: never)"),
        flag("notify", &Settings::notify, "terminal radio: a desktop notification for each new track"),
        flag("no_status", &Settings::noStatus, "terminal radio: no live status line under the track line"),
    };
    return table;
}

// A linear search over the table by exact key in underscore form. It returns null for an unknown
// key, and each caller turns that into its own error.
const SettingInfo* findSetting(const std::string& key)
{
    for (const SettingInfo& info : settingTable()) {
        if (key == info.key)
            return &info;
    }
    return nullptr;
}

// Only spaces, tabs and carriage returns are trimmed, so CRLF files read correctly. For example, "
// a = b \r" becomes "a = b", and an all-blank line becomes empty.
std::string trim(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Turns a table key into its option spelling for help and errors; for example, http_port becomes
// --http-port.
std::string optionName(const std::string& key)
{
    std::string name = "--" + key;
    for (char& c : name) {
        if (c == '_')
            c = '-';
    }
    return name;
}

// Builds the environment name as the program's prefix plus the key in upper case; for example,
// http_port becomes the prefix followed by HTTP_PORT.
std::string environmentName(const std::string& key)
{
    std::string name = "VELMARA_";
    for (char c : key)
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// A variable that is set but empty counts as unset.
std::string envOr(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return (value && *value) ? std::string(value) : fallback;
}

// Installed, the program finds <prefix>/share/velmara beside its own <prefix>/bin (wherever the
// prefix is); run from its build folder, it uses the source tree's resources.
std::string installedResourceDir()
{
    // If the link to the running program cannot be read, the result is an empty text, and the
    // caller then falls back to the build tree's folder.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    // The path climbs from the program file to its folder and then to that folder's parent (the
    // prefix). A program at /usr/local/bin/x looks under /usr/local/.
    const std::filesystem::path folder =
        program.parent_path().parent_path() / VELMARA_DATA_SUBDIR / "velmara";
    // The folder counts only if messages.json is in it, so a prefix without the resources is not
    // mistaken for an install.
    return std::filesystem::exists(folder / "messages.json", error) ? folder.string() : std::string{};
}

std::string defaultConfigPath()
{
    // Uses XDG_CONFIG_HOME; otherwise HOME plus /.config; otherwise ./.config when HOME is unset
    // or empty.
    const std::string configHome = envOr("XDG_CONFIG_HOME", envOr("HOME", ".") + "/.config");
    return configHome + "/velmara/velmara.conf";
}

bool fileExists(const std::string& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0;
}

// Splits the arguments into the program's own switches and setting options ("--key value" or
// "--key=value"); settings are applied later so that they override the file and the environment.
CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    // Values given as separate arguments consume the next argument by advancing i inside the loop.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            line.showHelp = true;
            continue;
        }
        if (arg == "--version") {
            line.showVersion = true;
            continue;
        }
        // Anything that does not start with -- is rejected here, except -h, which is handled
        // above.
        if (arg.rfind("--", 0) != 0)
            throw SettingsError("unexpected argument '" + arg + "' (see velmara --help)");

        std::string name = arg.substr(2);
        std::string value;
        bool hasValue = false;
        // The split happens at the first '=', so "--ca=/a=b.pem" gives the value /a=b.pem.
        if (const std::size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }
        // Dashes become underscores, so --http-port and --http_port both find the key http_port.
        for (char& c : name) {
            if (c == '-')
                c = '_';
        }
        // config is not a table setting. It is kept apart so the file can be read before the
        // options that override it.
        if (name == "config") {
            if (!hasValue) {
                if (i + 1 >= args.size())
                    throw SettingsError("option '--config' needs a file name");
                value = args[++i];
            }
            line.configFile = value;
            continue;
        }
        const SettingInfo* info = findSetting(name);
        if (!info)
            throw SettingsError("unknown option '" + arg + "' (see velmara --help)");
        // A flag given alone means true, and the next argument is left alone. To turn a flag off,
        // write --notify=false.
        if (!hasValue) {
            if (info->kind == Kind::Flag) {
                value = "true";
            } else {
                if (i + 1 >= args.size())
                    throw SettingsError("option '" + optionName(name) + "' needs a value");
                value = args[++i];
            }
        }
        // Names and values are stored as a flat list of alternating entries, in the order given.
        // Load applies them later in that order, so a repeated option takes the last value.
        line.settingArgs.push_back(name);
        line.settingArgs.push_back(value);
    }
    return line;
}

} // namespace

// The key must be in underscore form, as in the config file. The value is applied unchanged, so
// any trimming is up to the caller.
void Settings::set(const std::string& key, const std::string& value)
{
    const SettingInfo* info = findSetting(key);
    if (!info)
        throw SettingsError("unknown setting '" + key + "'");
    info->apply(*this, value);
}

void Settings::applyFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw SettingsError(path + ": cannot be read");
    std::string raw;
    int lineNumber = 0;
    // Lines are numbered before blank and comment lines are skipped, so error positions match the
    // file as it is shown in an editor.
    while (std::getline(in, raw)) {
        ++lineNumber;
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        // The split happens at the first '=', so values may contain '='. A key that is not in the
        // table fails through set.
        const std::size_t equals = line.find('=');
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        if (equals == std::string::npos)
            throw SettingsError(where + "expected 'key = value', found '" + line + "'");
        const std::string key = trim(line.substr(0, equals));
        try {
            set(key, trim(line.substr(equals + 1)));
        } catch (const SettingsError& error) {
            // The error is rethrown with the file and line number in front, for example "path:3:
            // 'http_port' needs ...".
            throw SettingsError(where + error.what());
        }
    }
}

Settings Settings::load(const std::vector<std::string>& args)
{
    // Bad arguments throw here, before any file is read.
    const CommandLine line = parseCommandLine(args);
    Settings settings;

    // The resource folder decides where partner.conf is, so it is settled before the other layers.
    settings.resourceDir = envOr("VELMARA_RESOURCE_DIR", defaultResourceDir());
    // The whole list is scanned, so the last --resource-dir wins, the same as when the options are
    // applied at the end.
    for (std::size_t i = 0; i + 1 < line.settingArgs.size(); i += 2) {
        if (line.settingArgs[i] == "resource_dir")
            settings.resourceDir = line.settingArgs[i + 1];
    }
    // partner.conf must exist and be readable: applyFile throws otherwise, and the run ends.
    settings.applyFile(settings.resourceDir + "/partner.conf");

    const std::string configPath = line.configFile.empty() ? defaultConfigPath() : line.configFile;
    // A config file named with --config must be readable. The default file is read only when it
    // exists.
    if (!line.configFile.empty() || fileExists(configPath))
        settings.applyFile(configPath);

    // Variables are read in table order. Each error is prefixed with the variable's name so the
    // listener can tell which one is wrong.
    for (const SettingInfo& info : settingTable()) {
        const std::string name = environmentName(info.key);
        if (const char* value = std::getenv(name.c_str()); value && *value) {
            try {
                info.apply(settings, value);
            } catch (const SettingsError& error) {
                throw SettingsError(name + ": " + error.what());
            }
        }
    }
    // Options are applied last, after partner.conf and the config file, so they override both.
    for (std::size_t i = 0; i + 1 < line.settingArgs.size(); i += 2)
        settings.set(line.settingArgs[i], line.settingArgs[i + 1]);
    return settings;
}

// Gives the same parse, and the same exceptions, as load, without building any Settings.
CommandLine Settings::commandLine(const std::vector<std::string>& args)
{
    return parseCommandLine(args);
}

// An installed resource folder is preferred; otherwise the source tree's folder recorded at build
// time is used.
std::string Settings::defaultResourceDir()
{
    const std::string installed = installedResourceDir();
    return installed.empty() ? buildResourceDir() : installed;
}

std::string Settings::helpText()
{
    // Defaults come from a freshly built Settings, so text settings that start empty (such as host
    // or log) show no default.
    const Settings defaults;
    std::ostringstream out;
    out << "Usage: velmara [OPTION]...\n"
           "The Velmara personalised radio client.\n\n"
           "  --help                 show this text and exit\n"
           "  --version              show the client version and exit\n"
           "  --config FILE          read settings from FILE instead of "
        << defaultConfigPath() << "\n";
    for (const SettingInfo& info : settingTable()) {
        std::string left = optionName(info.key);
        if (info.kind != Kind::Flag)
            left += info.kind == Kind::Number ? " N" : " TEXT";
        out << "  " << left;
        // Names are padded to column 23 with at least one space. For example, "--http-port N" is
        // 13 characters, so 10 spaces follow it.
        out << std::string(left.size() < 23 ? 23 - left.size() : 1, ' ') << info.help;
        // Secrets of the partner file are settings too, but the help does not print them.
        const bool secret = std::string(info.key).find("password") != std::string::npos ||
                            std::string(info.key).find("_key") != std::string::npos;
        // A secret's default is left out even when it is not empty.
        if (const std::string shown = info.show(defaults); !shown.empty() && !secret)
            out << " (default: " << shown << ")";
        out << "\n";
    }
    out << "\nEvery option can also be set as 'key = value' in the config file (for example\n"
           "http_port = 8080) or in the environment as VELMARA_KEY (for example VELMARA_HTTP_PORT).\n"
           "Options override the environment, which overrides the file.\n";
    return out.str();
}
