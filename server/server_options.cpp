/*
 * Turns the command line into a ServerOptions, or into an error message. One table drives it: a
 * row holds an option's name, its help and a function that checks the value and stores it, and
 * both the parser and the usage text walk the same rows. Options are applied from left to right
 * over the defaults, so a repeated one overrides the earlier, and the first bad one ends the
 * parse. The default database path is worked out apart, from the environment.
 */
#include "server/server_options.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "process/folders.h"

namespace rovenda::server {

namespace {

// Takes the whole text or nothing: `into` is written only on success. A number too big for long
// comes back from strtol as the largest or smallest long, which the range check then refuses.
bool whole(const std::string& text, long low, long high, long& into) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || n < low || n > high) return false;
    into = n;
    return true;
}

bool number(const std::string& text, double low, double high, double& into) {
    char* end = nullptr;
    const double x = std::strtod(text.c_str(), &end);
    // Written as a negation so that "nan", which strtod accepts, is refused: comparisons with it
    // are false.
    if (text.empty() || *end != '\0' || !(x >= low && x <= high)) return false;
    into = x;
    return true;
}

// HOST:PORT, [IPV6]:PORT.
bool hostAndPort(const std::string& text, ServerOptions& o) {
    // The last colon splits off the port, since an IPv6 host has colons of its own: [::1]:8080
    // gives host ::1 and port 8080.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
    }
    long port = 0;
    if (host.empty() || !whole(text.substr(colon + 1), 0, 65535, port)) return false;
    // Stored only when both halves are good, so a refused text leaves the options unchanged.
    o.host = host;
    o.port = static_cast<int>(port);
    return true;
}

// One option. An empty `value` marks a flag, which takes no argument; otherwise `value` is the
// word shown in the usage text and `takes` completes the error message. `take` is a plain function
// pointer, so its lambdas cannot capture; it returns false to refuse.
struct Row {
    std::string_view name;
    std::string_view value;
    std::string_view help;
    std::string_view takes;
    bool (*take)(const std::string&, ServerOptions&);
};

constexpr Row rows[] = {
    {"--listen", "HOST:PORT", "the address to listen on (default 127.0.0.1:8080; port 0: any)",
     "HOST:PORT", [](const std::string& v, ServerOptions& o) { return hostAndPort(v, o); }},
    {"--database", "FILE|URL",
     "a SQLite file, or postgresql://... (default: scores.sqlite in\n"
     "$STATE_DIRECTORY, else ~/.local/state/rovenda/)",
     "a file name or a postgresql:// URL",
     [](const std::string& v, ServerOptions& o) {
         o.database = v;
         return !v.empty();
     }},
    {"--page", "DIR", "serve the web page from DIR too, at /", "a folder",
     [](const std::string& v, ServerOptions& o) {
         o.pageDir = v;
         return !v.empty();
     }},
    {"--page-url", "URL", "the page that replays a row (default: this server's /)", "an address",
     [](const std::string& v, ServerOptions& o) {
         o.service.pageUrl = v;
         return !v.empty();
     }},
    {"--verifiers", "N", "replays at once (default: the number of cores)",
     "a whole number from 1 to 256",
     [](const std::string& v, ServerOptions& o) {
         long n = 0;
         if (!whole(v, 1, 256, n)) return false;
         o.limits.running = static_cast<int>(n);
         return true;
     }},
    {"--queue", "N", "submissions that may wait for a replay (default 32)",
     "a whole number from 0 to 10000",
     [](const std::string& v, ServerOptions& o) {
         long n = 0;
         if (!whole(v, 0, 10000, n)) return false;
         o.limits.waiting = static_cast<int>(n);
         return true;
     }},
    {"--verify-cpu", "SECONDS", "processor time a replay may take (default 10)",
     "a number of seconds from 0.1 to 3600",
     [](const std::string& v, ServerOptions& o) {
         return number(v, 0.1, 3600, o.limits.cpuSeconds);
     }},
    {"--verify-time", "SECONDS", "time on the clock a replay may take (default 20)",
     "a number of seconds from 0.1 to 3600",
     [](const std::string& v, ServerOptions& o) {
         return number(v, 0.1, 3600, o.limits.wallSeconds);
     }},
    {"--verify-memory", "MIB", "memory a replay may map (default 512)",
     "a whole number of MiB from 32 to 65536",
     [](const std::string& v, ServerOptions& o) {
         long n = 0;
         if (!whole(v, 32, 65536, n)) return false;
         // MiB to bytes: 512 << 20 is 536870912. Widened first, so the shift is done in 64 bits.
         o.limits.memoryBytes = static_cast<std::uint64_t>(n) << 20;
         return true;
     }},
    {"--max-recording", "BYTES", "the largest recording taken (default 4194304)",
     "a whole number from 1024 to 1073741824",
     [](const std::string& v, ServerOptions& o) {
         long n = 0;
         if (!whole(v, 1024, 1L << 30, n)) return false;
         o.service.maxRecordingBytes = static_cast<std::size_t>(n);
         return true;
     }},
    {"--submissions-per-minute", "N", "submissions an address may make a minute (default 20)",
     "a number from 0.1 to 1000000",
     [](const std::string& v, ServerOptions& o) {
         // The burst follows the rate: 20 a minute gives 10, 1200 gives 20, and 0.5 gives 1. It
         // does not go below 1 because RateLimiter::take needs a whole token, which a smaller
         // bucket could not hold.
         if (!number(v, 0.1, 1e6, o.service.submissionsPerMinute)) return false;
         // A burst of ten, or of a second's worth at a high rate.
         o.service.submissionBurst = std::max({1.0, std::min(10.0, o.service.submissionsPerMinute),
                                               o.service.submissionsPerMinute / 60});
         return true;
     }},
    {"--requests-per-minute", "N", "requests an address may make a minute (default 1200)",
     "a number from 1 to 10000000",
     [](const std::string& v, ServerOptions& o) {
         if (!number(v, 1, 1e7, o.service.requestsPerMinute)) return false;
         // By the same rule with 200 in place of ten: 1200 a minute gives a burst of 200, 60000
         // gives 1000.
         o.service.requestBurst = std::max(
             {1.0, std::min(200.0, o.service.requestsPerMinute), o.service.requestsPerMinute / 60});
         return true;
     }},
    {"--client-timeout", "SECONDS",
     "time a client may take to send a request or read a reply\n(default 10)",
     "a whole number of seconds from 1 to 600",
     [](const std::string& v, ServerOptions& o) {
         long n = 0;
         if (!whole(v, 1, 600, n)) return false;
         o.clientTimeout = static_cast<int>(n);
         return true;
     }},
    {"--threads", "N", "connections served at once (default 32)", "a whole number from 4 to 4096",
     [](const std::string& v, ServerOptions& o) {
         long n = 0;
         if (!whole(v, 4, 4096, n)) return false;
         o.threads = static_cast<int>(n);
         return true;
     }},
    {"--behind-proxy", "",
     "take the client's address from X-Forwarded-For when the\npeer is this machine (nginx)", "",
     [](const std::string&, ServerOptions& o) {
         o.service.behindProxy = true;
         return true;
     }},
    {"--verifier", "PROGRAM", "run PROGRAM --verify-child for each replay (default: this\nprogram)",
     "a program's path",
     [](const std::string& v, ServerOptions& o) {
         o.verifier = v;
         return !v.empty();
     }},
    {"--help", "", "show this text", "",
     [](const std::string&, ServerOptions& o) {
         o.help = true;
         return true;
     }},
    {"--version", "", "show the version", "",
     [](const std::string&, ServerOptions& o) {
         o.version = true;
         return true;
     }},
};

