/*
 * Names, finds, lists and prunes the recordings in one folder, with the file name as the record of
 * each run's start and score. A run passes through startKeptGame, which creates and locks its
 * file, then nameKeptGame, which puts the score into the name or removes the file. Pruning and
 * listing both take the sorted paths from keptGames, replay them in prove and let keepingOf
 * decide. The positions it returns point back into that same path list, so the list's order must
 * not change in between.
 */
#include "app/kept_games.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/verify.h"
#include "formats/recording.h"
#include "hosts/core/keeping.h"
#include "process/folders.h"
#include "process/system.h"

namespace rovenda {

namespace fs = std::filesystem;

namespace {

// Empty text is refused, so a name that ends in a bare "-" is no kept game and std::stol is not
// handed "".
bool allDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a kept game is to the keeping rule: when it was last written, whether another run
// writes it still, and the score its recording proves (a replay of it, cut short or not).
struct Proved {
    // The three vectors run side by side: entry i of each belongs to paths[i]. prove appends to
    // all three even when a replay fails, since a skipped entry would make keepingOf's positions
    // name the wrong file.
    std::vector<KeptRun> runs;
    std::vector<VerifiedGame> games;
    std::vector<std::string> errors;  // why a recording proves nothing; empty when it replays
};

Proved prove(const std::vector<std::string>& paths, bool verify) {
    Proved p;
    for (const std::string& path : paths) {
        KeptRun run;
        const sys::Status st = sys::status(path);
        run.written = st.modified;
        run.name = fs::path(path).filename().string();
        run.open = sys::lockedElsewhere(path);
        VerifiedGame game;
        std::string error;
        // A recording that fails, or that replays with no game in it, leaves run.score as KeptRun
        // made it.
        if (verify && verifyRecording(path, game, error, true) && game.games > 0)
            run.score = std::lround(game.bestScore);
        p.runs.push_back(run);
        p.games.push_back(game);
        p.errors.push_back(error);
    }
    return p;
}

}  // namespace

std::string keptGamesFolder() {
    const std::string state = stateFolder();
    // An empty state folder is passed on as empty: joined to the rest it would give
    // "/rovenda/games", at the root of the file system.
    return state.empty() ? "" : state + "/rovenda/games";
}

std::optional<KeptName> parseKeptName(const std::string& fileName) {
    // YYYY-MM-DD-HHMMSS, letters perhaps, then -SCORE perhaps, then .rec.
    if (fileName.size() < 21 || fileName.substr(fileName.size() - 4) != ".rec") return std::nullopt;
    // The 21 characters asked for above are the 17 of the start and the 4 of ".rec", so stem has
    // at least 17 and stem[4], stem[7] and stem[10] exist.
    const std::string stem = fileName.substr(0, fileName.size() - 4);
    const auto digitsAt = [&](std::size_t at, std::size_t n) {
        return at + n <= stem.size() && allDigits(stem.substr(at, n));
    };
    if (!digitsAt(0, 4) || stem[4] != '-' || !digitsAt(5, 2) || stem[7] != '-' || !digitsAt(8, 2) ||
        stem[10] != '-' || !digitsAt(11, 6))
        return std::nullopt;
    // A date and a time of day that can be: no month 13, no hour 99.
    const auto field = [&](std::size_t at, int low, int high) {
        // digitsAt has already found digits at these places, so std::stoi cannot throw. The day
        // may be 31 in every month, and the seconds 60, for a leap second.
        const int v = std::stoi(stem.substr(at, 2));
        return v >= low && v <= high;
    };
    if (!field(5, 1, 12) || !field(8, 1, 31) || !field(11, 0, 23) || !field(13, 0, 59) ||
        !field(15, 0, 60))
        return std::nullopt;
    // 17 is the first place after the seconds. In "2026-12-26-093512b-6800" the loop stops at 18,
    // so the start is "2026-12-26-093512b" and the score is read from 19 on: 6800.
    std::size_t at = 17;
    while (at < stem.size() && stem[at] >= 'a' && stem[at] <= 'z') ++at;
    KeptName name{stem.substr(0, at), std::nullopt};
    if (at == stem.size()) return name;
    const std::string score = stem.substr(at + 1);
    // Nine digits at most: 999999999 fits a long of 32 bits too, so std::stol cannot throw.
    if (stem[at] != '-' || !allDigits(score) || score.size() > 9) return std::nullopt;
    name.score = std::stol(score);
    return name;
}

std::vector<std::string> keptGames(const std::string& folder) {
    std::vector<std::string> games;
    std::error_code ec;
    // The error-code forms throw nothing: a folder that is missing or cannot be read gives an
    // empty list, and an error midway ends the walk with what was found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        if (parseKeptName(it->path().filename().string())) games.push_back(it->path().string());
    }
    // The fields have fixed widths, largest unit first, so the order of the text is the order of
    // the starts. Both names parse, or they would not be in the list.
    std::sort(games.begin(), games.end(), [](const std::string& a, const std::string& b) {
        return parseKeptName(fs::path(a).filename().string())->start <
               parseKeptName(fs::path(b).filename().string())->start;
    });
    return games;
}

