#include "service/store/Database.h"

#include <sqlite3.h>

#include <cstdio>

namespace service {

std::unique_ptr<Database> Database::open(const std::string& path, std::string& error)
{
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 may hand back a handle even when it fails, so its message is used when
        // there is one and the handle is closed. A null handle means SQLite could not allocate
        // one.
        error = "cannot open " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return nullptr;
    }
    std::unique_ptr<Database> database(new Database(db));
    // A statement that meets a locked database waits up to 5000 ms before it fails as busy.
    sqlite3_busy_timeout(db, 5000);
    if (!database->execute("PRAGMA journal_mode=WAL") || !database->execute("PRAGMA synchronous=NORMAL") ||
        !database->execute("PRAGMA foreign_keys=ON")) {
        error = "cannot set up " + path + ": " + sqlite3_errmsg(db);
        return nullptr;
    }
    return database;
}

Database::~Database()
{
    sqlite3_close(m_pDb);
}

bool Database::execute(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_pDb, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "velmara-service: statement failed: %s\n", message ? message : "(no reason)");
        sqlite3_free(message);
        return false;
    }
    return true;
}

std::int64_t Database::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_pDb);
}

int Database::changes() const
{
    return sqlite3_changes(m_pDb);
}

Transaction::Transaction(Database& db) : m_db(db), m_bBegun(db.execute("BEGIN IMMEDIATE"))
{
}

Transaction::~Transaction()
{
    // A failed COMMIT leaves m_bDone false, so the destructor still issues ROLLBACK. A BEGIN that
    // never succeeded is not rolled back.
    if (m_bBegun && !m_bDone)
        m_db.execute("ROLLBACK");
}

bool Transaction::commit()
{
    // commit() without a successful BEGIN returns false and never sends COMMIT.
    m_bDone = m_bBegun && m_db.execute("COMMIT");
    return m_bDone;
}

} // namespace service
