#include "process/folders.h"

#include <cstdlib>
#include <optional>

#include "process/system.h"

namespace rovenda {

namespace {

// The system's own folder where it names one; else the XDG variable when absolute, else
// the folder below HOME.
std::string userFolder(sys::UserFolder which, const char* variable, const char* fallback) {
    if (const std::optional<std::string> folder = sys::systemFolder(which)) return *folder;
    std::string v = environmentValue(variable);
    if (absolutePath(v)) return v;
    const std::string home = environmentValue("HOME");
    return absolutePath(home) ? home + "/" + fallback : "";
}

}  // namespace

std::string environmentValue(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

bool absolutePath(const std::string& path) { return sys::absolutePath(path); }

std::string configFolder() {
    return userFolder(sys::UserFolder::settings, "XDG_CONFIG_HOME", ".config");
}
std::string stateFolder() {
    return userFolder(sys::UserFolder::state, "XDG_STATE_HOME", ".local/state");
}

}  // namespace rovenda
