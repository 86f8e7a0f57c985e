#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rovenda::server {

// One recording on the table: what its replay proved, who sent it first and when.
struct Entry {
    std::string id;  // the SHA-256 of the recording's bytes, 64 lowercase hex digits
    std::string name;
    std::string skill;  // the counted game's skill as typed ("5", "7.5")
    double skillValue = 0;
    std::int64_t score = 0;
    bool won = false;
    int balls = 0;
    int games = 0;
    std::int64_t reads = 0;
    std::int64_t centiseconds = 0;     // its length at the window's pace
    std::string screen;                // the SHA-256 of the screen it ends on
    std::string daily;                 // the date of the challenge it holds, or empty
    std::int64_t submittedMicros = 0;  // microseconds since 1970 (UTC)
    std::int64_t sequence = 0;         // the order of arrival, given by the storage
};

// Which board: every entry, those of one skill, or those of one day's challenge.
struct BoardQuery {
    std::optional<std::string> skill;
    std::optional<std::string> daily;
    std::int64_t offset = 0;
    std::int64_t limit = 100;
};

// The database cannot be reached or does not answer: a refusal with 503, tried again by
// the next request.
struct StorageUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The one interface of the table's storage; SQLite and PostgreSQL stand behind it with
// the same schema and migrations. Every call may throw StorageUnavailable. Calls may come
// from many threads at once.
class Storage {
public:
    virtual ~Storage() = default;

    // Brings the schema up to the newest version; returns the version it is at.
    virtual int migrate() = 0;
    // Stores the entry and its recording in one transaction, durable when it returns:
    // true. When a recording with the same id is stored already, nothing is written,
    // false, and `entry` becomes the one stored (the first submitter owns it).
    virtual bool insert(Entry& entry, const std::string& recording) = 0;
    virtual std::optional<Entry> entry(const std::string& id) = 0;
    virtual std::optional<std::string> recording(const std::string& id) = 0;
    // The rows of a board, best first: score descending, then shorter time, then earlier
    // submission.
    virtual std::vector<Entry> board(const BoardQuery& query) = 0;
    virtual std::int64_t boardSize(const BoardQuery& query) = 0;
    // The place of `entry` on the board of `query` (1 for the best), its offset and limit
    // aside.
    virtual std::int64_t rank(const Entry& entry, const BoardQuery& query) = 0;
    // Throws StorageUnavailable when the database does not answer.
    virtual void ping() = 0;
};

// The newest schema version that migrate() brings a database to.
inline constexpr int schemaVersion = 1;

// A storage for `where`: a postgresql:// or postgres:// URL, else a SQLite file's path.
// Throws StorageUnavailable when it cannot be opened.
std::unique_ptr<Storage> openStorage(const std::string& where);
std::unique_ptr<Storage> openSqlite(const std::string& path);
std::unique_ptr<Storage> openPostgres(const std::string& url);

}  // namespace rovenda::server
