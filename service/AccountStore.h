#pragma once

#include "service/Database.h"
#include "service/PasswordHasher.h"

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
};

// Accounts, their device links and their explicit-content settings.
class AccountStore
{
public:
    explicit AccountStore(Database& db);

    // Nothing when the user name is taken (compared without regard to case).
    std::optional<std::int64_t> create(const NewAccount& account);

    std::optional<Account> findByUsername(const std::string& username);
    std::optional<Account> findById(std::int64_t id);
    std::optional<Account> findByDevice(const std::string& deviceId);

    DeviceLink linkDevice(const std::string& deviceId, std::int64_t accountId);
    // False when the device is not linked to this account.
    bool unlinkDevice(const std::string& deviceId, std::int64_t accountId);
    int deviceCount(std::int64_t accountId);

    void setPassword(std::int64_t accountId, const PasswordHash& password);
    bool setActive(std::int64_t accountId, bool active);
    bool setWebSubscriber(std::int64_t accountId, bool subscriber);

    // Turning the filter off also ends its PIN protection.
    void setFilter(std::int64_t accountId, bool enabled);
    // Protects the filter with a PIN and switches it on.
    void setPin(std::int64_t accountId, const PasswordHash& pin, const std::string& rescueEmail);

private:
    std::optional<Account> findWhere(const char* sql, const std::string& key);

    Database& m_db;
};

} // namespace service
