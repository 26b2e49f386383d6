/*
 * Keeps accounts and the devices linked to them in two SQL tables through Database. Every method
 * holds the database lock for its whole run, then prepares, binds and runs one statement, so a
 * check followed by a write, or a write followed by a read of its row id or change count, sees no
 * other caller's statement in between. The constructor creates the schema and records whether that
 * worked. The queries share one column list that readAccount decodes by position.
 */
#include "service/store/AccountStore.h"

#include <ctime>

namespace service {

namespace {

// IF NOT EXISTS lets the schema run on every start. With NOCASE, "Ann" and "ann" collide on insert
// and match each other on lookup. A NULL pin_hash means no PIN. device_id as primary key gives a
// device at most one account. Times are seconds from time().
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS accounts(
    id INTEGER PRIMARY KEY,
    username TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_salt TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    password_iterations INTEGER NOT NULL,
    gender TEXT,
    birth_year INTEGER,
    zip_code TEXT,
    country_code TEXT,
    email_opt_in INTEGER NOT NULL DEFAULT 0,
    active INTEGER NOT NULL DEFAULT 1,
    web_subscriber INTEGER NOT NULL DEFAULT 0,
    filter_enabled INTEGER NOT NULL DEFAULT 0,
    pin_salt TEXT,
    pin_hash TEXT,
    pin_iterations INTEGER,
    pin_rescue_email TEXT,
    created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS devices(
    device_id TEXT PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    linked_at INTEGER NOT NULL);
)";

// readAccount reads these by index, so any change here must change its numbers too. The trailing
// space lets a WHERE clause be appended.
constexpr const char* kAccountColumns =
    "SELECT id, username, password_salt, password_hash, password_iterations, active, web_subscriber, "
    "filter_enabled, pin_salt, pin_hash, pin_iterations, pin_rescue_email FROM accounts ";

Account readAccount(const SqlStatement& row)
{
    Account account;
    account.id = row.columnInt(0);
    account.username = row.columnText(1);
    account.password = {row.columnText(2), row.columnText(3), static_cast<int>(row.columnInt(4))};
    account.active = row.columnInt(5) != 0;
    account.webSubscriber = row.columnInt(6) != 0;
    account.filterEnabled = row.columnInt(7) != 0;
    // The PIN is read only when pin_hash is set; setFilter(false) clears its salt, hash and
    // iterations together.
    if (!row.columnIsNull(9))
        account.pin = {row.columnText(8), row.columnText(9), static_cast<int>(row.columnInt(10))};
    account.pinRescueEmail = row.columnText(11);
    return account;
}

} // namespace

AccountStore::AccountStore(Database& db) : m_db(db)
{
    const auto lock = m_db.lock();
    // m_bReady is false when the schema statements fail.
    m_bReady = m_db.execute(kSchema);
}

Write AccountStore::create(const NewAccount& account, std::int64_t& id)
{
    const auto lock = m_db.lock();
    auto insert = m_db.prepare(
        "INSERT INTO accounts(username, password_salt, password_hash, password_iterations, gender, "
        "birth_year, "
        "zip_code, country_code, email_opt_in, created_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    insert.bind(1, account.username)
        .bind(2, account.password.salt)
        .bind(3, account.password.hash)
        .bind(4, account.password.iterations)
        .bind(5, account.gender)
        .bind(6, account.birthYear)
        .bind(7, account.zipCode)
        .bind(8, account.countryCode)
        .bind(9, account.emailOptIn ? 1 : 0)
        .bind(10, static_cast<std::int64_t>(std::time(nullptr)));
    // Only a uniqueness clash, such as a username differing only in case, reports Duplicate; id is
    // left untouched unless the insert is Done.
    if (!insert.run())
        return insert.duplicateKey() ? Write::Duplicate : Write::Failed;
    // Read under the same lock as the insert, so another insert cannot change it first.
    id = m_db.lastInsertId();
    return Write::Done;
}

bool AccountStore::remove(std::int64_t accountId)
{
    const auto lock = m_db.lock();
    auto remove = m_db.prepare("DELETE FROM accounts WHERE id = ?1");
    // True when the statement runs, even if no account had that id.
    return remove.bind(1, accountId).run();
}

// sql must have a single ?1, bound here as text; only the first row is read.
std::optional<Account> AccountStore::findWhere(const char* sql, const std::string& key)
{
    const auto lock = m_db.lock();
    auto query = m_db.prepare(sql);
    query.bind(1, key);
    if (!query.step())
        return std::nullopt;
    return readAccount(query);
}

std::optional<Account> AccountStore::findByUsername(const std::string& username)
{
    // Built once, on the first call.
    static const std::string sql = std::string(kAccountColumns) + "WHERE username = ?1";
    return findWhere(sql.c_str(), username);
}

std::optional<Account> AccountStore::findById(std::int64_t id)
{
    static const std::string sql = std::string(kAccountColumns) + "WHERE id = ?1";
    // The id binds as an integer, which findWhere's text key does not offer.
    const auto lock = m_db.lock();
    auto query = m_db.prepare(sql.c_str());
    query.bind(1, id);
    if (!query.step())
        return std::nullopt;
    return readAccount(query);
}

std::optional<Account> AccountStore::findByDevice(const std::string& deviceId)
{
    // With no device row, the subquery yields NULL, nothing matches, and the result is nothing.
    static const std::string sql =
        std::string(kAccountColumns) + "WHERE id = (SELECT account_id FROM devices WHERE device_id = ?1)";
    return findWhere(sql.c_str(), deviceId);
}

DeviceLink AccountStore::linkDevice(const std::string& deviceId, std::int64_t accountId)
{
    const auto lock = m_db.lock();
    auto query = m_db.prepare("SELECT account_id FROM devices WHERE device_id = ?1");
    query.bind(1, deviceId);
    // A device already linked is never moved: it is AlreadyLinked for the same account and
    // LinkedElsewhere otherwise. The check and the insert share one lock.
    if (query.step())
        return query.columnInt(0) == accountId ? DeviceLink::AlreadyLinked : DeviceLink::LinkedElsewhere;
    auto insert = m_db.prepare("INSERT INTO devices(device_id, account_id, linked_at) VALUES(?1, ?2, ?3)");
    insert.bind(1, deviceId).bind(2, accountId).bind(3, static_cast<std::int64_t>(std::time(nullptr)));
    return insert.run() ? DeviceLink::Linked : DeviceLink::Failed;
}

DeviceUnlink AccountStore::unlinkDevice(const std::string& deviceId, std::int64_t accountId)
{
    const auto lock = m_db.lock();
    auto remove = m_db.prepare("DELETE FROM devices WHERE device_id = ?1 AND account_id = ?2");
    remove.bind(1, deviceId).bind(2, accountId);
    if (!remove.run())
        return DeviceUnlink::Failed;
    // A row goes only if both the device and the account match; changes() tells NotLinked apart
    // from Unlinked.
    return m_db.changes() > 0 ? DeviceUnlink::Unlinked : DeviceUnlink::NotLinked;
}

int AccountStore::deviceCount(std::int64_t accountId)
{
    const auto lock = m_db.lock();
    auto query = m_db.prepare("SELECT COUNT(*) FROM devices WHERE account_id = ?1");
    query.bind(1, accountId);
    // 0 as well when the query fails.
    return query.step() ? static_cast<int>(query.columnInt(0)) : 0;
}

bool AccountStore::setPassword(std::int64_t accountId, const PasswordHash& password)
{
    const auto lock = m_db.lock();
    auto update = m_db.prepare(
        "UPDATE accounts SET password_salt = ?2, password_hash = ?3, password_iterations = ?4 WHERE id = ?1");
    // Succeeds even when no account has the id.
    return update.bind(1, accountId)
        .bind(2, password.salt)
        .bind(3, password.hash)
        .bind(4, password.iterations)
        .run();
}

bool AccountStore::setActive(std::int64_t accountId, bool active)
{
    const auto lock = m_db.lock();
    auto update = m_db.prepare("UPDATE accounts SET active = ?2 WHERE id = ?1");
    return update.bind(1, accountId).bind(2, active ? 1 : 0).run();
}

bool AccountStore::setWebSubscriber(std::int64_t accountId, bool subscriber)
{
    const auto lock = m_db.lock();
    auto update = m_db.prepare("UPDATE accounts SET web_subscriber = ?2 WHERE id = ?1");
    return update.bind(1, accountId).bind(2, subscriber ? 1 : 0).run();
}

bool AccountStore::setFilter(std::int64_t accountId, bool enabled)
{
    const auto lock = m_db.lock();
    // Enabling keeps any stored PIN. Disabling clears the PIN but keeps the rescue email.
    if (enabled) {
        auto update = m_db.prepare("UPDATE accounts SET filter_enabled = 1 WHERE id = ?1");
        return update.bind(1, accountId).run();
    }
    auto update = m_db.prepare("UPDATE accounts SET filter_enabled = 0, pin_salt = NULL, pin_hash = NULL, "
                               "pin_iterations = NULL WHERE id = ?1");
    return update.bind(1, accountId).run();
}

bool AccountStore::setPin(std::int64_t accountId, const PasswordHash& pin, const std::string& rescueEmail)
{
    const auto lock = m_db.lock();
    // Setting a PIN enables the filter in the same statement, so a PIN is not stored with the
    // filter off.
    auto update = m_db.prepare("UPDATE accounts SET filter_enabled = 1, pin_salt = ?2, pin_hash = ?3, "
                               "pin_iterations = ?4, pin_rescue_email = ?5 WHERE id = ?1");
    update.bind(1, accountId)
        .bind(2, pin.salt)
        .bind(3, pin.hash)
        .bind(4, pin.iterations)
        .bind(5, rescueEmail);
    return update.run();
}

} // namespace service
