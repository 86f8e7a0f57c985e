// rovenda-server: the score table (docs/server.md).
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "server/server_options.h"
#include "server/service.h"
#include "server/storage.h"
#include "server/verifier.h"

using namespace rovenda::server;

namespace {

// This program's own file, which a verification runs again as its child.
std::string ownProgram() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink writes no terminating zero, so the string is built from the length; a failure gives
    // an empty path.
    if (n <= 0) return "";
    return std::string(path, static_cast<std::size_t>(n));
}

// Opens the storage, builds the service on it and answers requests until a stop signal comes;
// returns the exit code, 2 for a bad setting and 1 for a failure at run time. The objects are
// declared so that the HTTP server, whose handlers point at the service, is destroyed before the
// service, and that before the storage.
int serve(const ServerOptions& o) {
    std::string database = o.database.empty() ? defaultDatabase() : o.database;
    if (database.empty()) {
        std::fprintf(stderr, "rovenda-server: no state folder is known: give --database FILE\n");
        return 2;
    }
    const bool postgres =
        database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
    // Only the default file's folder is made here; one given with --database is left as it is.
    if (!postgres && o.database.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(database).parent_path(), ec);
    }
    std::unique_ptr<Storage> storage;
    try {
        storage = openStorage(database);
        storage->migrate();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rovenda-server: %s\n", e.what());
        return 1;
    }
    const std::string program = o.verifier.empty() ? ownProgram() : o.verifier;
    Verifier verifier(program, o.limits);
    ScoreService service(*storage, verifier, o.service);

    httplib::Server http;
    const int threads = o.threads;
    http.new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };
    http.set_keep_alive_max_count(100);
    // An idle connection is held for 5 seconds at most, or less with a shorter client timeout: 3
    // gives 3.
    http.set_keep_alive_timeout(std::min(5, o.clientTimeout));
    http.set_read_timeout(o.clientTimeout, 0);
    http.set_write_timeout(o.clientTimeout, 0);
    // One byte more than the service allows, so that a body just past the limit still reaches the
    // submit handler, which answers in its own words.
    http.set_payload_max_length(o.service.maxRecordingBytes + 1);
    service.install(http);
    if (!o.pageDir.empty() && !http.set_mount_point("/", o.pageDir)) {
        std::fprintf(stderr, "rovenda-server: %s: not a folder to serve\n", o.pageDir.c_str());
        return 2;
    }
    int port = o.port;
    // Port 0 asks the system for a free one. Afterwards 0 can only mean that binding failed, and
    // the real number is in the line printed below.
    if (port == 0) {
        port = http.bind_to_any_port(o.host);
        if (port < 0) port = 0;
    } else if (!http.bind_to_port(o.host, port)) {
        port = 0;
    }
    if (port == 0) {
        std::fprintf(stderr, "rovenda-server: cannot listen on %s:%d: %s\n", o.host.c_str(), o.port,
                     std::strerror(errno));
        return 1;
    }
    const bool v6 = o.host.find(':') != std::string::npos;
    std::printf("rovenda-server: listening on http://%s%s%s:%d/ (database %s)\n", v6 ? "[" : "",
                o.host.c_str(), v6 ? "]" : "", port, postgres ? "PostgreSQL" : database.c_str());
    // A pipe or file would hold the line back in its buffer, and whoever waits for the port would
    // not see it.
    std::fflush(stdout);

    // SIGTERM, SIGINT and SIGHUP stop taking connections; the requests under way are
    // answered (their submissions stored) before the program ends.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    std::atomic<bool> stopped{false};
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stops, &sig);
        // Set before stop(), so that once listening returns the main thread can tell a signal from
        // a listener that ended by itself.
        stopped = true;
        http.stop();
    });
    const bool ok = http.listen_after_bind();
    // Listening ended by itself: the waiter is woken to end too.
    if (!stopped) {
        if (!ok) std::fprintf(stderr, "rovenda-server: the listener failed\n");
        ::kill(::getpid(), SIGTERM);
    }
    waiter.join();
    std::printf("rovenda-server: stopped\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const std::optional<ServerOptions> options = parseServerOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "rovenda-server: %s (--help lists the options)\n", error.c_str());
        return 2;
    }
    // A child leaves here, before signals are set up or a storage is opened.
    if (options->verifyChild) return verifyChildMain();
    if (options->help) {
        std::fputs(serverUsage().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("rovenda-server %s\n", ROVENDA_VERSION);
        return 0;
    }
    // Blocked before any thread starts, so that every thread has them blocked and only
    // the waiter takes them; a client gone mid-reply is no signal.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    return serve(*options);
}
