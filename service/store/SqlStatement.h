#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace service {

// One prepared statement; values are always bound, never spliced into the text. Parameters are
// numbered from 1, columns from 0, as SQLite counts them.
class SqlStatement
{
public:
    SqlStatement(sqlite3* db, const char* sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    SqlStatement& bind(int index, std::int64_t value);
    SqlStatement& bind(int index, std::string_view value);
    SqlStatement& bindNull(int index);
    SqlStatement& bindReal(int index, double value);

    // Makes the statement ready to run again with new values; a statement that could not be prepared
    // stays failed.
    void reset();

    // Advances to the next row; false when there is none or the statement failed (see failed()).
    bool step();

    // Runs a statement that returns no rows; true when it completed.
    bool run();

    bool failed() const { return m_bFailed; }
    // True when the last step failed because the row would repeat a unique or primary key; any
    // other failure (a full disk, a read-only file, a refusing trigger) is not a duplicate.
    bool duplicateKey() const { return m_bDuplicate; }

    std::int64_t columnInt(int column) const;
    std::string columnText(int column) const;
    bool columnIsNull(int column) const;
    double columnReal(int column) const;

private:
    sqlite3_stmt* m_pStatement = nullptr;
    bool m_bFailed = false;
    bool m_bDuplicate = false;
};

} // namespace service
