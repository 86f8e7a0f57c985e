/*
 * Answers the score table's HTTP requests. A submission goes through a rate limit, checks on its
 * name, day and body, a lookup by digest and a replay by the verifier before it is stored; its
 * score and skill come from the replay's verdict, not from the sender. The other routes mostly
 * read the storage and shape entries as JSON. Handlers run on several threads, so the rate buckets
 * and the timing histogram have a mutex each and the outcome counters are atomic. install() has to
 * run before the server listens, and the service has to outlive it.
 */
#include "server/service.h"

#include <httplib.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/share.h"
#include "formats/digest.h"
#include "formats/recording.h"
#include "hosts/core/daily.h"

namespace rovenda::server {

using nlohmann::json;

namespace {

// What the table says it proves, on every board.
constexpr const char* proves =
    "Verified input: the server replayed each recording and its keys make this score. "
    "It does not show how fast a person pressed them.";

constexpr std::int64_t maxBoardRows = 500;

std::int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Microseconds since 1970 to UTC text with milliseconds: 1500000 gives 1970-01-01T00:00:01.500Z.
// gmtime_r fills the caller's own struct, so threads do not share one.
std::string isoTime(std::int64_t micros) {
    const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(micros / 1000 % 1000));
    return text;
}

BoardQuery skillBoard(const std::string& skill) {
    BoardQuery q;
    q.skill = skill;
    return q;
}

BoardQuery dayBoard(const std::string& date) {
    BoardQuery q;
    q.daily = date;
    return q;
}

// A skill as a board names it: the shortest text of the number ("5", "7.5"); nothing
// when it is not a skill of 1 to 10.
std::optional<std::string> skillKey(const std::string& text) {
    char* end = nullptr;
    const double x = std::strtod(text.c_str(), &end);
    // Boards compare the skill as text, so the spellings have to meet: 7.50 and 7.5 both give 7.5.
    // The negated range check refuses "nan" as well.
    if (text.empty() || end == nullptr || *end != '\0' || !(x >= 1 && x <= 10)) return std::nullopt;
    char out[32];
    std::snprintf(out, sizeof out, "%.9g", x);
    return std::string(out);
}

// The public form of an entry: centiseconds 1234 become 12.34 seconds, and an entry on no day's
// board has a null `daily`. Callers add the ranks, which need a query.
json entryJson(const Entry& e) {
    return {{"id", e.id},
            {"name", e.name},
            {"skill", e.skill},
            {"score", e.score},
            {"won", e.won},
            {"balls", e.balls},
            {"games", e.games},
            {"reads", e.reads},
            {"seconds", static_cast<double>(e.centiseconds) / 100},
            {"screen", e.screen},
            {"daily", e.daily.empty() ? json(nullptr) : json(e.daily)},
            {"submitted", isoTime(e.submittedMicros)},
            {"links",
             {{"entry", "/api/entries/" + e.id},
              {"recording", "/api/entries/" + e.id + "/recording"},
              {"watch", "/watch/" + e.id}}}};
}

// Bytes that are not UTF-8 are replaced instead of making dump() throw; error messages quote
// request text, which can hold such bytes or be cut inside a character.
void sendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace) + "\n",
                    "application/json; charset=utf-8");
    res.set_header("X-Content-Type-Options", "nosniff");
}

void sendError(httplib::Response& res, int status, const std::string& message) {
    sendJson(res, status, {{"error", message}, {"status", status}});
}

// Whole seconds, rounded up so that nobody comes back too early, and at least 1: 0.2 gives 1 and
// 2.1 gives 3.
std::string retryText(double seconds) {
    return std::to_string(static_cast<long>(std::ceil(std::max(seconds, 1.0))));
}

}  // namespace

