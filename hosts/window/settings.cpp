#include "hosts/window/settings.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "formats/recording.h"
#include "process/folders.h"
#include "process/output_file.h"
#include "process/system.h"

namespace rovenda {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so a file with CRLF line ends reads
// like one without. Blank text gives an empty string.
std::string trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    const std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// A decimal number that fills the whole text, with an optional sign: "40" gives 40, while "40%"
// and a number too large for a long give nothing.
std::optional<long> wholeNumber(const std::string& text) {
    // strtol turns empty text into 0 without an error, so it has to be refused here.
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would make a
    // good number look bad.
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
    // Each %d takes the sign as part of its number: "800x600-5+10" gives x = -5 and y = 10. The
    // last %c matches only when something follows the place; the count is then 5 instead of 4 and
    // the text is refused.
    WindowPlace p;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%dx%d%d%d%c", &p.width, &p.height, &p.x, &p.y, &tail) != 4)
        return std::nullopt;
    // Sizes a window can have; a place far off every screen is dropped later.
    if (p.width < 1 || p.height < 1 || p.width > 65535 || p.height > 65535) return std::nullopt;
    if (text.find('x') == std::string::npos) return std::nullopt;
    return p;
}

}  // namespace

std::string picturesFolder() {
    if (const std::optional<std::string> folder = sys::systemFolder(sys::UserFolder::pictures))
        return *folder;
    std::string set = environmentValue("XDG_PICTURES_DIR");
    if (absolutePath(set)) return set;
    const std::string home = environmentValue("HOME");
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
                    if (!absolutePath(home)) continue;
                    value = home + value.substr(5);
                }
                // "$HOME/" alone means the pictures have no folder of their own.
                if (absolutePath(value) && value != home && value != home + "/") return value;
            }
        }
    }
    return absolutePath(home) ? home + "/Pictures" : "";
}

namespace {

// Written above a line the program kept without reading it (a setting of another version,
// a line typed by hand): a line so marked was told of once, and is not told of again.
const std::string notReadMark =
    "# The line below is not one this version reads; it is kept as it is.";

}  // namespace

Settings parseSettings(const std::string& text, std::string& bad) {
    Settings s;
    bad.clear();
    std::istringstream lines(text);
    std::string raw;
    bool marked = false;  // the line before was the mark
    while (std::getline(lines, raw)) {
        const std::string line = trim(raw);
        const bool told = std::exchange(marked, line == notReadMark);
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
            } else if (name == "maximized") {
                s.maximized = yesNo(value);
                ok = s.maximized.has_value();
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
        if (!ok && bad.empty() && !told) bad = line;
    }
    return s;
}

// Writes each setting in the form parseSettings reads. One that is not set gets its default,
// except the window's place, which has no default and is left out.
std::string formatSettings(const Settings& s) {
    std::ostringstream out;
    out << "# Rovenda's settings, rewritten when the program ends (comments and lines it does\n"
           "# not know are kept). An option given on the command line wins over its setting\n"
           "# here for that run. window = WxH+X+Y: the size inside, the place of the frame.\n";
    // A negative number brings its own minus sign, so a plus is added only from 0 up: x = -5, y =
    // 10 is written as -5+10.
    if (s.window)
        out << "window = " << s.window->width << 'x' << s.window->height
            << (s.window->x < 0 ? "" : "+") << s.window->x << (s.window->y < 0 ? "" : "+")
            << s.window->y << '\n';
    const auto yes = [](bool b) { return b ? "yes" : "no"; };
    const HostSettings defaults;
    out << "fullscreen = " << yes(s.fullscreen.value_or(false)) << '\n';
    out << "maximized = " << yes(s.maximized.value_or(false)) << '\n';
    out << "aspect = "
        << (s.aspect.value_or(defaults.aspect) == AspectMode::square ? "square" : "classic")
        << '\n';
    out << "integer-scale = " << yes(s.integerScale.value_or(defaults.integerScale)) << '\n';
    out << "volume = " << s.volume.value_or(defaults.volume) << '\n';
    out << "key-repeat = " << keyRepeatText(s.keyRepeat.value_or(defaults.keyRepeat)) << '\n';
    return out.str();
}

namespace {

// The setting a line names ("volume" of "volume = 40"); empty for a comment, a blank
// line or a line without "=".
std::string settingNamed(const std::string& line) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') return "";
    const std::size_t eq = t.find('=');
    return eq == std::string::npos ? "" : trim(t.substr(0, eq));
}

