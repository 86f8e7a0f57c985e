/*
 * Lists the schema's steps in order, each with the same tables and indexes worded for both
 * databases. migrations() builds the list once, at the first call, by running one set of builders
 * twice with the type words that differ. A storage has to run a step's statements in the order
 * given, as the indexes need their table made first.
 */
#include "server/schema.h"

#include "server/storage.h"

namespace rovenda::server {

namespace {

// The columns of version 1, with the spelling of the integer key and of bytes.
std::string entriesTable(const std::string& key) {
    // `daily` alone may be NULL: an entry on no day's board. The UNIQUE on `id` is what
    // PostgreSQL's ON CONFLICT (id) relies on when a recording comes twice.
    return "CREATE TABLE entries ("
           " seq " +
           key +
           ","
           " id TEXT NOT NULL UNIQUE,"
           " name TEXT NOT NULL,"
           " skill TEXT NOT NULL,"
           " skill_value DOUBLE PRECISION NOT NULL,"
           " score BIGINT NOT NULL,"
           " won INTEGER NOT NULL,"
           " balls INTEGER NOT NULL,"
           " games INTEGER NOT NULL,"
           " reads BIGINT NOT NULL,"
           " centiseconds BIGINT NOT NULL,"
           " screen TEXT NOT NULL,"
           " daily TEXT,"
           " submitted BIGINT NOT NULL)";
}

// The boards read in rank order from these.
const std::vector<std::string> rankIndexes = {
    "CREATE INDEX entries_overall ON entries (score DESC, centiseconds, seq)",
    "CREATE INDEX entries_by_skill ON entries (skill, score DESC, centiseconds, seq)",
    "CREATE INDEX entries_by_day ON entries (daily, score DESC, centiseconds, seq)",
};

std::vector<std::string> version1(const std::string& key, const std::string& bytes) {
    std::vector<std::string> sql = {
        entriesTable(key),
        "CREATE TABLE recordings (id TEXT PRIMARY KEY, body " + bytes + " NOT NULL)",
    };
    sql.insert(sql.end(), rankIndexes.begin(), rankIndexes.end());
    return sql;
}

}  // namespace

const std::vector<Migration>& migrations() {
    static const std::vector<Migration> all = {
        {1, version1("INTEGER PRIMARY KEY AUTOINCREMENT", "BLOB"),
         version1("BIGSERIAL PRIMARY KEY", "BYTEA")},
    };
    static_assert(schemaVersion == 1, "a new schema version needs its migration here");
    return all;
}

}  // namespace rovenda::server
