#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hosts/window/window_options.h"

namespace rovenda {

// The command line of the program.
struct Options {
    bool help = false;
    bool version = false;
    bool headless = false;
    std::string replay;
    std::string record;
    std::string trace;
    std::string soundLog;
    std::string screenshot;
    std::string screenText;
    bool games = false;  // --games: list the kept games
    std::string share;   // --share FILE: the link that replays it, on the page at --page
    std::string page;
    // --verify: the recordings to check, each replayed headless.
    bool verify = false;
    std::vector<std::string> verifyFiles;
    WindowOptions window;
};

// Parses argv; on a usage error returns nothing and sets `error` to a one-line message.
std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error);

// The usage text of --help.
const char* usageText();

}  // namespace rovenda
