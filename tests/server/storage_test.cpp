// The table's storage, the same tests on SQLite and on a PostgreSQL 15 started for them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/storage.h"
#include "tests/server/postgres_instance.h"
#include "tests/server/score_server.h"
#include "tests/support/process.h"

namespace rovenda::testing {
namespace {

using server::BoardQuery;
using server::Entry;
using server::Storage;

// Pads the id with leading zeros to 64 characters, so "ab" becomes 62 zeros and "ab"; an id longer
// than 64 would wrap the unsigned subtraction and make the string constructor throw. Equal short
// ids give equal full ids, which is how a test submits a duplicate or looks a row up again.
Entry entry(const std::string& id, std::int64_t score, std::int64_t centiseconds,
            const std::string& skill = "5", const std::string& daily = "") {
    Entry e;
    e.id = std::string(64 - id.size(), '0') + id;
    e.name = "n" + id;
    e.skill = skill;
    e.skillValue = std::stod(skill);
    e.score = score;
    e.centiseconds = centiseconds;
    e.games = 1;
    e.balls = 4;
    e.reads = 100;
    e.screen = std::string(64, 'a');
    e.daily = daily;
    // The same instant for each entry, so a tie on score and time cannot be settled by the
    // submission time.
    e.submittedMicros = 1700000000000000;
    return e;
}

std::vector<std::string> namesOf(const std::vector<Entry>& rows) {
    std::vector<std::string> names;
    names.reserve(rows.size());
    for (const Entry& e : rows) names.push_back(e.name);
    return names;
}

// The parameter picks the database, and each test starts on a fresh one. On PostgreSQL `dir` stays
// null.
class StorageTest : public ::testing::TestWithParam<std::string> {
protected:
    // Declared before `storage` and so destroyed after it: the storage is gone before its
    // directory object is.
    std::unique_ptr<TempDir> dir;
    std::string where;
    std::unique_ptr<Storage> storage;

