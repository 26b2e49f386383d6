/*
 * Parses the service's command line against one table of options, each row giving an option's
 * name, the form of its value, its help, and two functions that show its default and store a
 * value. parse looks every argument up in the table and lets that row's setter check the value.
 * usage walks the same table, so the help lists options in table order, with defaults read from a
 * freshly made ServiceOptions.
 */
#include "service/common/ServiceOptions.h"

#include "base/BuildPaths.h"

#include <charconv>
#include <functional>
#include <sstream>

namespace service {

namespace {

bool parseInt(const std::string& text, int low, int high, int& out)
{
    int value = 0;
    // from_chars takes no leading white space or plus sign, and end must reach the end of the
    // text: "12abc", " 12" and "+12" are all bad. The bounds are inclusive, so 65535 passes for a
    // port and 65536 fails.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool parseMinutes(const std::string& text, double& out)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A year is far beyond any use, and keeps the value clear of overflow in a clock's units.
    if (ec != std::errc() || end != text.data() + text.size() || !(value >= 0 && value <= 525600))
        return false;
    out = value;
    return true;
}

std::string shownMinutes(double minutes)
{
    std::ostringstream text;
    // Default stream formatting shows 0 as "0" and 0.5 as "0.5", with no trailing zeros.
    text << minutes;
    return text.str();
}

std::string onOff(bool on)
{
    return on ? "on" : "off";
}

// One option: its name, what its value looks like (empty for a flag, which takes none), what it
// does, its default as the help shows it, and how a value is stored (false for a bad value).
struct OptionInfo
{
    const char* name;
    const char* value;
    const char* help;
    // An empty string means no default worth showing, and usage then leaves out the "(default:
    // ...)" note.
    std::function<std::string(const ServiceOptions&)> shownDefault;
    std::function<bool(ServiceOptions&, const std::string&)> set;
};

OptionInfo textOption(const char* name, const char* value, std::string ServiceOptions::*field,
                      const char* help)
{
    return {name, value, help, [field](const ServiceOptions& o) { return o.*field; },
            [field](ServiceOptions& o, const std::string& v) {
                // The value is stored even when empty, but an empty one is refused, so --data=
                // ends parsing with an error.
                o.*field = v;
                return !v.empty();
            }};
}

OptionInfo numberOption(const char* name, int ServiceOptions::*field, int low, int high, const char* help)
{
    return {name, "N", help, [field](const ServiceOptions& o) { return std::to_string(o.*field); },
            [field, low, high](ServiceOptions& o, const std::string& v) {
                return parseInt(v, low, high, o.*field);
            }};
}

OptionInfo switchOption(const char* name, bool ServiceOptions::*field, const char* help)
{
    return {name, "on|off", help, [field](const ServiceOptions& o) { return onOff(o.*field); },
            [field](ServiceOptions& o, const std::string& v) {
                // Any value but "on" stores false before it is checked, so "yes" is stored as
                // false and then refused.
                o.*field = v == "on";
                return v == "on" || v == "off";
            }};
}

OptionInfo flagOption(const char* name, bool ServiceOptions::*field, const char* help)
{
    // The empty value form marks a flag for parse, which then refuses --user=... and takes no next
    // argument; no default is shown.
    return {name, "", help, [](const ServiceOptions&) { return std::string(); },
            [field](ServiceOptions& o, const std::string&) {
                o.*field = true;
                return true;
            }};
}

const std::vector<OptionInfo>& optionTable()
{
    // Built once on first call; the row order is both the order of the help and the order
    // findOption searches.
    static const std::vector<OptionInfo> table = {
        textOption("--data", "DIR", &ServiceOptions::dataDir,
                   "folder of the database, made media, certificates (required; --user: "
                   "$XDG_DATA_HOME/velmara-service)"),
        textOption("--bind", "ADDR", &ServiceOptions::bindAddress,
                   "address to listen on (0.0.0.0 or :: for every interface)"),
        numberOption("--http-port", &ServiceOptions::httpPort, 0, 65535, "plain HTTP port (0: a free one)"),
        numberOption("--https-port", &ServiceOptions::httpsPort, 0, 65535, "HTTPS port (0: a free one)"),
        numberOption("--track-seconds", &ServiceOptions::trackSeconds, 1, 600,
                     "length of the invented catalogue's songs"),
        textOption("--partner-conf", "FILE", &ServiceOptions::partnerConfPath,
                   "partner names, passwords and cipher keys"),
        numberOption("--token-ttl", &ServiceOptions::tokenTtlSeconds, 1, 30 * 24 * 3600,
                     "seconds a partner or user token lasts"),
        numberOption("--playlist-size", &ServiceOptions::playlistSize, 1, 20, "items of a playlist"),
        numberOption("--ad-every", &ServiceOptions::adEvery, 0, 1000,
                     "every Nth playlist leads with an audio ad (0: never)"),
        numberOption("--threads", &ServiceOptions::threads, 2, 256, "HTTP workers per listener"),
        switchOption("--prefetch-media", &ServiceOptions::prefetchMedia,
                     "make a playlist's files before they are asked for"),
        {"--library", "DIR",
         "a folder of your music, repeatable (none: the invented catalogue; --user: service.conf, else "
         "the XDG music folder)",
         [](const ServiceOptions&) { return std::string(); },
         [](ServiceOptions& o, const std::string& v) {
             // Each --library adds another folder rather than replacing the one before.
             o.libraries.push_back(v);
             return !v.empty();
         }},
        switchOption("--library-ads", &ServiceOptions::libraryAds,
                     "audio ads and banners between your music"),
        switchOption("--library-watch", &ServiceOptions::libraryWatch,
                     "rescan by itself when the folders change"),
        numberOption("--analysis-threads", &ServiceOptions::analysisThreads, 0, 64,
                     "threads that listen to your songs in the background (0: none)"),
        flagOption("--user", &ServiceOptions::user,
                   "your own service: folders from your session, loopback only, a description file "
                   "for the client"),
        {"--idle-exit", "MINUTES", "end once idle this long: no request, scan or analysis (0: never)",
         [](const ServiceOptions& o) { return shownMinutes(o.idleExitMinutes); },
         [](ServiceOptions& o, const std::string& v) { return parseMinutes(v, o.idleExitMinutes); }},
    };
    return table;
}

const OptionInfo* findOption(const std::string& name)
{
    // A linear search by exact name, so an abbreviation such as --thr is an unknown option.
    for (const OptionInfo& info : optionTable()) {
        if (name == info.name)
            return &info;
    }
    return nullptr;
}

} // namespace

std::optional<ServiceOptions> ServiceOptions::parse(const std::vector<std::string>& args, std::string& error)
{
    ServiceOptions options;
    // Set before the loop so that a --partner-conf argument overrides it.
    options.partnerConfPath = buildResourceDir() + "/partner.conf";

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        // --help is noted and parsing goes on, so a bad option after it still fails the parse.
        if (name == "--help" || name == "-h") {
            options.showHelp = true;
            continue;
        }
        std::string value;
        bool haveValue = false;
        // Only the first = splits, so --data=a=b gives the value "a=b".
        if (const auto equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            haveValue = true;
        }
        const OptionInfo* info = findOption(name);
        if (!info) {
            error = "unknown option: " + name;
            return std::nullopt;
        }
        if (*info->value == '\0') {
            if (haveValue) {
                error = name + " takes no value";
                return std::nullopt;
            }
        } else if (!haveValue) {
            if (i + 1 >= args.size()) {
                error = "missing value for " + name;
                return std::nullopt;
            }
            // The next argument is taken as it is, even one that begins with --: "--data --user"
            // sets the data folder to "--user".
            value = args[++i];
        }
        if (!info->set(options, value)) {
            error = "bad value for " + name + ": " + value;
            return std::nullopt;
        }
    }
    // Checked after the whole line, so --user or --help anywhere among the arguments lets --data
    // be left out.
    if (options.dataDir.empty() && !options.showHelp && !options.user) {
        error = "--data DIR is required (or --user)";
        return std::nullopt;
    }
    return options;
}

