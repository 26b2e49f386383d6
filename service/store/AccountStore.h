#pragma once

#include "service/store/Database.h"
#include "service/store/PasswordHasher.h"

#include <cstdint>
#include <optional>
#include <string>

namespace service {

struct Account
{
    std::int64_t id = 0;
    std::string username;
    PasswordHash password;
    bool active = true;
    bool webSubscriber = false;
    bool filterEnabled = false;
    PasswordHash pin; // empty when the filter is not PIN-protected
    std::string pinRescueEmail;
};

struct NewAccount
{
    std::string username;
    PasswordHash password;
    std::string gender;
    int birthYear = 0;
    std::string zipCode;
    std::string countryCode;
    bool emailOptIn = false;
};

enum class DeviceLink
{
    Linked,
    AlreadyLinked,
    LinkedElsewhere,
    Failed, // the database refused the new link
};

enum class DeviceUnlink
{
    Unlinked,
    NotLinked, // not linked to this account
    Failed,
};

// Accounts, their device links and their explicit-content settings. Every change reports whether
// the database took it, so that no request is answered with success for a write that failed.
class AccountStore
{
public:
    // ready() says whether the tables could be made.
    explicit AccountStore(Database& db);
    bool ready() const { return m_bReady; }

    // Duplicate when the user name is taken (compared without regard to case); id is set when Done.
    Write create(const NewAccount& account, std::int64_t& id);
    // Undoes a create whose next step failed; the account's links go with it.
    bool remove(std::int64_t accountId);

    std::optional<Account> findByUsername(const std::string& username);
    std::optional<Account> findById(std::int64_t id);
    std::optional<Account> findByDevice(const std::string& deviceId);

    DeviceLink linkDevice(const std::string& deviceId, std::int64_t accountId);
    DeviceUnlink unlinkDevice(const std::string& deviceId, std::int64_t accountId);
    int deviceCount(std::int64_t accountId);

    // Each false when the database refused the change.
    bool setPassword(std::int64_t accountId, const PasswordHash& password);
    bool setActive(std::int64_t accountId, bool active);
    bool setWebSubscriber(std::int64_t accountId, bool subscriber);
    // Turning the filter off also ends its PIN protection.
    bool setFilter(std::int64_t accountId, bool enabled);
    // Protects the filter with a PIN and switches it on.
    bool setPin(std::int64_t accountId, const PasswordHash& pin, const std::string& rescueEmail);

private:
    std::optional<Account> findWhere(const char* sql, const std::string& key);

    Database& m_db;
    bool m_bReady = false;
};

} // namespace service
