#include "hosts/window/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace rovenda {

namespace {

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

bool absolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// $VARIABLE if it is an absolute path, else HOME/fallback.
std::string xdgFolder(const char* variable, const char* fallback) {
    std::string v = environment(variable);
    if (absolute(v)) return v;
    const std::string home = environment("HOME");
    return absolute(home) ? home + "/" + fallback : "";
}

std::string trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    const std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::optional<long> wholeNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0) return std::nullopt;
    return n;
}

std::optional<bool> yesNo(const std::string& text) {
    if (text == "yes") return true;
    if (text == "no") return false;
    return std::nullopt;
}

// "WxH+X+Y" as X geometries are written, "-X" for a place left of the screen.
std::optional<WindowPlace> windowPlace(const std::string& text) {
    WindowPlace p;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%dx%d%d%d%c", &p.width, &p.height, &p.x, &p.y, &tail) != 4)
        return std::nullopt;
    // Sizes a window can have; a place far off every screen is dropped later.
    if (p.width < 1 || p.height < 1 || p.width > 65535 || p.height > 65535) return std::nullopt;
    if (text.find('x') == std::string::npos) return std::nullopt;
    return p;
}

bool makeFolders(const std::string& folder, std::string& error) {
    std::string path;
    std::size_t at = 0;
    while (at != std::string::npos) {
        at = folder.find('/', at + 1);
        path = folder.substr(0, at);
        if (path.empty()) continue;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

std::string configFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string stateFolder() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

std::string picturesFolder() {
    std::string set = environment("XDG_PICTURES_DIR");
    if (absolute(set)) return set;
    const std::string home = environment("HOME");
    // user-dirs.dirs holds shell assignments: XDG_PICTURES_DIR="$HOME/Pictures".
    std::string error;
    const std::string config = configFolder();
    if (!config.empty()) {
        if (const auto text = readTextFile(config + "/user-dirs.dirs", error)) {
            std::istringstream lines(*text);
            std::string line;
            while (std::getline(lines, line)) {
                line = trim(line);
                const std::string key = "XDG_PICTURES_DIR=";
                if (line.rfind(key, 0) != 0) continue;
                std::string value = line.substr(key.size());
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                    value = value.substr(1, value.size() - 2);
                if (value.rfind("$HOME", 0) == 0) {
                    if (!absolute(home)) continue;
                    value = home + value.substr(5);
                }
                // "$HOME/" alone means the pictures have no folder of their own.
                if (absolute(value) && value != home && value != home + "/") return value;
            }
        }
    }
    return absolute(home) ? home + "/Pictures" : "";
}

Settings parseSettings(const std::string& text, std::string& bad) {
    Settings s;
    bad.clear();
    std::istringstream lines(text);
    std::string raw;
    while (std::getline(lines, raw)) {
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        const std::size_t eq = line.find('=');
        bool ok = eq != std::string::npos;
        if (ok) {
            const std::string name = trim(line.substr(0, eq));
            const std::string value = trim(line.substr(eq + 1));
            if (name == "window") {
                s.window = windowPlace(value);
                ok = s.window.has_value();
            } else if (name == "fullscreen") {
                s.fullscreen = yesNo(value);
                ok = s.fullscreen.has_value();
            } else if (name == "integer-scale") {
                s.integerScale = yesNo(value);
                ok = s.integerScale.has_value();
            } else if (name == "aspect") {
                if (value == "classic") s.aspect = AspectMode::classic;
                if (value == "square") s.aspect = AspectMode::square;
                ok = s.aspect.has_value();
            } else if (name == "volume") {
                const auto n = wholeNumber(value);
                ok = n && *n >= 0 && *n <= 100;
                if (ok) s.volume = static_cast<int>(*n);
            } else if (name == "key-repeat") {
                s.keyRepeat = keyRepeatFromText(value);
                ok = s.keyRepeat.has_value();
            } else {
                ok = false;
            }
        }
        if (!ok && bad.empty()) bad = line;
    }
    return s;
}

std::string formatSettings(const Settings& s) {
    std::ostringstream out;
    out << "# Rovenda's settings, rewritten when the program ends. An option given on the\n"
           "# command line wins over its setting here for that run.\n";
    if (s.window)
        out << "window = " << s.window->width << 'x' << s.window->height
            << (s.window->x < 0 ? "" : "+") << s.window->x << (s.window->y < 0 ? "" : "+")
            << s.window->y << '\n';
    const auto yes = [](bool b) { return b ? "yes" : "no"; };
    const HostSettings defaults;
    out << "fullscreen = " << yes(s.fullscreen.value_or(false)) << '\n';
    out << "aspect = "
        << (s.aspect.value_or(defaults.aspect) == AspectMode::square ? "square" : "classic")
        << '\n';
    out << "integer-scale = " << yes(s.integerScale.value_or(defaults.integerScale)) << '\n';
    out << "volume = " << s.volume.value_or(defaults.volume) << '\n';
    out << "key-repeat = " << keyRepeatText(s.keyRepeat.value_or(defaults.keyRepeat)) << '\n';
    return out.str();
}

HostSettings withSettings(HostSettings o, const Settings& s) {
    if (!o.given.aspect && s.aspect) o.aspect = *s.aspect;
    if (!o.given.integerScale && s.integerScale) o.integerScale = *s.integerScale;
    if (!o.given.volume && s.volume) o.volume = *s.volume;
    if (!o.given.keyRepeat && s.keyRepeat) o.keyRepeat = *s.keyRepeat;
    // A size asked for on the command line is a window of that size.
    if (!o.given.fullscreen && !o.given.scale && s.fullscreen) o.fullscreen = *s.fullscreen;
    return o;
}

std::optional<Scores> parseScores(const std::string& text) {
    std::optional<long> last, best;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = trim(line);
        if (line.rfind("last ", 0) == 0)
            last = wholeNumber(trim(line.substr(5)));
        else if (line.rfind("best ", 0) == 0)
            best = wholeNumber(trim(line.substr(5)));
        else if (!line.empty())
            return std::nullopt;
    }
    // A score is a sum of brick values: 0 to 6800.
    const auto valid = [](const std::optional<long>& n) { return n && *n >= 0 && *n <= 6800; };
    if (!valid(last) || !valid(best) || *best < *last) return std::nullopt;
    return Scores{static_cast<int>(*last), static_cast<int>(*best)};
}

std::string formatScores(const Scores& s) {
    return "last " + std::to_string(s.last) + "\nbest " + std::to_string(s.best) + "\n";
}

std::optional<std::string> readTextFile(const std::string& path, std::string& error) {
    error.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        if (errno != ENOENT) error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    std::size_t n;
    // A settings or score file is small; a huge one is not ours.
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1u << 20))
        text.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    return text;
}

bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), error))
        return false;
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // On disk before it takes the name, so a crash leaves the old file or the new one.
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    const int saved = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    error = path + ": " + std::strerror(ok ? errno : saved);
    ::unlink(temp.c_str());
    return false;
}

}  // namespace rovenda