std::string ServiceOptions::usage()
{
    ServiceOptions defaults;
    // The defaults get the same partner.conf path parse starts from, so the help shows the default
    // parse would really use.
    defaults.partnerConfPath = buildResourceDir() + "/partner.conf";
    std::ostringstream out;
    out << "Usage: velmara-service --data DIR [OPTION]...\n"
           "   or: velmara-service --user [OPTION]...\n"
           "The Velmara stand-in service: the radio's protocol over HTTP and HTTPS, playing an invented\n"
           "catalogue or your own music.\n\n"
           "  --help                 show this text and exit\n";
    for (const OptionInfo& info : optionTable()) {
        const std::string left = std::string(info.name) + (*info.value ? " " : "") + info.value;
        // Names are padded to a 23-character column: "--data DIR" (10 characters) gets 13 spaces,
        // and a name of 23 or more characters gets a single space.
        out << "  " << left << std::string(left.size() < 23 ? 23 - left.size() : 1, ' ') << info.help;
        const std::string shown = info.shownDefault(defaults);
        // Options whose default shows as empty, such as --data, --library and --user, get no
        // default note.
        if (!shown.empty())
            out << " (default: " << shown << ")";
        out << "\n";
    }
    out << "\nEvery option with a value can also be given as --option=value.\n";
    return out.str();
}

} // namespace service
