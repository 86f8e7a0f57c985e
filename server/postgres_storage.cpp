/*
 * Keeps the score table in PostgreSQL behind the Storage interface. A call borrows a connection
 * through a Lease, builds its statement with numbered parameters, runs it through Connection::run
 * and turns the rows into entries. Idle connections wait in one list guarded by a mutex, while a
 * query runs on a connection that its call alone holds. Writes that belong together share a
 * transaction, and migrate() has to run before entries are read or written. An error that means
 * the database is away leaves as StorageUnavailable, other SQL errors as std::runtime_error.
 */
#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/schema.h"
#include "server/storage.h"

namespace rovenda::server {

namespace {

// A few connections kept open for the request threads; one that broke (the database
// restarted, the network went) is dropped and a new one made at the next request.
constexpr std::size_t keptConnections = 8;

using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// The parameters of a statement: each a text, NULL, or bytes sent as they are.
struct Params {
    // The three vectors run in step: index i of each describes parameter $i+1, so every builder
    // below has to push onto all three.
    std::vector<std::string> values;
    std::vector<bool> nulls;
    std::vector<bool> binary;
    Params& text(std::string v) {
        values.push_back(std::move(v));
        nulls.push_back(false);
        binary.push_back(false);
        return *this;
    }
    Params& number(std::int64_t n) { return text(std::to_string(n)); }
    Params& null() {
        values.emplace_back();
        nulls.push_back(true);
        binary.push_back(false);
        return *this;
    }
    Params& bytes(const std::string& b) {
        values.push_back(b);
        nulls.push_back(false);
        binary.push_back(true);
        return *this;
    }
};

// Owns one libpq connection and sorts its failures in two: StorageUnavailable when the database is
// away, std::runtime_error when a statement is at fault. It cannot be copied, since two owners
// would both finish the same PGconn.
class Connection {
public:
    explicit Connection(const std::string& url) : conn_(PQconnectdb(url.c_str())) {
        // PQconnectdb returns an object even when connecting failed, and a constructor that throws
        // gets no destructor call, so it is finished here. The message is copied first because
        // libpq's text lives inside that object.
        if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
            const std::string message =
                std::string("PostgreSQL: ") +
                (conn_ != nullptr ? PQerrorMessage(conn_) : "cannot make a connection");
            PQfinish(conn_);
            conn_ = nullptr;
            throw StorageUnavailable(trimmed(message));
        }
        // Notices (a table already there) are nothing to print.
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
    }
    ~Connection() { PQfinish(conn_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }

    // Runs `sql` with `params`; the result's rows come as text, or as bytes when
    // `binaryResult`.
    Result run(const std::string& sql, const Params& params = {}, bool binaryResult = false) {
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (std::size_t i = 0; i < params.values.size(); ++i) {
            values.push_back(params.nulls[i] ? nullptr : params.values[i].c_str());
            lengths.push_back(static_cast<int>(params.values[i].size()));
            formats.push_back(params.binary[i] ? 1 : 0);
        }
        // No parameter types are given, so the server infers them from the statement, and numbers
        // can travel as text. PQexecParams takes a single statement per call, which is why
        // migrate() sends its statements one by one.
        Result r(PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                              values.data(), lengths.data(), formats.data(), binaryResult ? 1 : 0),
                 PQclear);
        const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
        const std::string message =
            trimmed(std::string("PostgreSQL: ") +
                    (r ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn_)));
        // A connection that broke, or a server that is going down or starting up.
        const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
        const std::string code = state != nullptr ? state : "";
        // SQLSTATE class 08 is connection trouble, 57P covers shutdown and startup, 53300 is too
        // many connections. So 57P01 becomes StorageUnavailable, while 23505, a duplicate key,
        // stays a std::runtime_error.
        if (broken() || code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0 || code == "53300")
            throw StorageUnavailable(message);
        throw std::runtime_error(message);
    }

private:
    static std::string trimmed(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        return s;
    }

    PGconn* conn_;
};

std::int64_t integer(const PGresult* r, int row, int column) {
    return std::stoll(PQgetvalue(r, row, column));
}

// Reads columns by position, in the order of entryColumns; a change there has to be made here too,
// or values land in the wrong fields.
Entry entryOf(const PGresult* r, int row) {
    Entry e;
    e.sequence = integer(r, row, 0);
    e.id = PQgetvalue(r, row, 1);
    e.name = PQgetvalue(r, row, 2);
    e.skill = PQgetvalue(r, row, 3);
    e.skillValue = std::stod(PQgetvalue(r, row, 4));
    e.score = integer(r, row, 5);
    e.won = integer(r, row, 6) != 0;
    e.balls = static_cast<int>(integer(r, row, 7));
    e.games = static_cast<int>(integer(r, row, 8));
    e.reads = integer(r, row, 9);
    e.centiseconds = integer(r, row, 10);
    e.screen = PQgetvalue(r, row, 11);
    if (PQgetisnull(r, row, 12) == 0) e.daily = PQgetvalue(r, row, 12);
    e.submittedMicros = integer(r, row, 13);
    return e;
}

