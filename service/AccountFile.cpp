/*
 * Finds or makes the account a service-made login uses, keeping its plain password only in a
 * private two-line file. ensure reuses the file's password when the file names the account, and
 * otherwise writes a new random password to the file first. Only after that does it store the
 * password's hash, either on the existing account or on a newly created one.
 */
#include "service/AccountFile.h"

#include "service/common/PrivateFile.h"
#include "service/common/SecureRandom.h"

#include <fstream>

namespace service {

std::optional<std::string> AccountFile::readPassword(const std::string& path, const std::string& email)
{
    std::ifstream in(path);
    std::string kept, password;
    // A missing file fails the first getline, so it is handled like a file for another email.
    if (!std::getline(in, kept) || !std::getline(in, password) || kept != email || password.empty())
        return std::nullopt;
    return password;
}

bool AccountFile::write(const std::string& path, const AccountCredentials& credentials, std::string& error)
{
    return private_file::write(path, credentials.email + "\n" + credentials.password + "\n", error);
}

std::optional<KeptAccount> AccountFile::ensure(const std::string& path, NewAccount profile,
                                               AccountStore& accounts, std::string& error)
{
    const auto existing = accounts.findByUsername(profile.username);
    if (existing) {
        if (const auto password = readPassword(path, profile.username))
            return KeptAccount{{profile.username, *password}, existing->id, false};
    }

    // A new 12-character alphanumeric password is drawn whenever the file could not supply one.
    const AccountCredentials credentials{profile.username, secure_random::alphanumeric(12)};
    // The file is written before the database changes, so a file that cannot be written leaves the
    // account's stored password as it was.
    if (!write(path, credentials, error))
        return std::nullopt;
    if (existing) {
        // The password file was lost; the account keeps its stations and gets a new password.
        if (!accounts.setPassword(existing->id, PasswordHasher::hash(credentials.password))) {
            error = "cannot store the new password of " + profile.username;
            return std::nullopt;
        }
        return KeptAccount{credentials, existing->id, false};
    }
    // Only the hash reaches the database; the plain password exists only in the file and in the
    // returned credentials.
    profile.password = PasswordHasher::hash(credentials.password);
    std::int64_t id = 0;
    if (accounts.create(profile, id) != Write::Done) {
        error = "cannot create the account " + profile.username;
        return std::nullopt;
    }
    return KeptAccount{credentials, id, true};
}

} // namespace service
