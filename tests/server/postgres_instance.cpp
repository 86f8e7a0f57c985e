/*
 * Runs one private PostgreSQL server for the tests and hands out empty databases on it. The first
 * call to get builds the data folder with initdb, starts the server and keeps the instance in a
 * static; later calls return that same one. Connections go through the URL built by url, so its
 * socket folder, port and user must match what initdb and start pass. Stopping leaves the data
 * folder in place, which lets start bring the same databases back.
 */
#include "tests/server/postgres_instance.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace rovenda::testing {

namespace {

const std::string binaries = "/usr/lib/postgresql/15/bin";

// The user the database runs as: root may not run it, so "nobody" then.
std::optional<uid_t> unprivileged() {
    if (::geteuid() != 0) return std::nullopt;
    const passwd* p = ::getpwnam("nobody");
    if (p == nullptr) throw std::runtime_error("no user \"nobody\" to run PostgreSQL as");
    return p->pw_uid;
}

// Changes the owner of the one path given and does not descend into it. It has to run before
// initdb, which creates the data folder inside as that user.
void chownTree(const std::string& path, uid_t uid) {
    const passwd* p = ::getpwuid(uid);
    ::chown(path.c_str(), uid, p != nullptr ? p->pw_gid : uid);
}

}  // namespace

PostgresInstance* PostgresInstance::get(std::string& why) {
    static std::unique_ptr<PostgresInstance> instance;
    static std::string failure;
    if (instance) return instance.get();
    // A missing binary or a failed initdb is remembered, so later calls give the same reason at
    // once instead of trying again. Exceptions are not remembered, and a later call then starts
    // afresh.
    if (!failure.empty()) {
        why = failure;
        return nullptr;
    }
    if (!std::filesystem::exists(binaries + "/initdb") ||
        !std::filesystem::exists(binaries + "/postgres")) {
        failure = why = "PostgreSQL 15 is not installed (" + binaries +
                        "/initdb, postgres: "
                        "Debian's postgresql-15)";
        return nullptr;
    }
    auto pg = std::unique_ptr<PostgresInstance>(new PostgresInstance());
    pg->dir_ = std::make_unique<TempDir>();
    pg->data_ = pg->dir_->file("data");
    pg->socket_ = pg->dir_->path();
    const std::optional<uid_t> user = unprivileged();
    ::chmod(pg->dir_->path().c_str(), 0700);
    if (user) chownTree(pg->dir_->path(), *user);
    ProcessOptions options;
    options.user = user;
    RunningProcess init(
        binaries + "/initdb",
        {"-D", pg->data_, "-U", "rovenda", "-A", "trust", "-E", "UTF8", "--no-sync", "--locale=C"},
        options);
    const auto done = init.wait(std::chrono::seconds(120));
    if (!done || done->status != 0) {
        failure = why = "initdb failed: " + (done ? done->err : std::string("it did not end"));
        return nullptr;
    }
    pg->start();
    // Stored only once start has returned, so a server that did not come up is not handed out.
    instance = std::move(pg);
    return instance.get();
}

void PostgresInstance::start() {
    ProcessOptions options;
    options.user = unprivileged();
    // No TCP at all: the socket in the folder, which only the tests' user may enter.
    server_ = std::make_unique<RunningProcess>(
        binaries + "/postgres",
        std::vector<std::string>{"-D", data_, "-k", socket_, "-c", "listen_addresses=", "-c",
                                 "fsync=off", "-c", "max_connections=60", "-p", "5432"},
        options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Each round tries a real connection, since a running process may not accept any yet. The 20
    // ms wait below both spaces the tries and notices an early exit.
    while (std::chrono::steady_clock::now() < deadline) {
        PGconn* c = PQconnectdb(url("postgres").c_str());
        const bool ok = PQstatus(c) == CONNECTION_OK;
        // A failed connection also has to be finished, or its memory leaks.
        PQfinish(c);
        if (ok) return;
        if (server_->wait(std::chrono::milliseconds(20)))
            throw std::runtime_error("postgres ended at its start");
    }
    throw std::runtime_error("postgres did not take connections");
}

void PostgresInstance::stop() {
    // Nothing to do when already stopped, so the destructor may follow an explicit stop.
    if (!server_) return;
    server_->signal(SIGINT);  // fast shutdown
    server_->wait(std::chrono::seconds(30));
    server_.reset();
}

PostgresInstance::~PostgresInstance() { stop(); }

std::string PostgresInstance::url(const std::string& database) const {
    // The host part is empty and the folder comes as a parameter; libpq takes a host beginning
    // with a slash as a socket directory.
    return "postgresql:///" + database + "?host=" + socket_ + "&port=5432&user=rovenda";
}

std::string PostgresInstance::newDatabase() {
    // Process 4321 gets t4321_1, then t4321_2; the leading letter makes the name valid in SQL
    // without quotes.
    const std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
    PGconn* c = PQconnectdb(url("postgres").c_str());
    PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    // Copied before PQfinish, which frees the message with the connection.
    const std::string error = PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    if (!ok) throw std::runtime_error("cannot make a database: " + error);
    return url(name);
}

}  // namespace rovenda::testing