std::string makeUsage() {
    std::string text =
        "usage: rovenda-server [options]\n"
        "\n"
        "Keeps Rovenda's score table: every submitted recording is replayed, and only what\n"
        "it proves is ranked. Options (--opt=VALUE works as well as --opt VALUE):\n";
    constexpr std::size_t column = 32;
    for (const Row& row : rows) {
        std::string line = "  " + std::string(row.name);
        if (!row.value.empty()) line += " " + std::string(row.value);
        // Pads to the help column: "  --listen HOST:PORT" is 20 characters long and gets 12
        // spaces. A line with no room for two spaces before the column gets two all the same.
        line.append(line.size() + 2 <= column ? column - line.size() : 2, ' ');
        for (const char c : row.help) {
            line += c;
            // Help text that runs over a line is indented to the same column.
            if (c == '\n') line.append(column, ' ');
        }
        text += line + "\n";
    }
    return text;
}

}  // namespace

const std::string& serverUsage() {
    static const std::string text = makeUsage();
    return text;
}

std::string defaultDatabase() {
    // A list such as /a:/b gives /a/scores.sqlite; with no colon, find returns npos and the whole
    // text is kept.
    const std::string state = environmentValue("STATE_DIRECTORY");
    // systemd may list several folders, separated by colons: the first is ours.
    if (!state.empty() && absolutePath(state))
        return state.substr(0, state.find(':')) + "/scores.sqlite";
    const std::string folder = stateFolder();
    return folder.empty() ? "" : folder + "/rovenda/scores.sqlite";
}

std::optional<ServerOptions> parseServerOptions(int argc, const char* const* argv,
                                                std::string& error) {
    ServerOptions o;
    // hardware_concurrency may answer 0 when it cannot tell; two replays at once are allowed then.
    // --verifiers overrides this.
    const unsigned cores = std::thread::hardware_concurrency();
    o.limits.running = cores == 0 ? 2 : static_cast<int>(cores);
    // Accepted only as the sole argument; beside others it is refused as unknown, since it has no
    // row in the table.
    if (argc == 2 && std::string_view(argv[1]) == "--verify-child") {
        o.verifyChild = true;
        return o;
    }
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::optional<std::string> attached;
        // Split at the first `=`, so a value may hold more of them: --page-url=/p?a=1 gives the
        // value /p?a=1.
        if (const std::size_t eq = arg.find('=');
            arg.substr(0, 2) == "--" && eq != std::string_view::npos) {
            attached = std::string(arg.substr(eq + 1));
            arg = arg.substr(0, eq);
        }
        const Row* row = nullptr;
        for (const Row& r : rows)
            if (r.name == arg || (arg == "-h" && r.name == "--help")) row = &r;
        if (row == nullptr) {
            error = (arg.substr(0, 1) == "-" ? "unknown option: " : "not an option: ") +
                    std::string(arg);
            return std::nullopt;
        }
        std::string value;
        // A value after a space is the next argument, whatever it looks like, and `++i` keeps it
        // from being read as an option. A flag given a value with `=` is an error.
        if (!row->value.empty()) {
            if (attached)
                value = *attached;
            else if (i + 1 < argc)
                value = argv[++i];
            else {
                error = std::string(arg) + " needs " + std::string(row->takes);
                return std::nullopt;
            }
        } else if (attached) {
            error = std::string(arg) + " takes no value";
            return std::nullopt;
        }
        if (!row->take(value, o)) {
            error = std::string(arg) + " takes " + std::string(row->takes);
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace rovenda::server