// Appends its values to `params` and numbers each placeholder by the size after the push, so
// statement text and values agree. With both filters on empty params it gives WHERE TRUE AND skill
// = $1 AND daily = $2; callers may add further AND conditions.
std::string boardFilter(const BoardQuery& q, Params& params) {
    std::string where = " WHERE TRUE";
    if (q.skill) {
        params.text(*q.skill);
        where += " AND skill = $" + std::to_string(params.values.size());
    }
    if (q.daily) {
        params.text(*q.daily);
        where += " AND daily = $" + std::to_string(params.values.size());
    }
    return where;
}

class PostgresStorage final : public Storage {
public:
    explicit PostgresStorage(std::string url) : url_(std::move(url)) {
        // Refused at once when the database cannot be reached at the start.
        Lease lease(*this);
    }

    // Brings the schema up to date in one transaction and returns its version. PostgreSQL rolls
    // back table definitions too, so a step that fails leaves the schema as it was.
    int migrate() override {
        Lease c(*this);
        c->run("BEGIN");
        try {
            // One server migrates at a time, however many start together.
            c->run("SELECT pg_advisory_xact_lock(7311580)");
            c->run(
                "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, "
                "applied BIGINT NOT NULL)");
            // Read after the lock is held: two servers starting together would otherwise both see
            // the old version and run the same step twice. An empty table gives 0, so every
            // migration runs.
            const Result r = c->run("SELECT COALESCE(MAX(version), 0) FROM schema_version");
            int current = static_cast<int>(integer(r.get(), 0, 0));
            if (current > schemaVersion)
                throw std::runtime_error("the database's schema is version " +
                                         std::to_string(current) + ", newer than this server's " +
                                         std::to_string(schemaVersion));
            for (const Migration& m : migrations()) {
                if (m.version <= current) continue;
                for (const std::string& sql : m.postgres) c->run(sql);
                c->run("INSERT INTO schema_version (version, applied) VALUES ($1, $2)",
                       Params().number(m.version).number(nowMicros()));
                current = m.version;
            }
            c->run("COMMIT");
            return current;
        } catch (...) {
            // Without this the connection would return to the list inside a failed transaction,
            // and the next call's statements would be refused.
            c.rollback();
            throw;
        }
    }

    // Returns true when the entry is new. When the id is already there, `e` is overwritten with
    // the stored entry and false is returned, which also settles two requests that send the same
    // recording at once.
    bool insert(Entry& e, const std::string& recording) override {
        Lease c(*this);
        c->run("BEGIN");
        try {
            Params p;
            p.text(e.id).text(e.name).text(e.skill).text(std::to_string(e.skillValue));
            p.number(e.score).number(e.won ? 1 : 0).number(e.balls).number(e.games);
            p.number(e.reads).number(e.centiseconds).text(e.screen);
            if (e.daily.empty())
                p.null();
            else
                p.text(e.daily);
            p.number(e.submittedMicros);
            const Result r = c->run(
                "INSERT INTO entries (id, name, skill, skill_value, score, won, balls, games, "
                "reads, centiseconds, screen, daily, submitted) VALUES ($1, $2, $3, $4, $5, $6, "
                "$7, $8, $9, $10, $11, $12, $13) ON CONFLICT (id) DO NOTHING RETURNING seq",
                p);
            if (PQntuples(r.get()) == 0) {
                c->run("ROLLBACK");
                const Result old =
                    c->run(std::string("SELECT ") + entryColumns + " FROM entries WHERE id = $1",
                           Params().text(e.id));
                if (PQntuples(old.get()) == 0)
                    throw std::runtime_error("PostgreSQL: the entry went while it was read");
                e = entryOf(old.get(), 0);
                return false;
            }
            e.sequence = integer(r.get(), 0, 0);
            // In the same transaction as the entry, so neither row is stored without the other.
            c->run("INSERT INTO recordings (id, body) VALUES ($1, $2)",
                   Params().text(e.id).bytes(recording));
            c->run("COMMIT");
            return true;
        } catch (...) {
            c.rollback();
            throw;
        }
    }

