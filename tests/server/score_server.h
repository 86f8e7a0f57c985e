#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/process.h"

namespace rovenda::testing {

// rovenda-server started on the loopback at a port of the system's choice, with its
// database at `database`; ended (SIGKILL) when it goes, if still running.
class ScoreServer {
public:
    explicit ScoreServer(const std::string& database, const std::vector<std::string>& args = {});

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::unique_ptr<httplib::Client> client() const;
    RunningProcess& process() { return *process_; }
    // What it printed so far.
    std::string output() const;

private:
    TempDir logs_;
    std::unique_ptr<RunningProcess> process_;
    int port_ = 0;
};

// A reply's status and its body read as JSON (null when it is not JSON).
// NOLINTNEXTLINE(bugprone-exception-escape): json's destructor, seen as throwing
struct Reply {
    int status = 0;
    nlohmann::json body;
    std::string text;
    httplib::Headers headers;
};
Reply submit(httplib::Client& client, const std::string& recording, const std::string& query);
Reply get(httplib::Client& client, const std::string& target);

// Recordings for the table, each checked by the engine in the test itself:
// a game at `skill` with four balls served and let go (the paddle never moves),
// `waitAfter` reads more at the replay question; a comment makes the bytes differ.
std::string servedGame(const std::string& skill, std::uint64_t waitAfter = 3,
                       const std::string& comment = "", const std::string& time = "12:00:20");
// A game that ends in the serve wait of the first ball after `reads` reads.
std::string shortGame(std::uint64_t reads, const std::string& time = "12:00:20",
                      const std::string& skill = "5");
// The test bot's won game at skill 1 (6800).
std::string wonGame();

}  // namespace rovenda::testing
