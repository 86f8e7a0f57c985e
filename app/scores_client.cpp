/*
 * Talks to a score server over HTTP: one entry point uploads recordings, the other prints a
 * ranking page by page. Both first take the address apart and stop with 2 if it is malformed, then
 * use one client for all their requests. Each reply is checked in the same order: whether there
 * was a response at all, then its HTTP status, then the shape of its JSON. Text from a reply goes
 * through terminalText before it is printed, and values put into a request's query go through
 * queryValue.
 */
#include "app/scores_client.h"

#include <httplib.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "app/verify.h"

namespace rovenda {

namespace {

using nlohmann::json;

// The largest recording sent: the server takes less, and says so.
constexpr std::size_t maxUpload = 64 << 20;

// A server's address taken apart: "https://example.org:8443/rovenda" into the scheme,
// host and port the client connects to, and the path the API lies under.
struct ServerUrl {
    std::string origin;  // scheme://host[:port]
    std::string base;    // "" or "/rovenda"
};

std::optional<ServerUrl> parseServer(const std::string& url, std::string& error) {
    const std::size_t scheme = url.find("://");
    // The comparison covers everything before "://", so "httpx" is refused, and so is "HTTP",
    // since case counts.
    if (scheme == std::string::npos ||
        (url.compare(0, scheme, "http") != 0 && url.compare(0, scheme, "https") != 0)) {
        error = "--server takes an http:// or https:// address: " + terminalText(url);
        return std::nullopt;
    }
    // The search starts past the two slashes of "://". With no further slash, path is npos, substr
    // takes the whole address as the origin and the base stays empty.
    const std::size_t path = url.find('/', scheme + 3);
    ServerUrl s;
    s.origin = url.substr(0, path);
    if (s.origin.size() == scheme + 3) {
        error = "--server's address has no host: " + terminalText(url);
        return std::nullopt;
    }
    if (path != std::string::npos) s.base = url.substr(path);
    while (!s.base.empty() && s.base.back() == '/') s.base.pop_back();
    return s;
}

// The address --server names, or nothing with the line that says why.
std::optional<ServerUrl> serverOf(const std::string& server) {
    std::string error;
    std::optional<ServerUrl> url = parseServer(server, error);
    // The message can be printed as it is, because parseServer has already escaped the address
    // within it.
    if (!url) std::fprintf(stderr, "rovenda: %s\n", error.c_str());
    return url;
}

// The timeouts are in seconds and microseconds. Keeping the connection alive lets several uploads
// or pages share it.
std::unique_ptr<httplib::Client> clientFor(const ServerUrl& s) {
    auto client = std::make_unique<httplib::Client>(s.origin);
    client->set_connection_timeout(10, 0);
    client->set_read_timeout(60, 0);
    client->set_write_timeout(30, 0);
    client->set_keep_alive(true);
    return client;
}

// "%" escapes for a query's value.
std::string queryValue(const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte of 0x80 or more would be negative and index hex out of its
        // bounds. As unsigned, the UTF-8 pair C3 A9 becomes "%C3%A9".
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '_' || b == '.' || b == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

std::string ordinal(std::int64_t n) {
    // The last two digits decide first, so 112 gives "112th" while 122 gives "122nd".
    const std::int64_t tens = n % 100;
    const char* suffix = (tens >= 11 && tens <= 13) ? "th"
                         : n % 10 == 1              ? "st"
                         : n % 10 == 2              ? "nd"
                         : n % 10 == 3              ? "rd"
                                                    : "th";
    return std::to_string(n) + suffix;
}

std::string timeOf(double seconds) {
    // Rounding comes before the split so that it carries: 59.996 becomes 6000 hundredths and
    // prints "1:00.00", not "0:60.00". Minutes do not roll over into hours: 3725 seconds print as
    // "62:05.00".
    const long long hundredths = std::llround(seconds * 100);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", hundredths / 6000, hundredths / 100 % 60,
                  hundredths % 100);
    return text;
}

// What a server's JSON reply says went wrong, or the HTTP status.
std::string reasonOf(const httplib::Result& r) {
    // Needs a result that holds a response; both callers rule out a failed request first. With
    // exceptions turned off, a body that is not JSON parses to a discarded value, which is not an
    // object, so the HTTP status is told instead.
    const json body = json::parse(r->body, nullptr, false);
    if (body.is_object() && body.contains("error") && body["error"].is_string())
        return terminalText(body["error"].get<std::string>());
    return "the server answered " + std::to_string(r->status);
}

}  // namespace

bool canReachScores() { return true; }

std::string terminalText(const std::string& text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable. An escape byte
        // becomes "\x1b" and a newline "\x0a", so a reply can neither drive the terminal nor break
        // the line.
        if (b < 0x20 || b == 0x7f) {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

int submitRecordings(const std::vector<std::string>& paths, const std::string& server,
                     const std::string& name, std::FILE* out) {
    const std::optional<ServerUrl> url = serverOf(server);
    if (!url) return 2;
    const auto client = clientFor(*url);
    // The status only rises: 1 for a refused recording, 2 for one that could not be delivered or
    // had no usable answer. A failure does not stop the remaining files.
    int status = 0;
    for (const std::string& path : paths) {
        const std::string word = pathWord(path);
        std::ifstream in(path, std::ios::binary);
        std::string bytes;
        if (in) {
            bytes.assign(std::istreambuf_iterator<char>(in), {});
            // Setting failbit sends an oversized file down the same path as an unreadable one; the
            // size then picks the message. A file of exactly maxUpload bytes is still sent.
            if (bytes.size() > maxUpload) in.setstate(std::ios::failbit);
        }
        if (!in && !in.eof()) {
            std::fprintf(out, "%s refused: %s\n", word.c_str(),
                         bytes.size() > maxUpload ? "too large to send" : "cannot be read");
            status = std::max(status, 1);
            continue;
        }
        const httplib::Result r = client->Post(url->base + "/api/submit?name=" + queryValue(name),
                                               bytes, "text/plain; charset=us-ascii");
        if (!r) {
            std::fprintf(out, "%s not sent: the server cannot be reached (%s)\n", word.c_str(),
                         httplib::to_string(r.error()).c_str());
            status = 2;
            continue;
        }
        const json body = json::parse(r->body, nullptr, false);
        if ((r->status == 200 || r->status == 201) && body.is_object()) {
            // at() throws on a missing key and get() on a wrong type. The line is built whole
            // before it is printed, so a malformed answer leaves no half line on out.
            try {
                const std::string skill = body.at("skill").get<std::string>();
                std::string line = word + (r->status == 201 ? " verified: " : " already there: ") +
                                   std::to_string(body.at("score").get<std::int64_t>()) + ", " +
                                   ordinal(body.at("skillRank").get<std::int64_t>()) +
                                   " at skill " + terminalText(skill) + ", " +
                                   ordinal(body.at("rank").get<std::int64_t>()) + " overall";
                if (body.contains("dailyRank"))
                    line += ", " + ordinal(body.at("dailyRank").get<std::int64_t>()) +
                            " in the challenge of " +
                            terminalText(body.at("daily").get<std::string>());
                line += ": " + url->origin + url->base +
                        terminalText(body.at("links").at("watch").get<std::string>());
                std::fprintf(out, "%s\n", line.c_str());
                continue;
            } catch (const json::exception&) {
                std::fprintf(out, "%s not sent: the server's answer is not the table's\n",
                             word.c_str());
                status = 2;
                continue;
            }
        }
        // Refused: the recording (4xx but for rate and queue), or the server unable now.
        const bool serverTrouble = r->status >= 500 || r->status == 429;
        std::fprintf(out, "%s %s: %s\n", word.c_str(), serverTrouble ? "not taken" : "refused",
                     reasonOf(r).c_str());
        // max keeps a 2 left by an earlier file from falling back to 1.
        status = serverTrouble ? 2 : std::max(status, 1);
    }
    return status;
}

int printScores(const std::string& server, const ScoresQuery& query, std::FILE* out) {
    const std::optional<ServerUrl> url = serverOf(server);
    if (!url) return 2;
    const auto client = clientFor(*url);
    int printed = 0;
    std::int64_t offset = 0;
    // A board is read in pages of the most the server gives at once.
    while (printed < query.limit) {
        // A limit of 1200 asks for 500, 500 and then 200 rows, at offsets 0, 500 and 1000. A limit
        // of zero or less sends no request and returns 0.
        const int page = std::min(query.limit - printed, 500);
        std::string target = url->base + "/api/boards?limit=" + std::to_string(page) +
                             "&offset=" + std::to_string(offset);
        if (query.skill) target += "&skill=" + queryValue(*query.skill);
        if (query.daily) target += "&daily=" + queryValue(*query.daily);
        const httplib::Result r = client->Get(target);
        if (!r) {
            std::fprintf(stderr, "rovenda: the server cannot be reached (%s)\n",
                         httplib::to_string(r.error()).c_str());
            return 2;
        }
        if (r->status != 200) {
            std::fprintf(stderr, "rovenda: %s\n", reasonOf(r).c_str());
            return 2;
        }
        const json body = json::parse(r->body, nullptr, false);
        if (!body.is_object() || !body.contains("rows") || !body["rows"].is_array()) {
            std::fprintf(stderr, "rovenda: the server's answer is not a board\n");
            return 2;
        }
        try {
            for (const json& row : body["rows"]) {
                // The arguments are all evaluated before anything is written, so a malformed row
                // prints nothing of itself, but the rows before it stay on out although the result
                // is 2.
                std::fprintf(out, "%4lld  %-32s %6lld  skill %-4s %10s  %s%s%s\n",
                             static_cast<long long>(row.at("rank").get<std::int64_t>()),
                             terminalText(row.at("name").get<std::string>()).c_str(),
                             static_cast<long long>(row.at("score").get<std::int64_t>()),
                             terminalText(row.at("skill").get<std::string>()).c_str(),
                             timeOf(row.at("seconds").get<double>()).c_str(), url->origin.c_str(),
                             url->base.c_str(),
                             terminalText(row.at("links").at("watch").get<std::string>()).c_str());
                ++printed;
            }
        } catch (const json::exception&) {
            std::fprintf(stderr, "rovenda: the server's answer is not a board\n");
            return 2;
        }
        // A short page is the end of the board. A board of exactly 500 rows read with a limit of
        // 600 takes a second request, which comes back empty and ends the loop.
        if (body["rows"].size() < static_cast<std::size_t>(page)) break;
        offset += page;
    }
    return 0;
}

}  // namespace rovenda
