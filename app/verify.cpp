#include "app/verify.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#ifndef __EMSCRIPTEN__
#include <system_error>
#include <thread>
#endif

#include "formats/digest.h"
#include "formats/outputs.h"
#include "formats/recording.h"
#include "game/events.h"
#include "game/flow.h"
#include "game/state.h"
#include "hosts/headless/verify_host.h"
#include "picture/render.h"
#include "services/errors.h"
#include "services/machine.h"
#include "services/observer.h"

namespace rovenda {

namespace {

// The digest of a recording's bytes. A long recording's is worked on a thread of its own
// beside the replay, which it then costs no time; the two read the file each by position.
class RecordingDigest {
public:
    explicit RecordingDigest(const Recording& recording) : bytes_(recording.bytes()) {
#ifndef __EMSCRIPTEN__
        if (recording.end() >= beside) {
            try {
                thread_ = std::thread([this] { work(); });
                return;
            } catch (const std::system_error&) {
                // No thread to be had (a limit of threads or of address space): here, then.
            }
        }
#endif
        work();
    }
    ~RecordingDigest() {
        stop_ = true;
        join();
    }
    RecordingDigest(const RecordingDigest&) = delete;
    RecordingDigest& operator=(const RecordingDigest&) = delete;

    // The digest; a RecordingError when the file could not be read.
    std::string hex() {
        join();
        if (!error_.empty()) throw RecordingError(error_);
        return hex_;
    }

    // The reads of a recording worth a thread: about 1 MB of key lines, 50 ms of replay.
    [[maybe_unused]] static constexpr std::uint64_t beside = 100000;

private:
    void join() {
#ifndef __EMSCRIPTEN__
        if (thread_.joinable()) thread_.join();
#endif
    }

    void work() {
        try {
            Sha256 sha;
            char buffer[64 * 1024];
            while (const std::size_t n = bytes_->read(buffer, sizeof buffer)) {
                if (stop_) return;
                sha.add(buffer, n);
            }
            hex_ = sha.hex();
        } catch (const RecordingError& e) {
            error_ = e.what();
        } catch (const std::bad_alloc&) {
            error_ = "out of memory";
        }
    }

    std::unique_ptr<ByteReader> bytes_;
    std::string hex_;
    std::string error_;
    std::atomic<bool> stop_{false};  // the run has ended without it
#ifndef __EMSCRIPTEN__
    std::thread thread_;
#endif
};

// The screen as a screenshot shows it, three bytes (red, green, blue) a pixel, row by row.
std::string digestOf(const Screen& screen) {
    Frame frame;
    renderFrame(screen, frame);
    Sha256 sha;
    // A few rows at a time, through a buffer that stays in the cache.
    constexpr std::size_t pixelsAtOnce = 1024;
    unsigned char bytes[3 * pixelsAtOnce];
    const std::uint32_t* pixel = frame.pixels.data();
    for (std::size_t left = frame.pixels.size(); left > 0;) {
        const std::size_t n = std::min(left, pixelsAtOnce);
        for (std::size_t i = 0; i < n; ++i, ++pixel) {
            bytes[3 * i] = static_cast<unsigned char>(*pixel >> 16);
            bytes[3 * i + 1] = static_cast<unsigned char>(*pixel >> 8);
            bytes[3 * i + 2] = static_cast<unsigned char>(*pixel);
        }
        sha.add(bytes, 3 * n);
        left -= n;
    }
    return sha.hex();
}

}  // namespace

// A file name as one word of the line: blanks, backslashes, control bytes and bytes above
// 126 as \xNN, so that the fields after it are always found by splitting at blanks.
std::string pathWord(const std::string& path) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string word;
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if (b > 32 && b <= 126 && b != '\\') {
            word += c;
        } else {
            word += "\\x";
            word += hex[b >> 4];
            word += hex[b & 15];
        }
    }
    return word;
}

std::string scoreText(float score) {
    char text[maxNumberText];
    return {text, numberText(text, score)};
}

// The skill as the player typed it: the game keeps a tenth of the entry, so the shortest
// number whose tenth is the skill kept (5 for 0.5, 7.3 rather than 7.30000019).
std::string skillText(float skill) {
    const auto near = static_cast<float>(static_cast<double>(skill) * 10);
    std::string best;
    float entry = near;
    for (int i = 0; i < 4; ++i) entry = std::nextafter(entry, -HUGE_VALF);
    for (int i = 0; i < 9; ++i, entry = std::nextafter(entry, HUGE_VALF)) {
        GameState st;
        deriveParameters(st, entry);
        if (st.skill != skill) continue;
        // The fewest decimals that give this very single back (an entry is 1 to 10, so
        // never a number that wants an exponent).
        char text[32];
        for (int decimals = 0; decimals <= 9; ++decimals) {
            std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(entry));
            if (std::strtof(text, nullptr) == entry) break;
        }
        if (best.empty() || std::strlen(text) < best.size()) best = text;
    }
    return best.empty() ? scoreText(near) : best;
}

