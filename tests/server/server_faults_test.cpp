// The score server under faults: killed mid-burst, stopped, a verification that hangs or
// eats memory, a full queue, a locked database, a client that never finishes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>

#include "tests/server/score_server.h"
#include "tests/support/process.h"

namespace rovenda::testing {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> generous = {"--submissions-per-minute", "100000",
                                           "--requests-per-minute", "1000000"};

std::vector<std::string> with(std::vector<std::string> more) {
    more.insert(more.begin(), generous.begin(), generous.end());
    return more;
}

// `count` different games sent by `clients` clients at once; the ids the server
// acknowledged (201) are collected as they come.
struct Burst {
    std::mutex mutex;
    std::set<std::string> acknowledged;
    std::atomic<int> acknowledgedCount{0};
    std::atomic<int> answered{0};
    std::atomic<int> next{0};
    std::vector<std::thread> threads;

    Burst(const ScoreServer& server, int count, int clients, std::uint64_t firstRead) {
        for (int t = 0; t < clients; ++t) {
            threads.emplace_back([this, &server, count, firstRead] {
                auto client = server.client();
                for (int i; (i = next++) < count;) {
                    const Reply r =
                        submit(*client, shortGame(firstRead + static_cast<std::uint64_t>(i)),
                               "name=burst");
                    if (r.status == 201) {
                        const std::lock_guard lock(mutex);
                        acknowledged.insert(r.body["id"].get<std::string>());
                        ++acknowledgedCount;
                    }
                    if (r.status != 0) ++answered;
                }
            });
        }
    }
    void join() {
        for (std::thread& th : threads) th.join();
        threads.clear();
    }
};

TEST(ServerFaults, KilledMidBurstLosesNoAcknowledgedSubmission) {
    TempDir dir;
    const std::string db = dir.file("scores.sqlite");
    std::set<std::string> acknowledged;
    {
        ScoreServer server(db, generous);
        Burst burst(server, 400, 8, 100);
        // Once some submissions were acknowledged, the server dies without warning.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (burst.acknowledgedCount < 15 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        server.process().signal(SIGKILL);
        burst.join();
        acknowledged = burst.acknowledged;
        ASSERT_GE(acknowledged.size(), 15u);
        ASSERT_LT(burst.answered.load(), 400) << "the server was killed after the burst, not in it";
    }
    ScoreServer again(db, generous);
    auto client = again.client();
    for (const std::string& id : acknowledged)
        EXPECT_EQ(get(*client, "/api/entries/" + id).status, 200) << id << " was acknowledged";
}

TEST(ServerFaults, SigtermAnswersTheRequestsUnderWayThenEnds) {
    TempDir dir;
    // One replay at a time, so that submissions wait in the queue when the signal comes.
    ScoreServer server(dir.file("scores.sqlite"), with({"--verifiers", "1"}));
    std::atomic<int> sent{0};
    std::vector<Reply> replies(6);
    std::vector<std::thread> clients;
    clients.reserve(6);
    for (int i = 0; i < 6; ++i) {
        clients.emplace_back([&, i] {
            auto client = server.client();
            // Long enough games that the six cannot all be done before the signal.
            ++sent;
            replies[static_cast<std::size_t>(i)] =
                submit(*client, servedGame("5", 3, "game " + std::to_string(i)), "name=t");
        });
    }
    while (sent < 6) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    server.process().signal(SIGTERM);
    for (std::thread& t : clients) t.join();
    const auto end = server.process().wait(20s);
    ASSERT_TRUE(end) << "still running after SIGTERM";
    EXPECT_EQ(end->status, 0) << end->err;
    for (const Reply& r : replies) EXPECT_EQ(r.status, 201) << r.text;

    ScoreServer again(dir.file("scores.sqlite"), generous);
    auto client = again.client();
    EXPECT_EQ(get(*client, "/api/boards").body["total"], 6);
}

TEST(ServerFaults, AVerificationThatHangsOrEatsMemoryIsEndedAndRefused) {
    TempDir dir;
    ::setenv("ROVENDA_REAL_VERIFIER", ROVENDA_SERVER_BINARY, 1);
    ScoreServer server(dir.file("scores.sqlite"),
                       with({"--verifier", ROVENDA_TEST_VERIFIER, "--verify-time", "1",
                             "--verify-memory", "64", "--verify-cpu", "1"}));
    auto client = server.client();
    const auto start = std::chrono::steady_clock::now();
    const Reply hang = submit(*client, "hang on", "name=x");
    EXPECT_EQ(hang.status, 422) << hang.text;
    EXPECT_NE(hang.text.find("longer than 1 s"), std::string::npos) << hang.text;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    const Reply eat = submit(*client, "eat everything", "name=x");
    EXPECT_EQ(eat.status, 422) << eat.text;
    EXPECT_NE(eat.text.find("more than 64 MiB"), std::string::npos) << eat.text;

    // A real recording that does not end in time: the game waits at its first prompt for
    // the most reads a recording may hold.
    const Reply endless =
        submit(*client, "rovenda-recording 1\ntime 12:00:00\nend 4294967295\n", "name=x");
    EXPECT_EQ(endless.status, 422) << endless.text;
    EXPECT_NE(endless.text.find("was ended"), std::string::npos) << endless.text;

    // The real child behind the test one still verifies.
    EXPECT_EQ(submit(*client, shortGame(100), "name=x").status, 201);
    EXPECT_EQ(get(*client, "/api/boards").body["total"], 1);
}

TEST(ServerFaults, AFullQueueIsRefusedWith503) {
    TempDir dir;
    ::setenv("ROVENDA_REAL_VERIFIER", ROVENDA_SERVER_BINARY, 1);
    ScoreServer server(dir.file("scores.sqlite"),
                       with({"--verifier", ROVENDA_TEST_VERIFIER, "--verify-time", "2",
                             "--verifiers", "1", "--queue", "0"}));
    Reply hung;
    std::thread hanging([&] {
        auto client = server.client();
        // Refused while one of the others holds the place: again, until it has it.
        for (;;) {
            hung = submit(*client, "hang", "name=x");
            if (hung.status != 503) break;
            std::this_thread::sleep_for(2ms);
        }
    });
    auto client = server.client();
    Reply busy;
    // Until the hanging one holds the only place, the others go through.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    for (std::uint64_t i = 100; std::chrono::steady_clock::now() < deadline; ++i) {
        busy = submit(*client, shortGame(i), "name=x");
        if (busy.status != 201) break;
        // The place mostly free, for the hanging one to take.
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(busy.status, 503) << busy.text;
    EXPECT_NE(busy.text.find("queue is full"), std::string::npos) << busy.text;
    hanging.join();
    EXPECT_EQ(hung.status, 422) << hung.text;
}

TEST(ServerFaults, ALockedDatabaseGives503AndTheServerRecovers) {
    TempDir dir;
    const std::string db = dir.file("scores.sqlite");
    ScoreServer server(db, generous);
    auto client = server.client();
    ASSERT_EQ(submit(*client, shortGame(100), "name=before").status, 201);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const Reply locked = submit(*client, shortGame(101), "name=during");
    EXPECT_EQ(locked.status, 503) << locked.text;
    EXPECT_NE(locked.text.find("database is unavailable"), std::string::npos) << locked.text;
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    const Reply after = submit(*client, shortGame(101), "name=after");
    EXPECT_EQ(after.status, 201) << after.text;
    EXPECT_EQ(get(*client, "/api/boards").body["total"], 2);
}

TEST(ServerFaults, AClientThatNeverFinishesItsRequestIsLetGo) {
    TempDir dir;
    ScoreServer server(dir.file("scores.sqlite"), with({"--client-timeout", "1"}));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    const std::string part = "POST /api/submit?name=x HTTP/1.1\r\nHost: x\r\nContent-Len";
    ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
    const timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const auto start = std::chrono::steady_clock::now();
    std::string reply;
    char buffer[256];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(n));
    const auto waited = std::chrono::steady_clock::now() - start;
    ::close(fd);
    EXPECT_LT(waited, 8s) << "the connection was held for the whole wait";
    // Let go with a refusal at most, never an answer to a request it never had whole.
    EXPECT_TRUE(reply.empty() || reply.rfind("HTTP/1.1 4", 0) == 0) << reply;
}

}  // namespace
}  // namespace rovenda::testing
