// The score server under load, on the loopback only, bounded in requests and in time:
//   rovenda_bench_server [--clients N] [--games N] [--seconds S] [--rows N]
// 1. bare `rovenda --verify` of the same games on every core: the verifications a second
//    that the machine allows;
// 2. N clients submitting different won games as fast as the server takes them: its
//    verifications a second, and the server's memory after;
// 3. submissions at half that rate: p50 and p99 of their latency;
// 4. a table of a million entries: a board's first page, a page deep in it, a skill's
//    board, and an entry with its ranks.
// Prints one line a figure, for docs/performance.md.
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/storage.h"
#include "tests/server/score_server.h"
#include "tests/support/process.h"

using namespace rovenda;
using namespace rovenda::testing;
using Clock = std::chrono::steady_clock;

namespace {

// Fractional seconds on the steady clock, which setting the wall clock cannot move.
double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The won game with a comment that makes its bytes, not its game, its own.
std::string game(int n) {
    // The comment goes in after the first line, so the recording still opens with its own header
    // line.
    const std::string won = wonGame();
    const std::size_t line = won.find('\n') + 1;
    return won.substr(0, line) + "# bench " + std::to_string(n) + "\n" + won.substr(line);
}

// The vector comes by value, so the sort leaves the caller's order alone. The index is p times the
// size, rounded down and held to the last element: of 20 values, 0.5 picks v[10] and 0.99 picks
// v[19], the largest. An empty vector gives 0.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// `field` carries its colon ("VmRSS:"), and the rest of that line comes back, unit included, or
// "?" when the line is not there. The process must still be running for its /proc entry to be
// read.
std::string statusField(pid_t pid, const char* field) {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find(field);
    if (at == std::string::npos) return "?";
    const std::size_t end = status.find('\n', at);
    std::string v =
        status.substr(at + std::string(field).size(), end - at - std::string(field).size());
    // The kernel pads the value with blanks after the colon.
    v.erase(0, v.find_first_not_of(" \t"));
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    int clients = 16, games = 1500, rows = 1000000;
    double seconds = 60;
    // Options are read as name and value pairs; a last argument without a partner is not looked
    // at, and a pair with another name changes nothing.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--clients") clients = std::atoi(argv[i + 1]);
        if (a == "--games") games = std::atoi(argv[i + 1]);
        if (a == "--seconds") seconds = std::atof(argv[i + 1]);
        if (a == "--rows") rows = std::atoi(argv[i + 1]);
    }
    // hardware_concurrency() may answer 0 when it cannot tell, and a stride of 0 would keep the
    // loop below on one game for ever.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    TempDir dir;

    // 1. The limit: bare --verify, one process a core, each a share of the games.
    const int bare = std::min(games, static_cast<int>(cores) * 40);
    // The files are written before the clock starts, so the rate holds only the verifying. With 8
    // cores and the default 1500 games, 320 files are written.
    for (int i = 0; i < bare; ++i) writeFile(dir.file("g" + std::to_string(i) + ".rec"), game(i));
    auto start = Clock::now();
    {
        std::vector<std::thread> runs;
        runs.reserve(cores);
        for (unsigned c = 0; c < cores; ++c) {
            runs.emplace_back([&, c] {
                std::vector<std::string> args = {"--verify"};
                // Each thread strides through the games by the number of cores: with 4 cores and
                // 160 games, thread 1 passes games 1, 5, 9 and so on to 157, 40 files to one
                // process.
                for (int i = static_cast<int>(c); i < bare; i += static_cast<int>(cores))
                    args.push_back(dir.file("g" + std::to_string(i) + ".rec"));
                runProcess(ROVENDA_BINARY, args);
            });
        }
        for (auto& t : runs) t.join();
    }
    const double bareRate = bare / since(start);
    std::printf("bare --verify on %u cores: %.0f verifications/s (%d games)\n", cores, bareRate,
                bare);