// A token bucket for each address: a call costs one token, and tokens come back at perSecond_ up
// to burst_. `retryAfter` is set only on refusal. The steady clock keeps changes of the wall clock
// out of it.
bool RateLimiter::take(const std::string& address, double& retryAfter) {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard lock(mutex_);
    // Buckets that have filled again are forgotten, so that many addresses cost no more
    // than the ones active in the last minutes.
    if (buckets_.size() > 100000) {
        for (auto it = buckets_.begin(); it != buckets_.end();) {
            const double age = std::chrono::duration<double>(now - it->second.at).count();
            // A full bucket holds nothing worth keeping: a new one for the same address would
            // start with burst_ tokens as well.
            if (it->second.tokens + age * perSecond_ >= burst_)
                it = buckets_.erase(it);
            else
                ++it;
        }
    }
    auto [it, fresh] = buckets_.try_emplace(address, Bucket{burst_, now});
    Bucket& b = it->second;
    if (!fresh) {
        const double age = std::chrono::duration<double>(now - b.at).count();
        b.tokens = std::min(burst_, b.tokens + age * perSecond_);
        b.at = now;
    }
    if (b.tokens >= 1) {
        b.tokens -= 1;
        return true;
    }
    // The wait until one whole token is there: with 0.25 tokens and 0.5 a second, 0.75 / 0.5 is
    // 1.5 seconds. A refused call takes no token.
    retryAfter = (1 - b.tokens) / perSecond_;
    return false;
}

// Returns what is wrong with a name, or an empty string when it can be used; `trimmed` gets the
// name without its outer spaces. It decodes the UTF-8 by hand to judge each character by its
// number.
std::string nameProblem(const std::string& name, std::string& trimmed) {
    std::size_t begin = 0, end = name.size();
    while (begin < end && name[begin] == ' ') ++begin;
    while (end > begin && name[end - 1] == ' ') --end;
    trimmed = name.substr(begin, end - begin);
    if (trimmed.empty()) return "a name is needed (name=...)";
    std::size_t characters = 0;
    for (std::size_t i = 0; i < trimmed.size();) {
        const auto b = static_cast<unsigned char>(trimmed[i]);
        std::uint32_t c = 0;
        std::size_t length = 0;
        if (b < 0x80) {
            c = b;
            length = 1;
        } else if ((b & 0xe0) == 0xc0) {
            c = b & 0x1fU;
            length = 2;
        } else if ((b & 0xf0) == 0xe0) {
            c = b & 0x0fU;
            length = 3;
        } else if ((b & 0xf8) == 0xf0) {
            c = b & 0x07U;
            length = 4;
        } else {
            return "the name is not UTF-8 text";
        }
        // Checked before the continuation bytes are read, so a sequence cut off by the end of the
        // name is not read past it.
        if (i + length > trimmed.size()) return "the name is not UTF-8 text";
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(trimmed[i + k]);
            if ((next & 0xc0) != 0x80) return "the name is not UTF-8 text";
            // Each continuation byte adds six bits: C3 A9 starts as 3, then 3 << 6 | 0x29 gives
            // E9, the letter é.
            c = c << 6 | (next & 0x3fU);
        }
        // Overlong forms, surrogates and numbers past Unicode are not text either.
        static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // `least` is indexed by length: C0 80 decodes to 0 in two bytes, below 0x80, and is
        // refused.
        if (c < least[length] || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
            return "the name is not UTF-8 text";
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return "the name holds a control character";
        i += length;
        // Counted by code point, so 32 characters may be up to 128 bytes.
        ++characters;
    }
    if (characters > 32) return "the name is longer than 32 characters";
    return "";
}

// NOLINTNEXTLINE(bugprone-exception-escape): json's destructor, seen as throwing
struct ScoreService::Reply {
    int status;
    json body;
    double retryAfter = 0;
};

// The limiters read config_, as `config` has been moved from; config_ therefore has to be declared
// before them in the class.
ScoreService::ScoreService(Storage& storage, Verifier& verifier, ServiceConfig config)
    : storage_(storage),
      verifier_(verifier),
      config_(std::move(config)),
      submissions_(config_.submissionsPerMinute, config_.submissionBurst),
      requests_(config_.requestsPerMinute, config_.requestBurst) {}

