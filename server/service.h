#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/storage.h"
#include "server/verifier.h"

namespace httplib {
class Server;
}

namespace rovenda::server {

// What the table's HTTP interface allows each client.
struct ServiceConfig {
    std::size_t maxRecordingBytes = 4 << 20;  // a submission's body
    double submissionsPerMinute = 20;         // per address
    double submissionBurst = 10;
    double requestsPerMinute = 1200;  // every request, per address
    double requestBurst = 200;
    // The web page that replays a row's recording; empty: this server's own "/" (its
    // --page).
    std::string pageUrl;
    // Take the client's address from X-Forwarded-For when the peer is on the loopback (a
    // proxy such as nginx on the same machine).
    bool behindProxy = false;
};

// A token bucket a client address: `rate` a minute, up to `burst` at once.
class RateLimiter {
public:
    RateLimiter(double perMinute, double burst) : perSecond_(perMinute / 60), burst_(burst) {}
    // Takes one token for `address`; false, with the seconds until the next, when none.
    bool take(const std::string& address, double& retryAfter);

private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point at;
    };
    double perSecond_;
    double burst_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

// A player's name: 1 to 32 characters of UTF-8 after blanks at either end are taken off,
// no control character. Empty when it is one, else the reason it is not.
std::string nameProblem(const std::string& name, std::string& trimmed);

// The table's HTTP interface (docs/server.md): submissions verified and stored, the
// boards, the entries and their recordings, today's challenge, health and metrics.
class ScoreService {
public:
    ScoreService(Storage& storage, Verifier& verifier, ServiceConfig config);
    void install(httplib::Server& http);
    std::string metricsText() const;

    // The outcomes of submissions, as the metrics count them.
    enum Outcome : int {
        accepted,
        duplicate,
        refused,
        tooCostly,
        badRequest,
        tooLarge,
        rateLimited,
        busy,
        unavailable,
        failed,
        outcomes
    };

private:
    struct Reply;
    Reply submit(const std::string& address, const std::string& name, const std::string& daily,
                 const std::string& body);
    std::string clientAddress(const std::string& peer, const std::string& forwarded) const;
    void count(Outcome outcome) { outcomes_[outcome].fetch_add(1, std::memory_order_relaxed); }
    void timed(double seconds);

    Storage& storage_;
    Verifier& verifier_;
    ServiceConfig config_;
    RateLimiter submissions_;
    RateLimiter requests_;
    std::array<std::atomic<std::uint64_t>, outcomes> outcomes_{};
    // The histogram of verification times.
    static constexpr std::array<double, 10> buckets = {0.01, 0.025, 0.05, 0.1, 0.25,
                                                       0.5,  1,     2.5,  5,   10};
    mutable std::mutex timesMutex_;
    std::array<std::uint64_t, buckets.size() + 1> timeCounts_{};
    double timeSum_ = 0;
};

}  // namespace rovenda::server
