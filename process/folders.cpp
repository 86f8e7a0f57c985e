#include "process/folders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "process/system.h"

namespace rovenda {

namespace {

std::string xdgFolder(const char* variable, const char* fallback) {
    std::string v = environmentValue(variable);
    if (absolutePath(v)) return v;
    const std::string home = environmentValue("HOME");
    return absolutePath(home) ? home + "/" + fallback : "";
}

std::string folderProblem(const char* variable) {
    const std::string v = environmentValue(variable);
    const std::string home = environmentValue("HOME");
    if (v.empty() && home.empty())
        return std::string("neither ") + variable + " nor HOME is set";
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

bool absolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string configFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string stateFolder() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

bool makeFolders(const std::string& folder, std::string& error) {
    std::string above = "/";
    for (std::size_t at = 0; at != std::string::npos;) {
        at = folder.find('/', at + 1);
        const std::string path = folder.substr(0, at);
        if (path.empty() || path == "/") continue;
        const sys::Status st = sys::status(path);
        if (st.exists && !st.folder) {
            error = path + ": cannot be made: " + std::strerror(ENOTDIR);
            return false;
        }
        if (!st.exists) {
            if (!sys::makeFolder(path) && errno != EEXIST) {
                error = path + ": cannot be made: " + std::strerror(errno);
                return false;
            }
            if (sys::privileged()) {
                const sys::Status parent = sys::status(above);
                if (parent.exists) sys::setOwner(path, parent.owner, parent.group);
            }
        }
        above = path;
    }
    return true;
}

void giveToFolderOwner(int fd, const std::string& folder) {
    if (!sys::privileged()) return;
    const sys::Status st = sys::status(folder);
    if (st.exists) sys::setOwner(fd, st.owner, st.group);
}

}  // namespace rovenda