std::string ScoreService::clientAddress(const std::string& peer,
                                        const std::string& forwarded) const {
    if (!config_.behindProxy || forwarded.empty()) return peer;
    // Anyone can send the header, so it counts only when the connection comes from this machine,
    // where the proxy runs. The last spelling is IPv4 loopback as an IPv6 socket shows it.
    if (peer != "127.0.0.1" && peer != "::1" && peer != "::ffff:127.0.0.1") return peer;
    // The proxy appends the address it saw last.
    const std::size_t comma = forwarded.rfind(',');
    // For `x, y` this takes y; what stands before the last comma came from the client's side and
    // may be made up.
    std::string last = comma == std::string::npos ? forwarded : forwarded.substr(comma + 1);
    while (!last.empty() && last.front() == ' ') last.erase(0, 1);
    while (!last.empty() && last.back() == ' ') last.pop_back();
    return last.empty() ? peer : last;
}

// Puts a replay's time in the first bucket whose bound it does not pass; one past the last bound
// lands in the extra slot after them. Slots are not cumulative here, metricsText() adds them up.
void ScoreService::timed(double seconds) {
    const std::lock_guard lock(timesMutex_);
    std::size_t i = 0;
    while (i < buckets.size() && seconds > buckets[i]) ++i;
    ++timeCounts_[i];
    timeSum_ += seconds;
}

