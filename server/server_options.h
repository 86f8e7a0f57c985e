#pragma once

#include <optional>
#include <string>

#include "server/service.h"
#include "server/verifier.h"

namespace rovenda::server {

// The command line of rovenda-server.
struct ServerOptions {
    bool help = false;
    bool version = false;
    bool verifyChild = false;  // internal: this process is a verification's child
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string database;  // empty: scores.sqlite in the state folder
    std::string pageDir;
    std::string verifier;  // the program run for a verification; empty: this one
    int threads = 32;
    int clientTimeout = 10;  // seconds a client may take to send a request or read a reply
    VerifyLimits limits;
    ServiceConfig service;
};

std::optional<ServerOptions> parseServerOptions(int argc, const char* const* argv,
                                                std::string& error);
const std::string& serverUsage();

// The database when none is given: $STATE_DIRECTORY (systemd's StateDirectory=), else
// the user's state folder's rovenda/; empty when neither is known.
std::string defaultDatabase();

}  // namespace rovenda::server
