#pragma once

#include <memory>
#include <string>

#include "tests/support/process.h"

namespace rovenda::testing {

// A PostgreSQL 15 of Debian's package, started for the tests in a temporary data folder,
// as an unprivileged user when the tests run as root, listening on a Unix socket in that
// folder only (no TCP port). One a test program, started at its first use.
class PostgresInstance {
public:
    // The instance, or null with `why` saying what is missing (the binaries).
    static PostgresInstance* get(std::string& why);

    // A URL of a new, empty database on it.
    std::string newDatabase();
    // Stops it (fast shutdown) and starts it again on the same data, for the tests of a
    // database that goes away.
    void stop();
    void start();

    ~PostgresInstance();

private:
    PostgresInstance() = default;
    std::string url(const std::string& database) const;

    std::unique_ptr<TempDir> dir_;
    std::string data_;
    std::string socket_;
    std::unique_ptr<RunningProcess> server_;
    int databases_ = 0;
};

}  // namespace rovenda::testing