// Judges one submission, the cheap checks before the replay, and returns the reply to send. Each
// return counts one outcome. A storage error leaves as an exception, which the route's handler
// turns into a 503.
ScoreService::Reply ScoreService::submit(const std::string& address, const std::string& rawName,
                                         const std::string& dailyDate, const std::string& body) {
    double retry = 0;
    // Taken before any check, so submissions that turn out malformed use up the allowance too.
    if (!submissions_.take(address, retry)) {
        count(rateLimited);
        return {429,
                {{"error", "too many submissions from this address; try again in " +
                               retryText(retry) + " s"}},
                retry};
    }
    std::string name;
    if (const std::string problem = nameProblem(rawName, name); !problem.empty()) {
        count(badRequest);
        return {400, {{"error", problem}}};
    }
    std::optional<DailyChallenge> challenge;
    if (!dailyDate.empty()) {
        challenge = dailyChallenge(dailyDate);
        if (!challenge) {
            count(badRequest);
            return {400, {{"error", "daily takes a date, YYYY-MM-DD: " + dailyDate.substr(0, 40)}}};
        }
        // A day's board takes its games that day and the next (time zones, a late
        // submission), none before the day.
        const std::string today = todayUtc();
        if (dailyDate != today && dailyDate != dayBefore(today)) {
            count(badRequest);
            return {400,
                    {{"error", "the challenge of " + dailyDate +
                                   " is not open: a day's board takes games that day "
                                   "and the next (UTC), today is " +
                                   today}}};
        }
    }
    if (body.empty()) {
        count(badRequest);
        return {400, {{"error", "the body is empty: send the recording's bytes"}}};
    }
    // The id is the digest of the exact bytes, so the same file has the same id whoever sends it.
    Sha256 sha;
    sha.add(body);
    const std::string id = sha.hex();
    // The same file again is the same entry: nothing to replay.
    if (std::optional<Entry> known = storage_.entry(id)) {
        // The stored entry is returned as it is: the name and day sent this time are ignored, and
        // no verifier is used.
        count(duplicate);
        json reply = entryJson(*known);
        reply["rank"] = storage_.rank(*known, {});
        reply["skillRank"] = storage_.rank(*known, skillBoard(known->skill));
        reply["new"] = false;
        return {200, reply};
    }
    const Verdict v = verifier_.verify(body);
    // A busy verifier gave no replay, so there is no time to record.
    if (v.outcome != Verdict::Outcome::busy) timed(v.seconds);
    // Statuses tell the sender what to do: 422 means this recording will not be taken, 503 with a
    // wait of 5 seconds means try again, 500 means the fault is the server's. Only `verified` goes
    // on.
    switch (v.outcome) {
    case Verdict::Outcome::verified: break;
    case Verdict::Outcome::refused:
        count(refused);
        return {422, {{"error", "the recording does not replay: " + v.reason}}};
    case Verdict::Outcome::tooCostly: count(tooCostly); return {422, {{"error", v.reason}}};
    case Verdict::Outcome::busy: count(busy); return {503, {{"error", v.reason}}, 5};
    case Verdict::Outcome::failed: count(failed); return {500, {{"error", v.reason}}};
    }
    // The verdict has to be about these very bytes, since `body` is what gets stored under `id`.
    if (v.sha256 != id) {
        count(failed);
        return {500, {{"error", "the verification replayed other bytes than were sent"}}};
    }
    if (v.games == 0) {
        count(refused);
        return {422, {{"error", "the recording holds no game: it ends before a skill is chosen"}}};
    }
    // A recording of today's or yesterday's challenge goes on its board unasked.
    const auto holds = [&](const DailyChallenge& c) {
        // A recording fits a challenge when its first time reading is the challenge's, no later
        // reading differs and the counted game is at its skill. Skills compare as text, so for a
        // challenge at skill 7 a verdict of "7" fits and "7.5" does not.
        return v.firstTime == c.timeText && v.oneTime && v.skill == std::to_string(c.skill);
    };
    std::string onBoard;
    if (!challenge) {
        for (const std::string& date : {todayUtc(), dayBefore(todayUtc())})
            if (holds(*dailyChallenge(date))) onBoard = date;
    }
    if (challenge) {
        onBoard = challenge->date;
        const std::string skill = std::to_string(challenge->skill);
        // A day asked for and not met refuses the whole submission; it is not stored on the other
        // boards either.
        if (!holds(*challenge)) {
            count(refused);
            return {
                422,
                {{"error", "the recording is not the challenge of " + challenge->date + " (time " +
                               challenge->timeText + ", skill " + skill + "): its time readings " +
                               (v.oneTime ? "are " + v.firstTime
                                          : "start at " + v.firstTime + " and change") +
                               ", its counted game is at skill " + v.skill}}};
        }
    }
    Entry e;
    e.id = id;
    e.name = name;
    e.skill = v.skill;
    e.skillValue = v.skillValue;
    e.score = v.score;
    e.won = v.won;
    e.balls = v.balls;
    e.games = v.games;
    e.reads = v.reads;
    e.centiseconds = v.centiseconds;
    e.screen = v.screen;
    e.daily = onBoard;
    e.submittedMicros = nowMicros();
    // False when another request stored the same bytes while this one was replaying; `e` then
    // holds the stored entry, so the reply below describes that one.
    const bool fresh = storage_.insert(e, body);
    count(fresh ? accepted : duplicate);
    json reply = entryJson(e);
    // Ranks come after the insert, which sets the sequence number that breaks ties.
    reply["rank"] = storage_.rank(e, {});
    reply["skillRank"] = storage_.rank(e, skillBoard(e.skill));
    if (!e.daily.empty()) reply["dailyRank"] = storage_.rank(e, dayBoard(e.daily));
    reply["new"] = fresh;
    return {fresh ? 201 : 200, reply};
}

