// The score table against a real rovenda-server on the loopback, with SQLite.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "app/verify.h"
#include "formats/digest.h"
#include "hosts/core/daily.h"
#include "tests/server/score_server.h"
#include "tests/support/process.h"

namespace rovenda::testing {
namespace {

using nlohmann::json;

struct Proved {
    VerifiedGame game;
    std::string error;
};

// What the engine proves of `text`, worked in the test.
VerifiedGame proved(const std::string& text) {
    TempDir dir;
    writeFile(dir.file("r.rec"), text);
    VerifiedGame game;
    std::string error;
    EXPECT_TRUE(verifyRecording(dir.file("r.rec"), game, error)) << error;
    return game;
}

// Every byte but letters and digits as %XX.
std::string queryText(const std::string& text) {
    std::string out;
    char hex[8];
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += c;
        } else {
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            out += hex;
        }
    }
    return out;
}

// Sends `request` on a connection of its own and reads what comes back until the server
// closes it or 10 s pass.
std::string rawExchange(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        ::close(fd);
        return "";
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        reply.append(buffer, static_cast<std::size_t>(n));
        // A whole reply is enough: the connection may stay open for the next.
        const std::size_t head = reply.find("\r\n\r\n");
        const std::size_t length = reply.find("Content-Length: ");
        if (head != std::string::npos && length != std::string::npos && length < head &&
            reply.size() >= head + 4 + std::stoul(reply.substr(length + 16)))
            break;
    }
    ::close(fd);
    return reply;
}

std::vector<std::string> namesOf(const json& board) {
    std::vector<std::string> names;
    for (const json& row : board["rows"]) names.push_back(row["name"]);
    return names;
}

class ScoreTable : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<ScoreServer> server;
    std::unique_ptr<httplib::Client> client;
    void start(const std::vector<std::string>& args = {}) {
        // The limit of submissions is tested on its own.
        std::vector<std::string> all = {"--submissions-per-minute", "10000"};
        all.insert(all.end(), args.begin(), args.end());
        server = std::make_unique<ScoreServer>(dir.file("scores.sqlite"), all);
        client = server->client();
    }
    void SetUp() override { start(); }
};

TEST_F(ScoreTable, RanksByScoreThenShorterTimeThenEarlierSubmission) {
    const std::string g5long = servedGame("5", 600);
    const std::string g5 = servedGame("5");
    const std::string g3 = servedGame("3");
    const std::string g1 = servedGame("1");
    const std::string g7 = servedGame("7");
    const std::string won = wonGame();
    // What the setup rests on: equal scores where the rule must look further.
    const VerifiedGame p5long = proved(g5long), p5 = proved(g5), p3 = proved(g3), p1 = proved(g1),
                       p7 = proved(g7), pw = proved(won);
    ASSERT_EQ(p5.score, p3.score);
    ASSERT_EQ(p5.seconds, p3.seconds);
    ASSERT_EQ(p5long.score, p5.score);
    ASSERT_GT(p5long.seconds, p5.seconds);
    ASSERT_GT(pw.score, p1.score);
    ASSERT_GT(p1.score, p5.score);
    ASSERT_GT(p5.score, p7.score);

    // Sent in an order that the rule must undo.
    for (const auto& [text, name] :
         std::vector<std::pair<std::string, std::string>>{{g5long, "five-long"},
                                                          {g7, "seven"},
                                                          {g5, "five"},
                                                          {g3, "three"},
                                                          {won, "won"},
                                                          {g1, "one"}}) {
        const Reply r = submit(*client, text, "name=" + name);
        ASSERT_EQ(r.status, 201) << r.text;
    }
    const Reply overall = get(*client, "/api/boards");
    ASSERT_EQ(overall.status, 200) << overall.text;
    EXPECT_EQ(namesOf(overall.body),
              (std::vector<std::string>{"won", "one", "five", "three", "five-long", "seven"}));
    EXPECT_EQ(overall.body["total"], 6);
    EXPECT_EQ(overall.body["rows"][0]["score"], 6800);
    EXPECT_EQ(overall.body["rows"][0]["won"], true);
    EXPECT_EQ(overall.body["rows"][0]["seconds"], 87.92);
    EXPECT_NE(overall.body["proves"].get<std::string>().find("how fast a person"),
              std::string::npos);

    const Reply page = get(*client, "/api/boards?offset=2&limit=2");
    EXPECT_EQ(namesOf(page.body), (std::vector<std::string>{"five", "three"}));
    EXPECT_EQ(page.body["rows"][0]["rank"], 3);

    const Reply five = get(*client, "/api/boards?skill=5.0");
    EXPECT_EQ(namesOf(five.body), (std::vector<std::string>{"five", "five-long"}));
    EXPECT_EQ(five.body["board"], "skill 5");

    Sha256 sha;
    sha.add(g3);
    const Reply entry = get(*client, "/api/entries/" + sha.hex());
    ASSERT_EQ(entry.status, 200) << entry.text;
    EXPECT_EQ(entry.body["rank"], 4);
    EXPECT_EQ(entry.body["skillRank"], 1);
    EXPECT_EQ(entry.body["screen"], p3.screenDigest);
}