    // 2. As fast as the server takes them.
    const std::vector<std::string> generous = {"--submissions-per-minute",
                                               "1000000",
                                               "--requests-per-minute",
                                               "10000000",
                                               "--queue",
                                               "10000",
                                               "--threads",
                                               "256"};
    // Kept outside the block because step 3 takes its own rate from it.
    double serverRate = 0;
    {
        ScoreServer server(dir.file("load.sqlite"), generous);
        // `next` hands each game number to one thread only, so no two submissions have the same
        // bytes.
        std::atomic<int> next{0}, accepted{0};
        const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        start = Clock::now();
        std::vector<std::thread> threads;
        threads.reserve(static_cast<std::size_t>(clients));
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&] {
                auto client = server.client();
                // The deadline is looked at between submissions, never during one, so a run may
                // last a little longer than `seconds`; the rate is therefore worked from the time
                // it took, not from the time asked for.
                for (int i; (i = next++) < games && Clock::now() < deadline;)
                    if (submit(*client, game(100000 + i), "name=bench").status == 201) ++accepted;
            });
        }
        for (auto& t : threads) t.join();
        const double took = since(start);
        // Only answers of 201 count, so refused submissions lower the rate rather than raise it.
        serverRate = accepted / took;
        std::printf("server, %d clients: %.0f verifications/s (%d accepted in %.1f s)\n", clients,
                    serverRate, accepted.load(), took);
        // What a replay took in its child, start and end of the process included.
        const std::string metrics = get(*server.client(), "/metrics").text;
        // The newline before the name and the space after it make the match a whole name at a
        // line's start, so a longer name with the same beginning is not taken for it. The number
        // starts after those two characters and the name, hence the + 2. A missing metric reads as
        // 0.
        const auto value = [&](const std::string& name) {
            const std::size_t at = metrics.find("\n" + name + " ");
            return at == std::string::npos ? 0.0
                                           : std::atof(metrics.c_str() + at + name.size() + 2);
        };
        // Total seconds over the number of verifications, in milliseconds; the floor of 1 avoids
        // dividing by zero when none was counted.
        std::printf("verification in its child: mean %.1f ms\n",
                    1000 * value("rovenda_verification_seconds_sum") /
                        std::max(1.0, value("rovenda_verification_seconds_count")));
        // Read while the server is still in scope: VmRSS is what it holds in memory now, VmHWM the
        // most it has held.
        std::printf("server memory after: VmRSS %s, VmHWM %s\n",
                    statusField(server.process().pid(), "VmRSS:").c_str(),
                    statusField(server.process().pid(), "VmHWM:").c_str());
    }

    // 3. At half that rate, open loop: p50 and p99.
    {
        ScoreServer server(dir.file("half.sqlite"), generous);
        // When step 2 accepted nothing the rate would be 0 and the due times below infinite, so it
        // is at least 1 a second.
        const double rate = std::max(1.0, serverRate / 2);
        // Enough submissions for 20 seconds at most: at 50 a second and the default 60 seconds,
        // 1000 of the 1500 games.
        const int count = std::min(games, static_cast<int>(rate * std::min(seconds, 20.0)));
        std::mutex m;
        std::vector<double> latencies;
        std::atomic<int> next{0};
        start = Clock::now();
        std::vector<std::thread> threads;
        // Twice the clients of step 2, so that some are free to send on time while others wait for
        // their answers.
        threads.reserve(static_cast<std::size_t>(clients) * 2);
        for (int c = 0; c < clients * 2; ++c) {
            threads.emplace_back([&] {
                auto client = server.client();
                for (int i; (i = next++) < count;) {
                    // Due times count from the common start, not from the last answer: at 50 a
                    // second, submission 100 is due 2 seconds in, however long the earlier ones
                    // took. The cast is needed because fractional seconds do not convert to the
                    // clock's whole ticks by themselves.
                    const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(i / rate));
                    std::this_thread::sleep_until(due);
                    const auto sent = Clock::now();
                    // A submission that was not accepted gives no latency; the printed count of
                    // those taken shows how many are left out.
                    if (submit(*client, game(200000 + i), "name=half").status != 201) continue;
                    // Taken after the answer has come, so the submissions themselves still run
                    // side by side.
                    const std::lock_guard lock(m);
                    latencies.push_back(since(sent) * 1000);
                }
            });
        }
        for (auto& t : threads) t.join();
        std::printf("at %.0f submissions/s (%zu of %d taken): p50 %.1f ms, p99 %.1f ms\n", rate,
                    latencies.size(), count, percentile(latencies, 0.5),
                    percentile(latencies, 0.99));
    }

    // 4. A million entries.
    {
        const std::string db = dir.file("million.sqlite");
        // The server's own storage code lays out the tables, so the plain inserts below fill the
        // schema that the server will read.
        server::openSqlite(db)->migrate();
        sqlite3* s = nullptr;
        sqlite3_open(db.c_str(), &s);
        // One transaction without waiting for the disk; a commit for every row would make filling
        // the table far slower. The database is a temporary one, so nothing is lost if the machine
        // stops midway.
        sqlite3_exec(s, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(s,
                           "INSERT INTO entries (id, name, skill, skill_value, score, won, balls, "
                           "games, reads, centiseconds, screen, daily, submitted) VALUES "
                           "(?1, 'bench', ?2, ?3, ?4, 0, 4, 1, 8000, ?5, 'x', NULL, ?6)",
                           -1, &insert, nullptr);
        // A fixed seed, so every run with the same number of rows measures the same table.
        std::mt19937_64 random(7);
        char id[80];
        for (int i = 0; i < rows; ++i) {
            // The row number as 64 hex digits, zeros in front, so that each id is different and
            // can be worked out again from its row.
            std::snprintf(id, sizeof id, "%064x", i);
            const int skill = 1 + static_cast<int>(random() % 10);
            sqlite3_bind_text(insert, 1, id, -1, SQLITE_TRANSIENT);
            // SQLITE_TRANSIENT has SQLite copy the text at once: this string is gone at the end of
            // the statement, before the step reads it.
            sqlite3_bind_text(insert, 2, std::to_string(skill).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 3, skill);
            // Scores run from 0 to 6800 in tens, only 681 values, so a million rows hold many
            // ties.
            sqlite3_bind_int64(insert, 4, static_cast<sqlite3_int64>(random() % 681) * 10);
            sqlite3_bind_int64(insert, 5, 3000 + static_cast<sqlite3_int64>(random() % 50000));
            sqlite3_bind_int64(insert, 6, i);
            sqlite3_step(insert);
            // Makes the statement ready for the next row; all six values are bound afresh each
            // time round.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(s, "COMMIT", nullptr, nullptr, nullptr);
        // The rows are committed and this connection closed before the server opens the same file.
        sqlite3_close(s);
        ScoreServer server(db, generous);
        auto client = server.client();
        // The id of the middle row, written as the ids were above: row 500000 of a million.
        std::snprintf(id, sizeof id, "%064x", rows / 2);
        const std::pair<const char*, std::string> queries[] = {
            {"first page of 100", "/api/boards?limit=100"},
            {"page at offset 500000", "/api/boards?limit=100&offset=500000"},
            {"skill 5, first page", "/api/boards?skill=5&limit=100"},
            {"one entry with its ranks", "/api/entries/" + std::string(id)},
        };
        for (const auto& [what, target] : queries) {
            std::vector<double> times;
            // Twenty requests, one after another on the same connection. The first answer other
            // than 200 ends the query's turn, and the printed number of requests then falls below
            // 20.
            for (int i = 0; i < 20; ++i) {
                const auto t = Clock::now();
                if (get(*client, target).status != 200) break;
                times.push_back(since(t) * 1000);
            }
            std::printf("%d entries, %s: median %.1f ms (%zu requests)\n", rows, what,
                        percentile(times, 0.5), times.size());
        }
    }
    return 0;
}