void ScoreService::install(httplib::Server& http) {
    // Every request counts against its address; a refusal is JSON like every other.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        double retry = 0;
        const std::string address =
            clientAddress(req.remote_addr, req.get_header_value("X-Forwarded-For"));
        // A submission passes this limiter first and its own in submit() after, so it is charged
        // to both.
        if (!requests_.take(address, retry)) {
            sendError(
                res, 429,
                "too many requests from this address; try again in " + retryText(retry) + " s");
            res.set_header("Retry-After", retryText(retry));
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // Replies that already carry a message keep it; this fills in for statuses the library
        // sets itself.
        if (!res.body.empty()) return;
        const char* what = res.status == 404   ? "no such page"
                           : res.status == 413 ? "the body is too large"
                           : res.status == 405 ? "not allowed here"
                           : res.status == 400 ? "a malformed request"
                                               : "the request was refused";
        sendError(res, res.status, what);
    });
    http.set_exception_handler(
        [this](const httplib::Request&, httplib::Response& res, const std::exception_ptr& ep) {
            try {
                std::rethrow_exception(ep);
            } catch (const StorageUnavailable& e) {
                count(unavailable);
                sendError(res, 503, std::string("the database is unavailable: ") + e.what());
                res.set_header("Retry-After", "5");
            } catch (const std::exception& e) {
                sendError(res, 500, std::string("the server failed: ") + e.what());
            } catch (...) {
                sendError(res, 500, "the server failed");
            }
        });

    // The body is read piece by piece, so that one over the limit is cut off instead of being
    // gathered whole in memory.
    http.Post("/api/submit", [this](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
        std::string body;
        bool overLimit = false;
        const std::size_t limit = config_.maxRecordingBytes;
        // A declared length is refused before any body is read. With no Content-Length header the
        // value is 0, and the count kept in the reader below does the check.
        if (req.get_header_value<std::uint64_t>("Content-Length") > limit) {
            overLimit = true;
        } else {
            reader([&](const char* data, std::size_t size) {
                if (body.size() + size > limit) {
                    overLimit = true;
                    return false;
                }
                body.append(data, size);
                return true;
            });
        }
        if (overLimit) {
            count(Outcome::tooLarge);
            sendError(res, 413,
                      "the recording is larger than " + std::to_string(limit) +
                          " bytes, the most this server takes");
            // The rest of the body may still be unread; on a connection kept open it would be
            // taken for the next request.
            res.set_header("Connection", "close");
            return;
        }
        const std::string address =
            clientAddress(req.remote_addr, req.get_header_value("X-Forwarded-For"));
        Reply reply;
        try {
            reply =
                submit(address, req.get_param_value("name"), req.get_param_value("daily"), body);
        } catch (const StorageUnavailable& e) {
            count(unavailable);
            reply = {503, {{"error", std::string("the database is unavailable: ") + e.what()}}, 5};
        }
        if (reply.body.contains("error")) reply.body["status"] = reply.status;
        sendJson(res, reply.status, reply.body);
        if (reply.retryAfter > 0) res.set_header("Retry-After", retryText(reply.retryAfter));
    });

    http.Get("/api/boards", [this](const httplib::Request& req, httplib::Response& res) {
        BoardQuery q;
        std::string title = "overall";
        if (req.has_param("skill")) {
            q.skill = skillKey(req.get_param_value("skill"));
            if (!q.skill) return sendError(res, 400, "skill takes a number from 1 to 10");
            title = "skill " + *q.skill;
        }
        if (req.has_param("daily")) {
            std::string date = req.get_param_value("daily");
            if (date.empty() || date == "today") date = todayUtc();
            if (!dailyChallenge(date)) return sendError(res, 400, "daily takes a date, YYYY-MM-DD");
            q.daily = date;
            // With both filters the rows meet both, while the title names the day alone.
            title = "daily " + date;
        }
        // A missing parameter is fine and leaves the query's default; `into` changes only for a
        // number in range.
        const auto whole = [&](const char* key, std::int64_t low, std::int64_t high,
                               std::int64_t& into) {
            if (!req.has_param(key)) return true;
            const std::string text = req.get_param_value(key);
            char* end = nullptr;
            const long long n = std::strtoll(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || n < low || n > high) return false;
            into = n;
            return true;
        };
        if (!whole("offset", 0, std::int64_t{1} << 40, q.offset))
            return sendError(res, 400, "offset takes a whole number from 0");
        if (!whole("limit", 1, maxBoardRows, q.limit))
            return sendError(
                res, 400, "limit takes a whole number from 1 to " + std::to_string(maxBoardRows));
        const std::vector<Entry> rows = storage_.board(q);
        json list = json::array();
        // Ranks are counted on from the offset, not queried: with an offset of 100 the first row
        // is 101. This holds because board() sorts the way rank() compares.
        std::int64_t rank = q.offset;
        for (const Entry& e : rows) {
            json row = entryJson(e);
            row["rank"] = ++rank;
            list.push_back(std::move(row));
        }
        // The total comes from a query of its own, so it can differ from the rows when a
        // submission lands in between.
        json body = {{"board", title},     {"total", storage_.boardSize(q)},
                     {"offset", q.offset}, {"limit", q.limit},
                     {"proves", proves},   {"rows", list}};
        if (q.daily) {
            const DailyChallenge c = *dailyChallenge(*q.daily);
            body["challenge"] = {{"date", c.date}, {"time", c.timeText}, {"skill", c.skill}};
        }
        sendJson(res, 200, body);
        res.set_header("Cache-Control", "no-cache");
    });

    http.Get(R"(/api/entries/([0-9a-f]{64}))",
             [this](const httplib::Request& req, httplib::Response& res) {
                 const std::optional<Entry> e = storage_.entry(req.matches[1]);
                 if (!e) return sendError(res, 404, "no such entry");
                 json body = entryJson(*e);
                 body["rank"] = storage_.rank(*e, {});
                 body["skillRank"] = storage_.rank(*e, skillBoard(e->skill));
                 if (!e->daily.empty()) body["dailyRank"] = storage_.rank(*e, dayBoard(e->daily));
                 body["proves"] = proves;
                 sendJson(res, 200, body);
             });

    http.Get(R"(/api/entries/([0-9a-f]{64})/recording)",
             [this](const httplib::Request& req, httplib::Response& res) {
                 const std::string id = req.matches[1];
                 const std::string etag = "\"" + id + "\"";
                 // A recording never changes: its name is its digest.
                 res.set_header("Cache-Control", "public, max-age=31536000, immutable");
                 res.set_header("ETag", etag);
                 // The tag is the id itself, so a client that has the file is answered without a
                 // database query.
                 if (req.get_header_value("If-None-Match") == etag) {
                     res.status = 304;
                     return;
                 }
                 const std::optional<std::string> bytes = storage_.recording(id);
                 if (!bytes) {
                     res.set_header("Cache-Control", "no-cache");
                     return sendError(res, 404, "no such recording");
                 }
                 res.status = 200;
                 res.set_content(*bytes, "text/plain; charset=us-ascii");
                 res.set_header("Content-Disposition",
                                "attachment; filename=\"" + id.substr(0, 16) + ".rec\"");
                 res.set_header("X-Content-Type-Options", "nosniff");
             });

    // The page that replays an entry, by the page's own links (the recording in the
    // fragment, which the browser keeps when it follows the redirect).
    http.Get(R"(/watch/([0-9a-f]{64}))",
             [this](const httplib::Request& req, httplib::Response& res) {
                 const std::optional<std::string> bytes = storage_.recording(req.matches[1]);
                 if (!bytes) return sendError(res, 404, "no such entry");
                 std::string error;
                 // An empty link is the sign of failure, with the reason in `error`. Without a
                 // configured page the link starts at this server's root.
                 const std::string link =
                     shareLinkOf(Recording::fromText(*bytes, "entry"),
                                 config_.pageUrl.empty() ? "/" : config_.pageUrl, error);
                 if (link.empty()) return sendError(res, 500, "no link can be made: " + error);
                 res.status = 302;
                 res.set_header("Location", link);
                 res.set_header("Cache-Control", "public, max-age=31536000, immutable");
             });

    // Needs no storage, as a challenge follows from its date alone. By the rule in the reply, a
    // first byte of 200 gives hour 8, since 200 mod 24 is 8.
    http.Get("/api/daily", [](const httplib::Request& req, httplib::Response& res) {
        const std::string date = req.has_param("date") ? req.get_param_value("date") : todayUtc();
        const std::optional<DailyChallenge> c = dailyChallenge(date);
        if (!c) return sendError(res, 400, "date takes a date, YYYY-MM-DD");
        sendJson(res, 200,
                 {{"date", c->date},
                  {"time", c->timeText},
                  {"skill", c->skill},
                  {"rule",
                   "d = SHA-256(\"rovenda-daily \" + date); time = d[0] mod 24 : d[1] "
                   "mod 60 : d[2] mod 60; skill = 1 + d[3] mod 10"},
                  {"board", "/api/boards?daily=" + c->date}});
    });

    http.Get("/api/health", [this](const httplib::Request&, httplib::Response& res) {
        // Caught here rather than by the general handler, so that the reply keeps the shape of a
        // health report and the no-store header is set in both cases.
        try {
            storage_.ping();
            sendJson(res, 200,
                     {{"status", "ok"},
                      {"schema", schemaVersion},
                      {"verifying", verifier_.running()},
                      {"queued", verifier_.waiting()}});
        } catch (const StorageUnavailable& e) {
            sendJson(res, 503,
                     {{"status", "unavailable"}, {"error", e.what()}, {"status_code", 503}});
        }
        res.set_header("Cache-Control", "no-store");
    });

    http.Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_content(metricsText(), "text/plain; version=0.0.4; charset=utf-8");
        res.set_header("Cache-Control", "no-store");
    });
}

