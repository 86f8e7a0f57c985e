#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/core/host_settings.h"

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
    std::string video;
    // The score table: --submit FILE... and --scores on the server at --server.
    bool submit = false;
    std::vector<std::string> submitFiles;
    bool scores = false;
    std::string server;
    std::string name;
    std::string skill;  // --skill N: one skill's board
    int limit = 100;    // --limit N: the rows --scores prints
    bool limitGiven = false;
    // --daily [DATE]: today's challenge played, or (with --scores) its board.
    bool daily = false;
    std::string dailyDate;
    HostSettings window;
};

// One option of the command line: a row of the table in options.cpp, from which the
// usage text (--help), the names the parser knows and what it does with each follow.
struct OptionRow {
    std::string_view name;     // "--scale"
    std::string_view value;    // what it takes, as --help names it ("N", "FILE"); empty: a switch
    std::string_view help;     // its line of --help; a "\n" goes on in the description's column
    std::string_view needs;    // what it needs when the value is missing: "--scale needs a number"
    std::string_view takes;    // what it takes when the value is not one: "--scale takes ...";
                               // empty when only a missing value (an empty file name) is wrong
    std::string_view setting;  // the name the window's settings file keeps it under, if it does
    // Takes the value (empty for a switch) into the options; false when it is not one.
    bool (*take)(const std::string& value, Options& options);
    std::string_view shortName = {};  // "-h": the same option, as --help shows it first
    // An argument that is no option (its name is what --help calls it): the parser gives
    // it every argument that does not start with "-", and every one after "--".
    bool positional = false;
};

// Every option, in the order of --help.
std::span<const OptionRow> optionTable();

// Parses argv; on a usage error returns nothing and sets `error` to a one-line message.
std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error);

// The usage text of --help, and the lines of one option in it.
const std::string& usageText();
std::string usageLines(const OptionRow& row);

}  // namespace rovenda
