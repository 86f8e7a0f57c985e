/*
 * Starts the score server as a child process, talks to it over HTTP and builds the recordings the
 * tests submit. The constructor returns only once the server has printed its listening line, from
 * which it takes the port that client then uses. submit and get turn each HTTP result into a
 * Reply, while servedGame, shortGame and wonGame supply recording texts.
 */
#include "tests/server/score_server.h"

#include <csignal>
#include <stdexcept>
#include <thread>

#include "tests/support/headless_run.h"
#include "tests/support/run_script.h"

namespace rovenda::testing {

namespace {
// A server that closes a connection mid-request is no end of the test.
const bool pipesIgnored = [] {
    // Writing to a closed socket then fails with an error instead of killing the test process. It
    // is set during static initialization.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();
}  // namespace

ScoreServer::ScoreServer(const std::string& database, const std::vector<std::string>& args) {
    // Port 0 lets the system choose a free port, so servers running side by side do not collide.
    std::vector<std::string> all = {"--listen", "127.0.0.1:0", "--database", database};
    all.insert(all.end(), args.begin(), args.end());
    ProcessOptions options;
    options.outPath = logs_.file("out");
    options.errPath = logs_.file("err");
    process_ = std::make_unique<RunningProcess>(ROVENDA_SERVER_BINARY, all, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string out = readFile(logs_.file("out"));
        const std::size_t at = out.find("listening on http://127.0.0.1:");
        if (at != std::string::npos) {
            // The searched text is 30 characters long, so the number starts right behind it; stoi
            // stops at the first character that is not a digit.
            port_ = std::stoi(out.substr(at + 30));
            return;
        }
        // The wait serves as the pause between reads of the log and ends the loop early if the
        // server exits.
        if (process_->wait(std::chrono::milliseconds(10)))
            throw std::runtime_error("rovenda-server ended at its start: " +
                                     readFile(logs_.file("err")));
    }
    throw std::runtime_error("rovenda-server did not start listening");
}

std::string ScoreServer::output() const {
    return readFile(logs_.file("out")) + readFile(logs_.file("err"));
}

std::unique_ptr<httplib::Client> ScoreServer::client() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_read_timeout(30, 0);
    c->set_connection_timeout(5, 0);
    return c;
}

namespace {

Reply replyOf(const httplib::Result& r) {
    Reply reply;
    // Without any response, the Reply keeps its default values.
    if (!r) return reply;
    reply.status = r->status;
    reply.text = r->body;
    reply.headers = r->headers;
    // With exceptions off, a body that is not JSON parses to a discarded value, which becomes null
    // below; the raw body stays in text.
    reply.body = nlohmann::json::parse(r->body, nullptr, false);
    if (reply.body.is_discarded()) reply.body = nullptr;
    return reply;
}

}  // namespace

Reply submit(httplib::Client& client, const std::string& recording, const std::string& query) {
    return replyOf(client.Post("/api/submit?" + query, recording, "text/plain"));
}

Reply get(httplib::Client& client, const std::string& target) {
    return replyOf(client.Get(target));
}

std::string servedGame(const std::string& skill, std::uint64_t waitAfter,
                       const std::string& comment, const std::string& time) {
    std::string body = wholeGame(skill);
    // The comment goes in as a line of its own, ahead of the game's keys.
    if (!comment.empty()) body = "# " + comment + "\n" + body;
    // The end lies waitAfter reads past questionRead(), so 0 ends the recording at that very read.
    return recordingOf(time, body + endAt(questionRead() + waitAfter));
}

std::string shortGame(std::uint64_t reads, const std::string& time, const std::string& skill) {
    return recordingOf(time, usualStart(skill) + endAt(reads));
}

std::string wonGame() { return readFile(std::string(ROVENDA_TEST_DATA) + "/won_game_again.rec"); }

}  // namespace rovenda::testing