std::string ScoreService::metricsText() const {
    // names[i] labels outcomes_[i], so this list has to keep the order of the Outcome values.
    static constexpr const char* names[] = {
        "accepted",  "duplicate",    "refused", "too_costly",  "bad_request",
        "too_large", "rate_limited", "busy",    "unavailable", "failed"};
    std::string text =
        "# HELP rovenda_submissions_total Submissions by outcome.\n"
        "# TYPE rovenda_submissions_total counter\n";
    for (int i = 0; i < outcomes; ++i)
        text += std::string("rovenda_submissions_total{outcome=\"") + names[i] + "\"} " +
                std::to_string(outcomes_[i].load(std::memory_order_relaxed)) + "\n";
    text +=
        "# HELP rovenda_verification_seconds Time a verification took, queue wait excluded.\n"
        "# TYPE rovenda_verification_seconds histogram\n";
    {
        // Counts and sum are read under one lock, so they belong to the same set of replays.
        const std::lock_guard lock(timesMutex_);
        std::uint64_t cumulative = 0;
        char number[64];
        for (std::size_t i = 0; i <= buckets.size(); ++i) {
            // Prometheus expects each bucket to include the smaller ones: slots of 3, 2 and 1 are
            // written as 3, 5 and 6. The last pass adds the slot past the bounds, so +Inf equals
            // the count.
            cumulative += timeCounts_[i];
            if (i < buckets.size())
                std::snprintf(number, sizeof number, "%g", buckets[i]);
            else
                std::snprintf(number, sizeof number, "+Inf");
            text += std::string("rovenda_verification_seconds_bucket{le=\"") + number + "\"} " +
                    std::to_string(cumulative) + "\n";
        }
        std::snprintf(number, sizeof number, "%.6f", timeSum_);
        text += std::string("rovenda_verification_seconds_sum ") + number + "\n";
        text += "rovenda_verification_seconds_count " + std::to_string(cumulative) + "\n";
    }
    text +=
        "# HELP rovenda_verification_queue_depth Submissions waiting for a verification.\n"
        "# TYPE rovenda_verification_queue_depth gauge\n"
        "rovenda_verification_queue_depth " +
        std::to_string(verifier_.waiting()) +
        "\n"
        "# HELP rovenda_verifications_running Verifications running now.\n"
        "# TYPE rovenda_verifications_running gauge\n"
        "rovenda_verifications_running " +
        std::to_string(verifier_.running()) + "\n";
    return text;
}

}  // namespace rovenda::server
