#pragma once

#include "service/store/AccountStore.h"

#include <cstdint>
#include <optional>
#include <string>

namespace service {

struct AccountCredentials
{
    std::string email;
    std::string password;
};

// What ensuring an account found or did.
struct KeptAccount
{
    AccountCredentials credentials;
    std::int64_t id = 0;
    bool made = false; // created by this call, so without stations yet
};

// An account the service makes for someone to sign in with: a random password, kept in a file of
// two lines (the email, the password) with mode 0600, so that every later start finds it again.
// The demo account and the listener's own are both kept this way.
class AccountFile
{
public:
    // Makes the account with profile's details and a new password when it does not exist, and gives
    // an existing one a new password when its file is lost or names another email. Nothing, with
    // error, when the file or the database refused.
    static std::optional<KeptAccount> ensure(const std::string& path, NewAccount profile,
                                             AccountStore& accounts, std::string& error);

    // The password the file keeps for email; nothing when it is missing, names another email or
    // holds no password.
    static std::optional<std::string> readPassword(const std::string& path, const std::string& email);
    static bool write(const std::string& path, const AccountCredentials& credentials, std::string& error);
};

} // namespace service
