#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

// What the listener's own service (`velmara-service --user`) leaves for its clients: a description
// of itself while it runs, and the account it made for this user. Both are read only when they are
// private to this user, since another user who could write them could send the listener elsewhere.

struct OwnServiceDescription
{
    pid_t pid = 0;
    int httpPort = 0;
    int httpsPort = 0;
    std::string caFile;
    std::string accountFile;
};

struct OwnAccount
{
    std::string email;
    std::string password;
};

// $XDG_RUNTIME_DIR/velmara/service, or $XDG_STATE_HOME/velmara/service where there is no runtime folder.
std::string ownServiceDescriptionPath();
// Where a service the client starts by itself writes what it says:
// $XDG_STATE_HOME/velmara-service/service.log.
std::string ownServiceLogPath();

// The description's "key=value" lines; nothing, with error, when one is missing or malformed.
std::optional<OwnServiceDescription> parseOwnServiceDescription(const std::string& text, std::string& error);
// Reads and parses the file after checking that it is private.
std::optional<OwnServiceDescription> readOwnServiceDescription(const std::string& path, std::string& error);
// The account file: its e-mail address on the first line, its password on the second.
std::optional<OwnAccount> readOwnAccount(const std::string& path, std::string& error);