TEST_F(ScoreTable, TheSameFileTwiceIsOneEntryOwnedByItsFirstSubmitter) {
    const Reply first = submit(*client, wonGame(), "name=first");
    const Reply again = submit(*client, wonGame(), "name=second");
    ASSERT_EQ(first.status, 201) << first.text;
    ASSERT_EQ(again.status, 200) << again.text;
    EXPECT_EQ(again.body["id"], first.body["id"]);
    EXPECT_EQ(again.body["name"], "first");
    EXPECT_EQ(again.body["new"], false);
    EXPECT_EQ(get(*client, "/api/boards").body["total"], 1);
}

TEST_F(ScoreTable, RefusesWhatDoesNotReplayWithTheReason) {
    std::string cut = wonGame();
    cut.erase(cut.rfind("end "));
    std::string binary(3000, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7919 % 251);
    std::string backwards = shortGame(200);
    backwards.insert(backwards.rfind("end "), "key 9 61\nkey 5 61\n");
    const struct {
        const char* what;
        std::string body;
        int status;
        std::string reason;
    } cases[] = {
        {"cut short", cut, 422, "cut short"},
        {"binary", binary, 422, "line 1"},
        {"key going back", backwards, 422, "line"},
        {"empty", "", 400, "empty"},
        {"no game", "rovenda-recording 1\ntime 12:00:00\nend 2\n", 422, "no game"},
    };
    for (const auto& c : cases) {
        const Reply r = submit(*client, c.body, "name=x");
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.text;
        ASSERT_TRUE(r.body.is_object() && r.body["error"].is_string()) << c.what << ": " << r.text;
        EXPECT_NE(r.body["error"].get<std::string>().find(c.reason), std::string::npos)
            << c.what << ": " << r.text;
        EXPECT_EQ(r.body["status"], c.status) << c.what;
    }
    EXPECT_EQ(get(*client, "/api/boards").body["total"], 0);
}

TEST_F(ScoreTable, AnEditedRecordingOrAForgedScoreCountsOnlyWhatItsKeysProve) {
    // One key of the won game changed: a cursor left becomes a cursor right.
    std::string edited = wonGame();
    const std::size_t at = edited.find("key 34 00 4b");
    ASSERT_NE(at, std::string::npos);
    edited.replace(at, 12, "key 34 00 4d");
    const VerifiedGame p = proved(edited);
    ASSERT_NE(p.bestScore, 6800);
    // Claims in the query or a comment are no part of what is ranked.
    const Reply r = submit(
        *client, "rovenda-recording 1\n# score 6800 won\n" + edited.substr(edited.find('\n') + 1),
        "name=cheat&score=6800&won=yes");
    ASSERT_EQ(r.status, 201) << r.text;
    EXPECT_EQ(r.body["score"], static_cast<std::int64_t>(p.bestScore));
    EXPECT_EQ(r.body["won"], false);
}

