/*
 * Stores entries and their recordings in an SQLite database, and picks the backend from the form
 * of the location string. One connection serves all threads: each storage method takes the mutex,
 * builds a prepared statement, binds its parameters, steps it and copies the columns out before
 * the statement is finalized. SQLite result codes become exceptions, which tell a database that
 * cannot be used now from other errors. migrate() has to run before the methods that read or write
 * entries, since opening creates no tables.
 */
#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "server/schema.h"
#include "server/storage.h"

namespace rovenda::server {

namespace {

// How long a statement waits for another process's lock before the database counts as
// unavailable.
constexpr int busyMilliseconds = 2000;

// Codes that mean the database cannot be used now (locked, its file gone or unreadable,
// the disk full), rather than a fault of the request.
bool unavailableCode(int code) {
    // Extended result codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff is 5, SQLITE_BUSY.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_PROTOCOL:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return true;
    default: return false;
    }
}

// Owns one prepared statement on a connection it does not own, so it must be gone before the
// connection closes. Parameters count from 1, columns from 0.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) : db_(db) {
        // Only the first SQL statement in the string is compiled, so each string must hold just
        // one. When this throws, the destructor does not run, but SQLite has left stmt_ null and
        // nothing leaks.
        check(sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int at, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the caller's string may change
        // or go before step().
        check(sqlite3_bind_text(stmt_, at, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bindBlob(int at, const std::string& bytes) {
        check(sqlite3_bind_blob(stmt_, at, bytes.data(), static_cast<int>(bytes.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    // A plain int would be ambiguous between this overload and the double one, which is why
    // callers convert int and bool to std::int64_t first.
    Statement& bind(int at, std::int64_t n) {
        check(sqlite3_bind_int64(stmt_, at, n));
        return *this;
    }
    Statement& bind(int at, double x) {
        check(sqlite3_bind_double(stmt_, at, x));
        return *this;
    }
    Statement& bindNull(int at) {
        check(sqlite3_bind_null(stmt_, at));
        return *this;
    }
    // True while a row is there.
    bool step() {
        const int code = sqlite3_step(stmt_);
        if (code == SQLITE_ROW) return true;
        if (code == SQLITE_DONE) return false;
        check(code);
        return false;
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    double real(int column) const { return sqlite3_column_double(stmt_, column); }
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string text(int column) const {
        // Reading as a blob takes the bytes as stored, so this serves both text columns and
        // recordings, zero bytes included. The pointer is null for NULL and for an empty blob;
        // both give an empty string.
        const void* bytes = sqlite3_column_blob(stmt_, column);
        const int size = sqlite3_column_bytes(stmt_, column);
        return bytes == nullptr
                   ? std::string()
                   : std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
    }

private:
    void check(int code) const {
        if (code == SQLITE_OK) return;
        // The message belongs to the connection, not the statement, so it must be read before
        // another call on the connection replaces it; the storage's mutex keeps other threads out
        // meanwhile.
        const std::string message = std::string("SQLite: ") + sqlite3_errmsg(db_);
        if (unavailableCode(code)) throw StorageUnavailable(message);
        throw std::runtime_error(message);
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Reads columns by position, so the order here must match the list in entryColumns. A NULL daily
// leaves the field at its default, the counterpart of insert() storing an empty one as NULL.
Entry entryOf(const Statement& s) {
    Entry e;
    e.sequence = s.integer(0);
    e.id = s.text(1);
    e.name = s.text(2);
    e.skill = s.text(3);
    e.skillValue = s.real(4);
    e.score = s.integer(5);
    e.won = s.integer(6) != 0;
    e.balls = static_cast<int>(s.integer(7));
    e.games = static_cast<int>(s.integer(8));
    e.reads = s.integer(9);
    e.centiseconds = s.integer(10);
    e.screen = s.text(11);
    if (!s.isNull(12)) e.daily = s.text(12);
    e.submittedMicros = s.integer(13);
    return e;
}

// The WHERE of a board, its parameters numbered from 1.
std::string boardFilter(const BoardQuery& q) {
    // The always true 1=1 lets each condition, and the one rank() adds, start with AND. With only
    // daily set the result is " WHERE 1=1 AND daily = ?1"; with both, skill is ?1 and daily ?2.
    std::string where = " WHERE 1=1";
    int at = 1;
    if (q.skill) where += " AND skill = ?" + std::to_string(at++);
    if (q.daily) where += " AND daily = ?" + std::to_string(at++);
    return where;
}

// Must bind in the order in which boardFilter() numbers. Returns the next free parameter: 1 with
// no filter, 3 with both.
int bindFilter(Statement& s, const BoardQuery& q) {
    int at = 1;
    if (q.skill) s.bind(at++, *q.skill);
    if (q.daily) s.bind(at++, *q.daily);
    return at;
}

class SqliteStorage final : public Storage {
public:
    explicit SqliteStorage(const std::string& path) {
        const int code = sqlite3_open_v2(
            path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
            nullptr);
        if (code != SQLITE_OK) {
            // A failed open usually still yields a handle, which holds the message and has to be
            // closed; the text is copied out before that. The handle is null only when SQLite
            // could not allocate it.
            const std::string message =
                path + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
            sqlite3_close(db_);
            db_ = nullptr;
            throw StorageUnavailable(message);
        }
        sqlite3_busy_timeout(db_, busyMilliseconds);
        try {
            // The write-ahead log lets the boards be read while a submission is written;
            // FULL syncs the log at every commit, so that what was acknowledged survives
            // a crash of the machine, not only of the process.
            exec("PRAGMA journal_mode=WAL");
            exec("PRAGMA synchronous=FULL");
            // SQLite keeps this setting per connection, so it is needed at every open.
            exec("PRAGMA foreign_keys=ON");
        } catch (...) {
            // The destructor does not run for an object whose constructor threw, so the handle is
            // closed here.
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteStorage() override { sqlite3_close(db_); }
    SqliteStorage(const SqliteStorage&) = delete;
    SqliteStorage& operator=(const SqliteStorage&) = delete;

    int migrate() override {
        const std::lock_guard lock(mutex_);
        exec(
            "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, "
            "applied BIGINT NOT NULL)");
        int current = 0;
        {
            Statement s(db_, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
            if (s.step()) current = static_cast<int>(s.integer(0));
        }
        if (current > schemaVersion)
            throw std::runtime_error("the database's schema is version " + std::to_string(current) +
                                     ", newer than this server's " + std::to_string(schemaVersion));
        // Each migration commits together with its version row, so a failure keeps the earlier
        // ones and the next run resumes after them. The list must ascend: at version 1 of 3, step
        // 1 is skipped, then 2 and 3 run, and a lower number listed after a higher one would be
        // skipped.
        for (const Migration& m : migrations()) {
            if (m.version <= current) continue;
            Transaction t(*this);
            for (const std::string& sql : m.sqlite) exec(sql);
            Statement s(db_, "INSERT INTO schema_version (version, applied) VALUES (?1, ?2)");
            s.bind(1, static_cast<std::int64_t>(m.version)).bind(2, nowMicros());
            s.step();
            t.commit();
            current = m.version;
        }
        return current;
    }

    // Returns false when the id is already stored, and then overwrites `e` with the stored entry.
    // The write lock is taken before the lookup, so no other process can add the same id between
    // the check and the insert.
    bool insert(Entry& e, const std::string& recording) override {
        const std::lock_guard lock(mutex_);
        Transaction t(*this);
        {
            Statement s(db_, std::string("SELECT ") + entryColumns + " FROM entries WHERE id = ?1");
            s.bind(1, e.id);
            if (s.step()) {
                e = entryOf(s);
                return false;
            }
        }
        {
            Statement s(db_,
                        "INSERT INTO entries (id, name, skill, skill_value, score, won, balls, "
                        "games, reads, centiseconds, screen, daily, submitted) VALUES "
                        "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
            s.bind(1, e.id).bind(2, e.name).bind(3, e.skill).bind(4, e.skillValue);
            s.bind(5, e.score).bind(6, std::int64_t{e.won}).bind(7, std::int64_t{e.balls});
            s.bind(8, std::int64_t{e.games}).bind(9, e.reads).bind(10, e.centiseconds);
            s.bind(11, e.screen);
            if (e.daily.empty())
                s.bindNull(12);
            else
                s.bind(12, e.daily);
            s.bind(13, e.submittedMicros);
            s.step();
        }
        // Read before the next INSERT, which can change the connection's last rowid.
        e.sequence = sqlite3_last_insert_rowid(db_);
        {
            Statement s(db_, "INSERT INTO recordings (id, body) VALUES (?1, ?2)");
            s.bind(1, e.id).bindBlob(2, recording);
            s.step();
        }
        // The entry and its recording become visible together or not at all.
        t.commit();
        return true;
    }

    std::optional<Entry> entry(const std::string& id) override {
        const std::lock_guard lock(mutex_);
        Statement s(db_, std::string("SELECT ") + entryColumns + " FROM entries WHERE id = ?1");
        s.bind(1, id);
        if (!s.step()) return std::nullopt;
        return entryOf(s);
    }

    std::optional<std::string> recording(const std::string& id) override {
        const std::lock_guard lock(mutex_);
        Statement s(db_, "SELECT body FROM recordings WHERE id = ?1");
        s.bind(1, id);
        if (!s.step()) return std::nullopt;
        return s.text(0);
    }

    std::vector<Entry> board(const BoardQuery& q) override {
        const std::lock_guard lock(mutex_);
        const std::string where = boardFilter(q);
        // The numbers of LIMIT and OFFSET go into the SQL before anything is bound, so they are
        // worked out here and must agree with what bindFilter() returns: with skill alone, ?2 and
        // ?3.
        int at = 1 + (q.skill ? 1 : 0) + (q.daily ? 1 : 0);
        // Higher score first, then less time, then earlier sequence. The last makes the order
        // total, so tied rows keep their places from page to page; rank() has to compare in the
        // same order.
        Statement s(db_, std::string("SELECT ") + entryColumns + " FROM entries" + where +
                             " ORDER BY score DESC, centiseconds, seq LIMIT ?" +
                             std::to_string(at) + " OFFSET ?" + std::to_string(at + 1));
        at = bindFilter(s, q);
        s.bind(at, q.limit).bind(at + 1, q.offset);
        std::vector<Entry> rows;
        while (s.step()) rows.push_back(entryOf(s));
        return rows;
    }

    std::int64_t boardSize(const BoardQuery& q) override {
        const std::lock_guard lock(mutex_);
        Statement s(db_, "SELECT COUNT(*) FROM entries" + boardFilter(q));
        bindFilter(s, q);
        return s.step() ? s.integer(0) : 0;
    }

    // Counts the rows strictly ahead of `e` and adds one. For score 500, 3000 centiseconds and
    // sequence 4, rows (500, 2900, 9) and (500, 3000, 2) are ahead and (400, 1000, 1) is not, so
    // the rank is 3. `e.sequence` must already be set, as insert() does.
    std::int64_t rank(const Entry& e, const BoardQuery& q) override {
        const std::lock_guard lock(mutex_);
        const int at = 1 + (q.skill ? 1 : 0) + (q.daily ? 1 : 0);
        // Numbered parameters can appear several times in the SQL yet are bound once, as p(0) and
        // p(1) do here.
        const auto p = [&](int k) { return "?" + std::to_string(at + k); };
        Statement s(db_, "SELECT COUNT(*) FROM entries" + boardFilter(q) + " AND (score > " + p(0) +
                             " OR (score = " + p(0) + " AND (centiseconds < " + p(1) +
                             " OR (centiseconds = " + p(1) + " AND seq < " + p(2) + "))))");
        const int next = bindFilter(s, q);
        s.bind(next, e.score).bind(next + 1, e.centiseconds).bind(next + 2, e.sequence);
        return s.step() ? s.integer(0) + 1 : 1;
    }

    void ping() override {
        const std::lock_guard lock(mutex_);
        // Reads a real table so that the database itself is touched; failure shows as an
        // exception, and the count is not used.
        Statement s(db_, "SELECT COUNT(*) FROM schema_version");
        s.step();
    }

private:
    // A write transaction, taken at once (IMMEDIATE), rolled back unless committed.
    class Transaction {
    public:
        explicit Transaction(SqliteStorage& storage) : storage_(storage) {
            storage_.exec("BEGIN IMMEDIATE");
        }
        ~Transaction() {
            // Calls SQLite directly and ignores the result, because exec() can throw and this may
            // run while another exception unwinds.
            if (!done_) sqlite3_exec(storage_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit() {
            storage_.exec("COMMIT");
            // Set only after COMMIT succeeds, so a commit that throws is still rolled back.
            done_ = true;
        }

    private:
        SqliteStorage& storage_;
        bool done_ = false;
    };

    void exec(const std::string& sql) {
        Statement s(db_, sql);
        while (s.step()) {}
    }

    static std::int64_t nowMicros() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    sqlite3* db_ = nullptr;
    // Not recursive, so a method that holds it must not call another that locks it.
    std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Storage> openSqlite(const std::string& path) {
    return std::make_unique<SqliteStorage>(path);
}

std::unique_ptr<Storage> openStorage(const std::string& where) {
    // rfind at position 0 tests for a prefix only. Anything without one of these two schemes is
    // taken as an SQLite path.
    if (where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0)
        return openPostgres(where);
    return openSqlite(where);
}

}  // namespace rovenda::server