namespace {

// "NAME:LINE: what" as "line LINE: what"; other messages as they are, less the name.
std::string withoutName(const std::string& path, const std::string& message) {
    if (message.compare(0, path.size() + 1, path + ":") != 0) return message;
    std::string rest = message.substr(path.size() + 1);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits > 0 && rest.compare(digits, 2, ": ") == 0) return "line " + rest;
    return rest.substr(rest.find_first_not_of(' '));
}

}  // namespace

void GameTally::gameStarted(const GameState& st) {
    ended_ = false;
    ++game_.games;
    game_.skill = st.skill;
    game_.score = st.score;
    game_.won = false;
    game_.balls = 0;
}

void GameTally::stepDone(const GameState& st, FlightOutcome outcome) {
    game_.score = st.score;
    if (outcome == FlightOutcome::gameWon) game_.won = true;
}

// A game's score is the one it ends with (a rebuilt brick takes its worth back, so it
// may have been higher before).
void GameTally::gameEnded(const GameState& st) {
    game_.score = st.score;
    ended_ = true;
    count();
}

void GameTally::finish() {
    if (game_.games > 0 && !ended_) count();
}

void GameTally::count() {
    if (!counted_ || game_.score > game_.bestScore) {
        game_.bestScore = game_.score;
        game_.bestSkill = game_.skill;
        game_.bestGame = game_.games;
        game_.bestWon = game_.won;
        game_.bestBalls = game_.balls;
    }
    counted_ = true;
}

bool verifyRecording(const std::string& path, VerifiedGame& game, std::string& error,
                     bool takeCutShort) {
    game = {};
    try {
        RecordingLimits limits;
        limits.takeCutShort = takeCutShort;
        const Recording recording = Recording::open(path, limits);
        game.cutShort = recording.cutLine() != 0;
        RecordingDigest digest(recording);
        VerifyHost host(recording);
        ObserverList observers;
        // The tally is the run's one listener, handed the events itself: a flight step
        // is the game's commonest event.
        GameTally tally(game);
        Machine machine(host, observers);
        const RunResult result = runRovenda(machine, tally);
        tally.finish();
        game.reads = machine.keyboard.readsMade();
        game.seconds = host.seconds();
        game.screenDigest = digestOf(machine.screen);
        game.recordingDigest = digest.hex();
        switch (result.end) {
        case RunEnd::exited: return true;
        case RunEnd::interrupted: error = "interrupted"; return false;
        case RunEnd::fatalError:
            error = "the run stopped with \"" + result.error + "\" at read " +
                    std::to_string(game.reads);
            return false;
        case RunEnd::recordingExhausted:
            error = result.error + " at read " + std::to_string(game.reads);
            return false;
        }
        return true;
    } catch (const RecordingError& e) {
        error = withoutName(path, e.what());
        return false;
    }
}

std::string verifiedLine(const std::string& path, const VerifiedGame& game) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", game.seconds);
    return pathWord(path) + " sha256=" + game.recordingDigest +
           " games=" + std::to_string(game.games) +
           " skill=" + (game.games > 0 ? skillText(game.skill) : "-") +
           " score=" + scoreText(game.score) + " won=" + (game.won ? "yes" : "no") +
           " balls=" + std::to_string(game.balls) + " reads=" + std::to_string(game.reads) +
           " seconds=" + seconds + " screen=" + game.screenDigest +
           " best=" + (game.games > 0 ? std::to_string(game.bestGame) : "-") +
           " best-skill=" + (game.games > 0 ? skillText(game.bestSkill) : "-") +
           " best-score=" + (game.games > 0 ? scoreText(game.bestScore) : "-");
}

std::string failedLine(const std::string& path, const std::string& error) {
    return pathWord(path) + " failed: " + error;
}

int verifyRecordings(const std::vector<std::string>& paths, std::FILE* out) {
    int status = 0;
    for (const std::string& path : paths) {
        VerifiedGame game;
        std::string error;
        // "-" is standard input, as for other tools that read files.
        const std::string file = path == "-" ? "/dev/stdin" : path;
        std::string line =
            verifyRecording(file, game, error) ? verifiedLine(path, game) : failedLine(path, error);
        if (!error.empty()) status = recordingErrorStatus;
        line += '\n';
        if (std::fputs(line.c_str(), out) < 0 || std::fflush(out) != 0) {
            std::fprintf(stderr, "rovenda: cannot write to standard output: %s\n",
                         std::strerror(errno));
            return usageErrorStatus;
        }
    }
    return status;
}

}  // namespace rovenda