// Splits at line feeds and drops them. The last line counts whether or not a line feed ends it, so
// "a" and "a" with a line feed both give one line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

std::string updateSettings(const std::string& text, const Settings& settings) {
    std::string formatted = formatSettings(settings);
    if (trim(text).empty()) return formatted;
    // Each setting's line as it is to be, in the order of formatSettings.
    std::vector<std::pair<std::string, std::string>> wanted;
    for (const std::string& line : linesOf(formatted))
        if (const std::string name = settingNamed(line); !name.empty())
            wanted.emplace_back(name, line);
    const auto find = [&](const std::string& name) {
        return std::find_if(wanted.begin(), wanted.end(),
                            [&](const auto& w) { return w.first == name; });
    };
    std::vector<bool> written(wanted.size(), false);
    std::string out;
    for (const std::string& line : linesOf(text)) {
        if (trim(line) == notReadMark) continue;  // marked again below while it still holds
        const auto it = find(settingNamed(line));
        if (it == wanted.end()) {
            std::string unread;
            const std::string t = trim(line);
            if (!t.empty() && t[0] != '#' && (parseSettings(line, unread), !unread.empty()))
                out += notReadMark + '\n';
            out += line + '\n';
            continue;
        }
        out += it->second + '\n';
        written[static_cast<std::size_t>(it - wanted.begin())] = true;
    }
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (!written[i]) out += wanted[i].second + '\n';
    return out;
}

// Lays the file's settings under the command line: a value is taken only where no option was given
// for it and the file has one. Otherwise `o` keeps what it came with.
HostSettings withSettings(HostSettings o, const Settings& s) {
    if (!o.given.aspect && s.aspect) o.aspect = *s.aspect;
    if (!o.given.integerScale && s.integerScale) o.integerScale = *s.integerScale;
    if (!o.given.volume && s.volume) o.volume = *s.volume;
    if (!o.given.keyRepeat && s.keyRepeat) o.keyRepeat = *s.keyRepeat;
    // A size asked for on the command line is a window of that size.
    if (!o.given.fullscreen && !o.given.scale && s.fullscreen) o.fullscreen = *s.fullscreen;
    return o;
}

// Needs both a "last" and a "best" line, in either order; blank lines are allowed. Any other line
// makes the whole text invalid, so a damaged file is not half believed.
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
    // The best score counts the last game too, so it cannot be lower: last 300 with best 200 is
    // refused. The valid() tests come first because the comparison reads both values.
    if (!valid(last) || !valid(best) || *best < *last) return std::nullopt;
    return Scores{static_cast<int>(*last), static_cast<int>(*best)};
}

std::string formatScores(const Scores& s) {
    return "last " + std::to_string(s.last) + "\nbest " + std::to_string(s.best) + "\n";
}

// The last score is this window's own, the best is the higher of the two: mine 300/500 with kept
// 700/900 gives 300/900.
Scores mergeScores(const Scores& mine, const std::optional<Scores>& kept) {
    return Scores{mine.last, std::max(mine.best, kept ? kept->best : 0)};
}

