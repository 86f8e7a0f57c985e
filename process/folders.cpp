/*
 * Works out where the user's settings and state live, and creates such folders on demand. The two
 * folder getters share one lookup that tries the system, then the variable, then HOME, and gives
 * an empty string when none serves. The matching problem functions read the environment again to
 * explain that empty result, so they fit only after it. Nothing is cached between calls.
 */
#include "process/folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "process/system.h"

namespace rovenda {

namespace {

// The system's own folder where it names one; else the XDG variable when absolute, else
// the folder below HOME.
std::string userFolder(sys::UserFolder which, const char* variable, const char* fallback) {
    if (const std::optional<std::string> folder = sys::systemFolder(which)) return *folder;
    std::string v = environmentValue(variable);
    // A relative value is passed over like an unset one, so HOME still gets its turn.
    if (absolutePath(v)) return v;
    const std::string home = environmentValue("HOME");
    return absolutePath(home) ? home + "/" + fallback : "";
}

// Takes for granted that the lookup failed, so a variable that is set is reported as not absolute
// without a test. With the variable "x" and HOME unset, both reasons are joined by "and".
std::string folderProblem(const char* variable) {
    const std::string v = environmentValue(variable);
    const std::string home = environmentValue("HOME");
    if (v.empty() && home.empty()) return std::string("neither ") + variable + " nor HOME is set";
    std::string why;
    if (!v.empty()) why = std::string(variable) + " is not an absolute path (" + v + ")";
    if (home.empty()) return why + " and HOME is not set";
    return (why.empty() ? "" : why + " and ") + "HOME is not an absolute path (" + home + ")";
}

}  // namespace

std::string stateFolderProblem() { return folderProblem("XDG_STATE_HOME"); }
std::string configFolderProblem() { return folderProblem("XDG_CONFIG_HOME"); }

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

bool makeFolders(const std::string& folder, std::string& error) {
    // Empty counts as success, so a true result does not show that a folder was named.
    if (folder.empty() || folder == ".") return true;
    const sys::Status st = sys::status(folder);
    if (st.folder) return true;
    if (st.exists) {
        error = folder + ": cannot be made: " + std::strerror(ENOTDIR);
        return false;
    }
    const std::string above = sys::folderOf(folder);
    // Parents come first; the recursion stops at a folder that exists or is its own parent.
    if (above != folder && !makeFolders(above, error)) return false;
    if (!sys::makeFolder(folder)) {
        if (errno == EEXIST && sys::status(folder).folder) return true;  // made meanwhile
        error = folder + ": cannot be made: " + std::strerror(errno);
        return false;
    }
    if (sys::privileged()) {
        // Read after the parent is made and handed over, so ownership passes down: for
        // /home/u/.local/state, .local takes the owner of /home/u, then state takes that of
        // .local.
        const sys::Status parent = sys::status(above);
        if (parent.exists) sys::setOwner(folder, parent.owner, parent.group);
    }
    return true;
}

void giveToFolderOwner(int fd, const std::string& folder) {
    if (!sys::privileged()) return;
    const sys::Status st = sys::status(folder);
    if (st.exists) sys::setOwner(fd, st.owner, st.group);
}

}  // namespace rovenda
