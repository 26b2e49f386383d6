/*
 * Wraps one sqlite3_stmt. The bind methods fill parameters, step() and run() execute and record
 * failures and key clashes in two flags, and the column accessors read the current row. If
 * preparation fails the statement stays null and marked failed, so later steps return false
 * without calling SQLite.
 */
#include "service/store/SqlStatement.h"

#include <sqlite3.h>

#include <cstdio>

namespace service {

SqlStatement::SqlStatement(sqlite3* db, const char* sql)
{
    // A length of -1 makes SQLite read the text up to its terminator. When preparation fails
    // m_pStatement stays null, and every bind and reset then does nothing.
    if (sqlite3_prepare_v2(db, sql, -1, &m_pStatement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "velmara-service: cannot prepare statement: %s\n", sqlite3_errmsg(db));
        m_bFailed = true;
    }
}

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(m_pStatement);
}

SqlStatement& SqlStatement::bind(int index, std::int64_t value)
{
    if (m_pStatement)
        sqlite3_bind_int64(m_pStatement, index, value);
    return *this;
}

SqlStatement& SqlStatement::bind(int index, std::string_view value)
{
    if (m_pStatement)
        sqlite3_bind_text(m_pStatement, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    return *this;
}

SqlStatement& SqlStatement::bindNull(int index)
{
    if (m_pStatement)
        sqlite3_bind_null(m_pStatement, index);
    return *this;
}

void SqlStatement::reset()
{
    // The early return keeps an unprepared statement marked failed, because m_bFailed is cleared
    // only past this check.
    if (!m_pStatement)
        return;
    sqlite3_reset(m_pStatement);
    sqlite3_clear_bindings(m_pStatement);
    m_bFailed = false;
    m_bDuplicate = false;
}

bool SqlStatement::step()
{
    if (!m_pStatement || m_bFailed)
        return false;
    const int result = sqlite3_step(m_pStatement);
    if (result == SQLITE_ROW)
        return true;
    if (result != SQLITE_DONE) {
        sqlite3* db = sqlite3_db_handle(m_pStatement);
        const int detail = sqlite3_extended_errcode(db);
        m_bFailed = true;
        // Clashes on a unique index and on a primary key both count as duplicates, so callers can
        // retry or report a taken key. Duplicates are not logged; every other error is.
        m_bDuplicate = detail == SQLITE_CONSTRAINT_UNIQUE || detail == SQLITE_CONSTRAINT_PRIMARYKEY;
        if (!m_bDuplicate)
            std::fprintf(stderr, "velmara-service: statement failed: %s\n", sqlite3_errmsg(db));
    }
    // A finished statement and a failed one both return false here; failed() tells them apart.
    return false;
}

bool SqlStatement::run()
{
    // Steps past any rows the statement yields until it is done or fails.
    while (step()) {
    }
    return !m_bFailed;
}

SqlStatement& SqlStatement::bindReal(int index, double value)
{
    if (m_pStatement)
        sqlite3_bind_double(m_pStatement, index, value);
    return *this;
}

double SqlStatement::columnReal(int column) const
{
    return sqlite3_column_double(m_pStatement, column);
}

std::int64_t SqlStatement::columnInt(int column) const
{
    return sqlite3_column_int64(m_pStatement, column);
}

std::string SqlStatement::columnText(int column) const
{
    const auto* text = sqlite3_column_text(m_pStatement, column);
    // A NULL column reads as an empty string; only columnIsNull separates NULL from empty text.
    if (!text)
        return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(m_pStatement, column)));
}

bool SqlStatement::columnIsNull(int column) const
{
    return sqlite3_column_type(m_pStatement, column) == SQLITE_NULL;
}

} // namespace service