TEST_F(ScoreTable, NamesAreBoundedAndKeptAsText) {
    const std::string markup = "<script>alert(1)</script> & \"x\"";
    const Reply shown = submit(*client, shortGame(100), "name=" + queryText(markup));
    ASSERT_EQ(shown.status, 201) << shown.text;
    EXPECT_EQ(get(*client, "/api/boards").body["rows"][0]["name"], markup);
    const Reply unicode = submit(*client, shortGame(101), "name=%C3%89lodie%20%E2%98%85");
    EXPECT_EQ(unicode.status, 201) << unicode.text;
    const Reply trimmed = submit(*client, shortGame(102), "name=%20%20ann%20");
    EXPECT_EQ(trimmed.body["name"], "ann");

    const struct {
        const char* what;
        std::string query;
        std::string reason;
    } refused[] = {
        {"none", "", "name is needed"},
        {"blanks", "name=%20%20", "name is needed"},
        {"newline", "name=a%0Ab", "control"},
        {"escape", "name=%1B%5B31mred", "control"},
        {"delete", "name=a%7F", "control"},
        {"C1 control", "name=a%C2%85", "control"},
        {"bad UTF-8", "name=a%C3", "UTF-8"},
        {"overlong", "name=%C0%BC", "UTF-8"},
        {"33 characters", "name=" + std::string(33, 'x'), "longer than 32"},
    };
    int n = 200;
    for (const auto& c : refused) {
        const Reply r = submit(*client, shortGame(static_cast<std::uint64_t>(n++)), c.query);
        EXPECT_EQ(r.status, 400) << c.what << ": " << r.text;
        EXPECT_NE(r.text.find(c.reason), std::string::npos) << c.what << ": " << r.text;
    }
    EXPECT_EQ(submit(*client, shortGame(300), "name=" + std::string(32, 'x')).status, 201);
    EXPECT_EQ(get(*client, "/api/boards").body["total"], 4);
}