std::optional<std::string> readTextFile(const std::string& path, std::string& error) {
    error.clear();
    // Not waiting: a pipe with no writer would hold the open for ever.
    const int fd = sys::openToReadNow(path);
    if (fd < 0) {
        if (errno != ENOENT) error = path + ": cannot be read (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    constexpr std::uint64_t largest = 1 << 20;
    const sys::Status st = sys::status(fd);
    std::string text;
    if (!st.exists) {
        error = path + ": cannot be read (" + std::strerror(errno) + ")";
    } else if (!st.regular) {
        error = path + ": not a regular file";
    } else if (st.size > largest) {
        error = path + ": larger than 1 MiB";
    } else {
        char buffer[4096];
        for (;;) {
            const long long n = sys::readSome(fd, buffer, sizeof buffer);
            if (n < 0) {
                error = path + ": cannot be read (" + std::strerror(errno) + ")";
                break;
            }
            if (n == 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            if (text.size() > largest) {
                error = path + ": larger than 1 MiB";
                break;
            }
        }
    }
    sys::close(fd);
    if (!error.empty()) return std::nullopt;
    return text;
}

// --- The files the window keeps -------------------------------------------------------

namespace {

// Where a write of `path` lands: the end of its symbolic links (which need not exist).
std::string finalPath(const std::string& path) {
    // The parts of the path that exist are resolved and the rest is added as written. If that
    // fails, the path is used as given.
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

// Holds an exclusive lock on the folder of the scores while it lives, so that two windows
// ending games at once merge one after the other. The folder is locked, not the file, since
// a write replaces the file (and with it, a lock on it). Waits a while at most: a lock
// held for longer than a merge takes is no window of ours, and the game must not hang on it.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            bool busy = false;
            holder_ = sys::lockFolder(folder, busy);
            // A file system without locks (some network ones): merged all the same.
            if (holder_ || !busy) return;
            if (std::chrono::steady_clock::now() >= end) {
                busy_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~FolderLock() {
        if (holder_) sys::unlockFolder(*holder_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool busy() const { return busy_; }

private:
    std::optional<long long> holder_;
    bool busy_ = false;
};

}  // namespace

std::string WindowFiles::settingsPath() const {
    const std::string folder = configFolder();
    return folder.empty() ? "" : folder + "/rovenda/settings";
}

std::string WindowFiles::scoresPath() const {
    const std::string folder = stateFolder();
    return folder.empty() ? "" : folder + "/rovenda/scores";
}

void WindowFiles::told(FileState& file, const std::string& what) {
    if (file.told) return;
    file.told = true;
    tell_(what);
}

void WindowFiles::load(bool withScores) {
    std::string error;
    if (const std::string path = settingsPath(); !path.empty()) {
        settingsFile_.text = readTextFile(path, error);
        if (settingsFile_.text) {
            std::string bad;
            settings_ = parseSettings(*settingsFile_.text, bad);
            if (!bad.empty())
                told(settingsFile_,
                     path + ": cannot read \"" + quoteBytes(bad) + "\"; going on without it");
        } else if (!error.empty()) {
            settingsFile_.leftAlone = true;
            told(settingsFile_, error + "; left as it is");
        }
    }
    if (!withScores) return;
    if (const std::string path = scoresPath(); !path.empty()) {
        scoresFile_.text = readTextFile(path, error);
        if (scoresFile_.text) {
            scores_ = parseScores(*scoresFile_.text);
            if (!scores_)
                told(scoresFile_, path + ": damaged, not read; the next game's scores replace it");
        } else if (!error.empty()) {
            scoresFile_.leftAlone = true;
            told(scoresFile_, error + "; left as it is");
        }
    }
}

bool WindowFiles::write(FileState& file, const std::string& path, const std::string& text) {
    std::string error;
    const std::string target = finalPath(path);
    if (!makeFolders(sys::folderOf(target), error)) {
        told(file, error + "; going on without it");
        return false;
    }
    const sys::Status st = sys::status(target);
    if (st.exists && !st.regular) {
        // A pipe or a device would block the write, or take it and lose it.
        told(file, path + ": not a regular file; left as it is");
        return false;
    }
    // The file keeps its owner and mode (a player's 600 stays 600), as every output does;
    // a new one is the folder's owner's.
    OutputFile out;
    out.ownedByFolder();
    bool ok = out.open(path, false, error);
    ok = ok && std::fwrite(text.data(), 1, text.size(), out.file()) == text.size();
    ok = ok && out.prepare(error);
    ok = ok && out.commit(error);
    if (!ok) {
        out.discard();
        told(file,
             (error.empty() ? path + ": cannot be written" : error) + "; going on without it");
        return false;
    }
    file.text = text;
    return true;
}

Scores WindowFiles::keepScores(const Scores& mine) {
    const std::string path = scoresPath();
    if (path.empty() || scoresFile_.leftAlone) return mergeScores(mine, scores_);
    std::string error;
    makeFolders(sys::folderOf(finalPath(path)), error);
    const FolderLock lock(sys::folderOf(finalPath(path)));
    if (lock.busy()) {
        told(scoresFile_, path + ": held by another program; this game's score is not kept");
        return mergeScores(mine, scores_);
    }
    // What another window wrote since: read again under the lock.
    std::optional<Scores> kept;
    if (const auto text = readTextFile(path, error)) kept = parseScores(*text);
    const Scores merged = mergeScores(mine, kept ? kept : scores_);
    if (write(scoresFile_, path, formatScores(merged))) scores_ = merged;
    return merged;
}

void WindowFiles::keepWindow(const WindowState& window) {
    const std::string path = settingsPath();
    if (path.empty() || settingsFile_.leftAlone) return;
    Settings s = settings_;
    // A window that never was a plain window (opened fullscreen, centred) keeps the place
    // the file had.
    if (window.place) s.window = window.place;
    s.fullscreen = window.fullscreen;
    s.maximized = window.maximized;
    write(settingsFile_, path, updateSettings(settingsFile_.text.value_or(""), s));
}

}  // namespace rovenda