    std::optional<Entry> entry(const std::string& id) override {
        Lease c(*this);
        const Result r =
            c->run(std::string("SELECT ") + entryColumns + " FROM entries WHERE id = $1",
                   Params().text(id));
        if (PQntuples(r.get()) == 0) return std::nullopt;
        return entryOf(r.get(), 0);
    }

    std::optional<std::string> recording(const std::string& id) override {
        Lease c(*this);
        const Result r =
            c->run("SELECT body FROM recordings WHERE id = $1", Params().text(id), true);
        if (PQntuples(r.get()) == 0) return std::nullopt;
        // Built from the length, as the bytes may hold zeros; asking for a binary result gives the
        // raw bytes, not BYTEA's text form.
        return std::string(PQgetvalue(r.get(), 0, 0),
                           static_cast<std::size_t>(PQgetlength(r.get(), 0, 0)));
    }

    std::vector<Entry> board(const BoardQuery& q) override {
        Lease c(*this);
        Params p;
        // The unique `seq` at the end makes the order total, so pages do not shuffle tied rows.
        // With a skill filter alone, the skill is $1, LIMIT $2 and OFFSET $3.
        std::string sql = std::string("SELECT ") + entryColumns + " FROM entries" +
                          boardFilter(q, p) + " ORDER BY score DESC, centiseconds, seq";
        p.number(q.limit);
        sql += " LIMIT $" + std::to_string(p.values.size());
        p.number(q.offset);
        sql += " OFFSET $" + std::to_string(p.values.size());
        const Result r = c->run(sql, p);
        std::vector<Entry> rows;
        rows.reserve(static_cast<std::size_t>(PQntuples(r.get())));
        for (int i = 0; i < PQntuples(r.get()); ++i) rows.push_back(entryOf(r.get(), i));
        return rows;
    }

    std::int64_t boardSize(const BoardQuery& q) override {
        Lease c(*this);
        Params p;
        const Result r = c->run("SELECT COUNT(*) FROM entries" + boardFilter(q, p), p);
        return integer(r.get(), 0, 0);
    }

    // One more than the number of entries ahead, by the same order as board(). For score 500, 9000
    // centiseconds and seq 7, a 500 in 8000 is ahead, so is a 500 in 9000 with seq 3, but not one
    // with seq 9: rank 3.
    std::int64_t rank(const Entry& e, const BoardQuery& q) override {
        Lease c(*this);
        Params p;
        std::string sql = "SELECT COUNT(*) FROM entries" + boardFilter(q, p);
        const std::size_t at = p.values.size();
        p.number(e.score).number(e.centiseconds).number(e.sequence);
        // Placeholders follow the filter's: with one filter `at` is 1, and n(1) to n(3) are $2 to
        // $4.
        const auto n = [&](std::size_t k) { return "$" + std::to_string(at + k); };
        sql += " AND (score > " + n(1) + " OR (score = " + n(1) + " AND (centiseconds < " + n(2) +
               " OR (centiseconds = " + n(2) + " AND seq < " + n(3) + "))))";
        const Result r = c->run(sql, p);
        return integer(r.get(), 0, 0) + 1;
    }

    void ping() override {
        Lease c(*this);
        c->run("SELECT 1");
    }

private:
    // A connection taken from the kept ones (or a new one) for one call, given back when
    // the call ends unless it broke.
    class Lease {
    public:
        explicit Lease(PostgresStorage& storage) : storage_(storage) {
            {
                const std::lock_guard lock(storage_.mutex_);
                if (!storage_.idle_.empty()) {
                    conn_ = std::move(storage_.idle_.back());
                    storage_.idle_.pop_back();
                }
            }
            // Done outside the lock, so a slow connect does not hold up the other calls.
            if (!conn_ || conn_->broken()) conn_ = std::make_unique<Connection>(storage_.url_);
        }
        // Drops the connection when it broke, when rollback() gave it up, or when the list is
        // full.
        ~Lease() {
            if (!conn_ || conn_->broken()) return;
            const std::lock_guard lock(storage_.mutex_);
            if (storage_.idle_.size() < keptConnections) storage_.idle_.push_back(std::move(conn_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection* operator->() const { return conn_.get(); }
        // Ends a transaction that failed; a connection that cannot is dropped.
        void rollback() {
            try {
                if (!conn_->broken()) conn_->run("ROLLBACK");
            } catch (...) {
                conn_.reset();
            }
        }

    private:
        PostgresStorage& storage_;
        std::unique_ptr<Connection> conn_;
    };

    static std::int64_t nowMicros() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    std::string url_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace

std::unique_ptr<Storage> openPostgres(const std::string& url) {
    return std::make_unique<PostgresStorage>(url);
}

}  // namespace rovenda::server
