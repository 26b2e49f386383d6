/*
 * Connects the terminal radio to the listener's own music service and reports progress through the
 * say callback. OwnService::connect finds or starts the service, applyTo points the settings at
 * it, the account file supplies a default user, and a status query describes the folders and the
 * song count. The returned keep-alive holds the service's port, and a null return comes after a
 * message on standard error. ownAccountPassword reads the same account file again when sign-in
 * asks for the password.
 */
#include "app/terminal/TerminalOwnService.h"

#include "base/DebugLog.h"
#include "base/Settings.h"
#include "base/TextUtils.h"
#include "platform/AppData.h"

#include <cstdio>

std::unique_ptr<OwnServiceKeepAlive>
connectOwnServiceForTerminal(Settings& settings, const std::function<void(const std::string&)>& say)
{
    say("Starting your own music service...");
    // The progress callback can fire many times; this flag makes sure the reading notice is said
    // only once.
    bool toldReading = false;
    std::string error;
    const auto description = OwnService::connect(
        [&](const OwnService::Progress& progress) {
            // One line, not a line per count: a screen reader or a log reads it once.
            if (progress.reading && !toldReading) {
                say("Reading your music for the first time; it plays as soon as there is something to "
                    "play...");
                toldReading = true;
            }
        },
        error);
    if (!description) {
        std::fprintf(stderr, "velmara: your own music service could not be started. %s\n", error.c_str());
        return nullptr;
    }
    OwnService::applyTo(*description, settings);
    std::string accountError;
    const auto account = readOwnAccount(description->accountFile, accountError);
    if (!account) {
        std::fprintf(stderr, "velmara: the account of your own music service is not usable: %s\n",
                     accountError.c_str());
        return nullptr;
    }
    // A user already named in the settings takes priority over the account's email.
    if (settings.user.empty())
        settings.user = account->email;
    // The status is optional: if the service gives no answer, nothing more is said and the
    // connection still stands.
    if (const auto status = OwnService::status(description->httpPort)) {
        std::string folders;
        for (const std::string& folder : status->folders)
            folders += (folders.empty() ? "" : ", ") + platform::displayPath(folder);
        for (const std::string& unusable : status->unusableFolders)
            say("Music folder " + unusable + ": not read.");
        if (status->playsInvented)
            say("There is no music in " + folders +
                " yet, so Velmara plays songs of its own for now. Songs you put there appear by themselves.");
        else
            say("Your music: " + withThousands(status->songs) + " songs in " + folders + ".");
    }
    return std::make_unique<OwnServiceKeepAlive>(description->httpPort);
}

std::optional<std::string> ownAccountPassword(const std::string& accountFile)
{
    std::string error;
    const auto account = readOwnAccount(accountFile, error);
    if (!account) {
        debugLog("OwnService: refused %s", error.c_str());
        std::fprintf(stderr, "velmara: %s\n", error.c_str());
        return std::nullopt;
    }
    return account->password;
}