TEST_F(ScoreTable, AHugeBodyIsRefusedBeforeItIsRead) {
    // Only the head is sent: the refusal comes without the body's 5 MiB.
    const std::string reply =
        rawExchange(server->port(),
                    "POST /api/submit?name=x HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\n"
                    "Content-Length: 5242880\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
    const json body = json::parse(reply.substr(reply.find("\r\n\r\n") + 4), nullptr, false);
    ASSERT_TRUE(body.is_object()) << reply;
    EXPECT_EQ(body["status"], 413);
    // The server goes on.
    EXPECT_EQ(submit(*client, shortGame(100), "name=x").status, 201);
}

// base64url without padding, and raw inflate, as the page reads a link.
std::string inflateLink(const std::string& data) {
    static const std::string digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string packed;
    unsigned bits = 0, value = 0;
    for (const char c : data) {
        value = value << 6 | static_cast<unsigned>(digits.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            packed += static_cast<char>((value >> bits) & 0xff);
        }
    }
    z_stream z{};
    inflateInit2(&z, -15);
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

TEST_F(ScoreTable, ARecordingIsImmutableAndItsRowOpensThePageReplayingIt) {
    start({"--page-url", "https://example.org/rovenda/index.html"});
    const Reply r = submit(*client, wonGame(), "name=x");
    ASSERT_EQ(r.status, 201) << r.text;
    const std::string id = r.body["id"];
    const Reply bytes = get(*client, r.body["links"]["recording"].get<std::string>());
    ASSERT_EQ(bytes.status, 200);
    EXPECT_EQ(bytes.text, wonGame());
    EXPECT_NE(std::string(httplib::detail::get_header_value(bytes.headers, "Cache-Control", 0, ""))
                  .find("immutable"),
              std::string::npos);
    httplib::Headers ifNone = {{"If-None-Match", "\"" + id + "\""}};
    EXPECT_EQ(client->Get("/api/entries/" + id + "/recording", ifNone)->status, 304);

    const auto watch = client->Get(r.body["links"]["watch"].get<std::string>());
    ASSERT_EQ(watch->status, 302);
    const std::string location = watch->get_header_value("Location");
    const std::string page = "https://example.org/rovenda/index.html#r1=";
    ASSERT_EQ(location.rfind(page, 0), 0u) << location;
    EXPECT_EQ(inflateLink(location.substr(page.size())), wonGame());
    EXPECT_EQ(get(*client, "/api/entries/" + std::string(64, '0')).status, 404);
}

TEST_F(ScoreTable, TodaysChallengeIsTheRuleAndItsBoardTakesOnlyItsGames) {
    const std::string today = todayUtc();
    // The rule, worked here from its words.
    Sha256 sha;
    sha.add("rovenda-daily " + today);
    const std::string d = sha.hex();
    const auto byte = [&](int i) { return std::stoi(d.substr(2 * i, 2), nullptr, 16); };
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", byte(0) % 24, byte(1) % 60, byte(2) % 60);
    const std::string skill = std::to_string(1 + byte(3) % 10);
    const Reply daily = get(*client, "/api/daily");
    ASSERT_EQ(daily.status, 200);
    EXPECT_EQ(daily.body["date"], today);
    EXPECT_EQ(daily.body["time"], time);
    EXPECT_EQ(std::to_string(daily.body["skill"].get<int>()), skill);

    std::string offBySecond = time;
    offBySecond[7] = offBySecond[7] == '9' ? '8' : static_cast<char>(offBySecond[7] + 1);
    const std::string otherSkill = skill == "5" ? "6" : "5";
    const Reply right = submit(*client, shortGame(300, time, skill), "name=right&daily=" + today);
    ASSERT_EQ(right.status, 201) << right.text;
    EXPECT_EQ(right.body["daily"], today);
    EXPECT_EQ(right.body["dailyRank"], 1);
    // Unclaimed, the day's game goes on its board all the same.
    const Reply unclaimed = submit(*client, shortGame(301, time, skill), "name=unclaimed");
    EXPECT_EQ(unclaimed.body["daily"], today) << unclaimed.text;

    const struct {
        const char* what;
        std::string recording;
        std::string query;
        int status;
    } claims[] = {
        {"wrong seconds", shortGame(302, offBySecond, skill), "daily=" + today, 422},
        {"wrong skill", shortGame(303, time, otherSkill), "daily=" + today, 422},
        {"a date long past", shortGame(304, time, skill), "daily=2020-01-01", 400},
        {"no date", shortGame(305, time, skill), "daily=2027-02-30", 400},
    };
    for (const auto& c : claims) {
        const Reply r = submit(*client, c.recording, "name=x&" + c.query);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.text;
    }
    const Reply plain = submit(*client, shortGame(306, offBySecond, skill), "name=plain");
    EXPECT_EQ(plain.status, 201);
    EXPECT_TRUE(plain.body["daily"].is_null());

    const Reply board = get(*client, "/api/boards?daily=" + today);
    EXPECT_EQ(namesOf(board.body), (std::vector<std::string>{"right", "unclaimed"}));
    EXPECT_EQ(board.body["challenge"]["time"], time);
    EXPECT_EQ(get(*client, "/api/boards").body["total"], 3);
}

TEST_F(ScoreTable, EveryRefusalIsJsonWithItsStatus) {
    const struct {
        std::string target;
        int status;
    } cases[] = {
        {"/nothing/here", 404},
        {"/api/boards?skill=11", 400},
        {"/api/boards?skill=x", 400},
        {"/api/boards?limit=501", 400},
        {"/api/boards?offset=-1", 400},
        {"/api/boards?daily=tomorrow", 400},
        {"/api/daily?date=2027-13-01", 400},
    };
    for (const auto& c : cases) {
        const Reply r = get(*client, c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        ASSERT_TRUE(r.body.is_object()) << c.target << ": " << r.text;
        EXPECT_TRUE(r.body.contains("error")) << c.target;
    }
}

TEST_F(ScoreTable, SubmissionsAreRateLimitedByAddress) {
    start({"--submissions-per-minute", "2"});
    EXPECT_EQ(submit(*client, shortGame(100), "name=a").status, 201);
    EXPECT_EQ(submit(*client, shortGame(101), "name=a").status, 201);
    const auto r = client->Post("/api/submit?name=a", shortGame(102), "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 429) << r->body;
    EXPECT_GE(std::stoi(r->get_header_value("Retry-After")), 1);
    // The boards are read all the same.
    EXPECT_EQ(get(*client, "/api/boards").status, 200);
}

TEST_F(ScoreTable, HealthAndMetricsTellWhatHappened) {
    submit(*client, shortGame(100), "name=a");
    submit(*client, shortGame(100), "name=a");
    submit(*client, "rovenda-recording 1\nnonsense\n", "name=a");
    const Reply health = get(*client, "/api/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body["status"], "ok");
    const std::string metrics = get(*client, "/metrics").text;
    for (const char* line :
         {"rovenda_submissions_total{outcome=\"accepted\"} 1\n",
          "rovenda_submissions_total{outcome=\"duplicate\"} 1\n",
          "rovenda_submissions_total{outcome=\"refused\"} 1\n",
          "rovenda_verification_seconds_count 2\n", "rovenda_verification_queue_depth 0\n"})
        EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;
}

}  // namespace
}  // namespace rovenda::testing
