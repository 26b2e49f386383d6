#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// What the command line asked for besides settings.
struct CommandLine
{
    bool showHelp = false;
    bool showVersion = false;
    std::string configFile; // empty: the default place
    std::vector<std::string> settingArgs;
};

// Everything the client can be told from outside. Layers, each over the one before: built-in
// defaults, resources/partner.conf, the config file, VELMARA_* environment, command-line options.
struct Settings
{
    std::string host; // empty: the listener's own service on this computer
    int httpPort = 80;
    int httpsPort = 443;
    std::string caFile; // extra CA certificate to trust (PEM); empty: system store
    std::string audioSink = "autoaudiosink";
    std::string audioQuality = "auto"; // auto, high or low
    bool evenLoudness = true;          // apply the gain a playlist item carries to its track
    std::string logFile;               // "-" for standard error; empty: no log
    std::string browser = "xdg-open";
    std::string fontFace = "DejaVu Sans Condensed";
    int windowWidth = 480;
    int windowHeight = 640;
    int windowScale = 0; // 0: chosen from the display's DPI
    int connectTimeoutSeconds = 10;
    int stallTimeoutSeconds = 30;

    std::string partnerUsername;
    std::string partnerPassword;
    std::string requestKey;
    std::string clockKey;

    std::string supportUrl = "https://support.velmara.example/";
    std::string termsUrl = "https://www.velmara.example/legal";
    std::string webSite = "www.velmara.example";
    std::string supportEmail = "support@velmara.example";
    std::string newsletterName = "Velmara Insider";

    std::string resourceDir;

    // Not a setting of its own: the account file of the listener's own service, once a front end
    // started with no host has found the service and pointed host and ports at it.
    std::string ownAccountFile;

    // The terminal radio.
    bool terminal = false;
    std::string user;
    std::string station;
    int quitAfter = 0;
    bool notify = false;   // a desktop notification for each new track
    bool noStatus = false; // no live status line under the track line

    // Parses the layers for a run with these arguments (argv[0] excluded). Throws SettingsError.
    static Settings load(const std::vector<std::string>& args);

    // Reads "key = value" lines over the current values; throws SettingsError naming path and line.
    void applyFile(const std::string& path);

    // Sets one value by its key (as in the config file); throws SettingsError for an unknown key or
    // a value of the wrong form.
    void set(const std::string& key, const std::string& value);

    static std::string helpText();
    // Where the resources are when neither VELMARA_RESOURCE_DIR nor --resource-dir says.
    static std::string defaultResourceDir();

    // The program's own switches (help, version, config file), read without applying anything.
    static CommandLine commandLine(const std::vector<std::string>& args);
};

// A message fit to print as it is; the program exits with status 2 after printing it.
class SettingsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
