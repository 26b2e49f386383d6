#pragma once

#include "service/store/SqlStatement.h"

#include <memory>
#include <mutex>
#include <string>

struct sqlite3;

namespace service {

// What became of a write that can fail in more than one way.
enum class Write
{
    Done,
    Duplicate, // the row would repeat a unique key (a taken user name, say)
    Failed,    // SQLite refused it: a full disk, a read-only file; logged
};

// The service's one SQLite connection (WAL). Every use holds lock() for its whole span, so the
// request threads never interleave inside a statement or a transaction.
class Database
{
public:
    static std::unique_ptr<Database> open(const std::string& path, std::string& error);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(m_mutex); }

    // Fixed schema text only; values always go through prepare() and bind(). False (logged) when
    // SQLite refused it.
    bool execute(const char* sql);
    SqlStatement prepare(const char* sql) { return SqlStatement(m_pDb, sql); }
    std::int64_t lastInsertId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;

private:
    explicit Database(sqlite3* db) : m_pDb(db) {}

    sqlite3* m_pDb;
    std::mutex m_mutex;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back unless commit() was called. The caller holds the lock.
class Transaction
{
public:
    explicit Transaction(Database& db);
    ~Transaction();
    // False when the transaction could not begin or commit: then nothing of it was stored.
    bool commit();

private:
    Database& m_db;
    bool m_bBegun = false;
    bool m_bDone = false;
};

} // namespace service