    void SetUp() override {
        if (GetParam() == "postgres") {
            std::string why;
            PostgresInstance* pg = PostgresInstance::get(why);
            // Skipping returns from SetUp and gtest then leaves out the test body, so no test runs
            // with a null `storage`.
            if (pg == nullptr) GTEST_SKIP() << why;
            where = pg->newDatabase();
        } else {
            dir = std::make_unique<TempDir>();
            where = dir->file("scores.sqlite");
        }
        storage = server::openStorage(where);
        ASSERT_EQ(storage->migrate(), server::schemaVersion);
    }
};

TEST_P(StorageTest, MigratesOnceWhateverConnectionAsks) {
    // Again, and from another connection: nothing to do.
    EXPECT_EQ(storage->migrate(), server::schemaVersion);
    std::unique_ptr<Storage> other = server::openStorage(where);
    EXPECT_EQ(other->migrate(), server::schemaVersion);
    Entry e = entry("1", 10, 100);
    ASSERT_TRUE(storage->insert(e, "rec"));
    // Written through one connection and read through the other: both see the same database.
    EXPECT_TRUE(other->entry(e.id).has_value());
}

TEST_P(StorageTest, KeepsEachRecordingOnceForItsFirstSubmitter) {
    Entry first = entry("ab", 800, 5000);
    // Bytes a comment may hold, beyond ASCII.
    const std::string bytes = "rovenda-recording 1\n# \xc3\xa9\xff\x80\ntime 12:00:00\nend 5\n";
    ASSERT_TRUE(storage->insert(first, bytes));
    // insert writes the sequence it gave back into the caller's entry.
    EXPECT_GT(first.sequence, 0);
    Entry again = entry("ab", 800, 5000);
    again.name = "second";
    EXPECT_FALSE(storage->insert(again, bytes));
    // The refused insert overwrote the caller's entry with the stored one: "second" is gone and
    // the first submitter's name stands.
    EXPECT_EQ(again.name, first.name);
    EXPECT_EQ(again.sequence, first.sequence);
    // Compared byte for byte; \xff cannot occur in UTF-8, so storing the recording as UTF-8 text
    // would not do.
    EXPECT_EQ(storage->recording(first.id), bytes);
    EXPECT_EQ(storage->boardSize({}), 1);
    const std::optional<Entry> read = storage->entry(first.id);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->score, 800);
    EXPECT_EQ(read->centiseconds, 5000);
    EXPECT_EQ(read->skill, "5");
    EXPECT_TRUE(read->daily.empty());
    EXPECT_FALSE(storage->entry(entry("cd", 0, 0).id));
    EXPECT_FALSE(storage->recording(entry("cd", 0, 0).id));
}

TEST_P(StorageTest, BoardsRankByScoreThenTimeThenArrival) {
    // Inserted in an order the rule must undo; c and d tie on score and time.
    for (Entry e : {entry("a", 800, 9000), entry("b", 6800, 8792, "1"), entry("c", 800, 8000),
                    entry("d", 800, 8000, "7.5", "2027-01-04"), entry("e", 10, 100),
                    entry("f", 930, 26663, "1", "2027-01-04")})
        ASSERT_TRUE(storage->insert(e, "r"));
    // The three at 800 follow 6800 and 930: c and d took 8000 and precede a with 9000, and c came
    // in before d.
    EXPECT_EQ(namesOf(storage->board({})),
              (std::vector<std::string>{"nb", "nf", "nc", "nd", "na", "ne"}));
    BoardQuery page;
    page.offset = 2;
    page.limit = 2;
    EXPECT_EQ(namesOf(storage->board(page)), (std::vector<std::string>{"nc", "nd"}));
    BoardQuery skill;
    skill.skill = "5";
    EXPECT_EQ(namesOf(storage->board(skill)), (std::vector<std::string>{"nc", "na", "ne"}));
    EXPECT_EQ(storage->boardSize(skill), 3);
    BoardQuery day;
    day.daily = "2027-01-04";
    EXPECT_EQ(namesOf(storage->board(day)), (std::vector<std::string>{"nf", "nd"}));

    // The zeros do not matter: the helper only supplies the padded id, and the score and time
    // ranked below come from the stored row.
    const Entry d = *storage->entry(entry("d", 0, 0).id);
    // Ranks count from 1 within the query's rows: b, f and c are ahead on the whole board, only f
    // on that day, and nobody at skill 7.5.
    EXPECT_EQ(storage->rank(d, {}), 4);
    EXPECT_EQ(storage->rank(d, day), 2);
    BoardQuery skill75;
    skill75.skill = "7.5";
    EXPECT_EQ(storage->rank(d, skill75), 1);
}

// The parameter itself names the instance, so a failure shows which database it was on.
INSTANTIATE_TEST_SUITE_P(Databases, StorageTest, ::testing::Values("sqlite", "postgres"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// The server on PostgreSQL: the database going away gives 503s, and its return is found.
TEST(PostgresServer, TheDatabaseGoneGives503AndItsReturnIsFound) {
    std::string why;
    PostgresInstance* pg = PostgresInstance::get(why);
    if (pg == nullptr) GTEST_SKIP() << why;
    ScoreServer server(pg->newDatabase(), {"--submissions-per-minute", "10000"});
    auto client = server.client();
    ASSERT_EQ(submit(*client, shortGame(100), "name=before").status, 201);
    // The same game under another name is already stored, hence 200 and not 201.
    ASSERT_EQ(submit(*client, shortGame(100), "name=again").status, 200);

    pg->stop();
    // A game not stored yet. The checks until the restart are EXPECTs, which do not leave the test
    // on failure, so the database is started again either way.
    const Reply gone = submit(*client, shortGame(101), "name=during");
    EXPECT_EQ(gone.status, 503) << gone.text;
    EXPECT_EQ(get(*client, "/api/boards").status, 503);
    EXPECT_EQ(get(*client, "/api/health").status, 503);
    pg->start();

    // Same server process and client as before the stop, and the first request must already
    // succeed.
    EXPECT_EQ(get(*client, "/api/health").status, 200);
    // 201 and not 200: the submission answered with 503 left nothing behind.
    EXPECT_EQ(submit(*client, shortGame(101), "name=after").status, 201);
    const Reply board = get(*client, "/api/boards");
    EXPECT_EQ(board.body["total"], 2) << board.text;
}

}  // namespace
}  // namespace rovenda::testing
