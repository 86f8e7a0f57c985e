/*
 * Finds the user's configuration and state folders from the environment, read anew at each call,
 * with a fallback under HOME.
 */
#include "process/folders.h"

#include <cstdlib>

namespace rovenda {

namespace {

std::string xdgFolder(const char* variable, const char* fallback) {
    std::string v = environmentValue(variable);
    if (absolutePath(v)) return v;
    const std::string home = environmentValue("HOME");
    return absolutePath(home) ? home + "/" + fallback : "";
}

}  // namespace

std::string environmentValue(const char* name) {
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

bool absolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string configFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string stateFolder() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

}  // namespace rovenda