std::string startKeptGame(const std::string& folder, std::time_t now, std::FILE*& file,
                          std::string& error) {
    // Cleared before anything can fail, so an empty path comes back with a null file.
    file = nullptr;
    if (!makeFolders(folder, error)) return "";
    const std::tm local = sys::localTime(now);
    char start[32];
    std::strftime(start, sizeof start, "%Y-%m-%d-%H%M%S", &local);
    // Another run that started in the same second takes the next letter: "093512",
    // "093512b", "093512c", which sort in that order.
    const std::vector<std::string> taken = keptGames(folder);
    for (int n = 0; n < 26; ++n) {
        const std::string stem =
            std::string(start) + (n == 0 ? "" : std::string(1, static_cast<char>('a' + n)));
        // Starts are compared, not file names: "2026-12-26-093512-6800.rec" has ended, yet still
        // holds its second, and the next run must become "2026-12-26-093512b" although
        // "2026-12-26-093512.rec" is free.
        const bool used = std::any_of(taken.begin(), taken.end(), [&](const std::string& p) {
            return parseKeptName(fs::path(p).filename().string())->start == stem;
        });
        if (used) continue;
        std::string path = folder + "/" + stem + ".rec";
        const int fd = sys::createNew(path);
        if (fd >= 0) {
            // Held while the run writes it: no other run's pruning removes it meanwhile.
            sys::holdLock(fd);
            giveToFolderOwner(fd, folder);
            file = sys::stream(fd, false);
            if (file != nullptr) return path;
            // The reason is put into words before the close, which may change errno. The new file
            // then goes, or an empty recording would stay in the folder.
            error = path + ": cannot be written: " + std::strerror(errno);
            sys::close(fd);
            sys::removeName(path);
            return "";
        }
        // EEXIST means that another run took the name after the folder was listed, so the next
        // letter is tried. Other errors end the search at once.
        if (errno != EEXIST) {
            error = path + ": cannot be written: " + std::strerror(errno);
            return "";
        }
    }
    error = folder + ": too many runs started in one second";
    return "";
}

std::string nameKeptGame(const std::string& path, std::optional<float> score, std::string& error) {
    std::error_code ec;
    if (!score) {
        fs::remove(path, ec);
        return "";
    }
    const auto name = parseKeptName(fs::path(path).filename().string());
    if (!name) return path;
    // Built from the start alone, so the letter stays and a score already in the name is replaced,
    // not added to. The score loses its fraction: 6800.7 gives "-6800".
    std::string named = (fs::path(path).parent_path() /
                         (name->start + "-" + std::to_string(static_cast<long>(*score)) + ".rec"))
                            .string();
    // Renamed while the recording may still be open (on every system).
    if (!sys::replace(path, named)) {
        error = path + ": cannot take its score into its name: " + std::strerror(errno);
        // The old path is still the file's name, so the caller gets a usable path along with the
        // error.
        return path;
    }
    return named;
}

void pruneKeptGames(const std::string& folder, std::size_t keep, std::string& error) {
    const std::vector<std::string> games = keptGames(folder);
    const Proved proved = prove(games, true);
    for (const std::size_t i : keepingOf(proved.runs, keep).removed) {
        std::error_code ec;
        // remove also returns false, with ec clear, for a file that is already gone; that is no
        // error. After a failure the loop goes on, and `error` keeps the last one.
        if (!fs::remove(games[i], ec) && ec)
            error = quoteBytes(games[i], 400) + ": cannot be removed: " + ec.message();
    }
}

int listKeptGames(std::FILE* out) {
    const std::string folder = keptGamesFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "rovenda: no folder for the kept games: %s\n",
                     stateFolderProblem().c_str());
        return 1;
    }
    const sys::Status st = sys::status(folder);
    if (st.exists && !st.folder) {
        std::fprintf(stderr, "rovenda: %s: not a folder, so no game is kept\n",
                     quoteBytes(folder, 400).c_str());
        return 1;
    }
    std::error_code ec;
    // keptGames gives an empty list for an unreadable folder as well as for a missing one. This
    // probe tells them apart: a missing folder means no game yet and returns 0.
    fs::directory_iterator probe(folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        std::fprintf(stderr, "rovenda: %s: cannot be read: %s\n", quoteBytes(folder, 400).c_str(),
                     ec.message().c_str());
        return 1;
    }
    const std::vector<std::string> games = keptGames(folder);
    if (games.empty()) {
        std::fprintf(stderr, "rovenda: no game kept yet (in %s)\n",
                     quoteBytes(folder, 400).c_str());
        return 0;
    }
    const Proved proved = prove(games, true);
    const Keeping keeping = keepingOf(proved.runs);
    for (const std::size_t i : keeping.order) {
        const std::string& path = games[i];
        const KeptName name = *parseKeptName(fs::path(path).filename().string());
        const std::string& s = name.start;
        // "2026-12-26-093512b" becomes "2026-12-26T09:35:12"; the letter is left out.
        const std::string date =
            s.substr(0, 10) + "T" + s.substr(11, 2) + ":" + s.substr(13, 2) + ":" + s.substr(15, 2);
        const VerifiedGame& game = proved.games[i];
        std::string line = pathWord(path) + " date=" + date;
        if (proved.errors[i].empty()) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.2f", game.seconds);
            line += " games=" + std::to_string(game.games) +
                    " skill=" + (game.games > 0 ? skillText(game.bestSkill) : "-") +
                    " score=" + (game.games > 0 ? scoreText(game.bestScore) : "-") +
                    " reads=" + std::to_string(game.reads) + " seconds=" + seconds +
                    " best=" + (keeping.best == i ? "yes" : "no") +
                    " game=" + (game.games > 0 ? std::to_string(game.bestGame) : "-") +
                    " cut=" + (game.cutShort ? "yes" : "no");
        } else {
            line += " failed: " + quoteBytes(proved.errors[i], 400);
        }
        // Flushed line by line, because a failed write to a buffered stream may show only when the
        // buffer is emptied.
        if (std::fprintf(out, "%s\n", line.c_str()) < 0 || std::fflush(out) != 0) {
            std::fprintf(stderr, "rovenda: cannot write to standard output: %s\n",
                         std::strerror(errno));
            return 2;
        }
    }
    return 0;
}

}  // namespace rovenda
