#pragma once

#include <string>
#include <vector>

namespace rovenda::server {

// A step of the schema: its version and its statements, one text per dialect. Both
// databases get the same tables, columns and indexes; only the types' spellings differ.
struct Migration {
    int version;
    std::vector<std::string> sqlite;
    std::vector<std::string> postgres;
};

// Every migration, oldest first; the last one's version is schemaVersion.
const std::vector<Migration>& migrations();

// The columns of an entry, in the order the storages select them.
inline constexpr const char* entryColumns =
    "seq, id, name, skill, skill_value, score, won, balls, games, reads, centiseconds, "
    "screen, daily, submitted";

}  // namespace rovenda::server
