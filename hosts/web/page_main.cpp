// The page's entry: the page's script makes a run, starts it (it runs until the program
// ends, sleeping between its turns) and meanwhile may read out its recording and trace.

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "formats/memory_file.h"
#include "formats/outputs.h"
#include "formats/recording.h"
#include "game/events.h"
#include "game/flow.h"
#include "hosts/web/browser_keys.h"
#include "hosts/web/web_host.h"
#include "services/errors.h"
#include "services/machine.h"
#include "services/program.h"
#include "services/screen.h"

namespace rovenda {

namespace {

// clang-format off
EM_JS(void, jsRunEnded, (int status, const char* message), {
    Module.page.ended(status, UTF8ToString(message));
});
// Up to `size` bytes of the page's recording `source` from byte `at` into `into`: how many
// (0 at its end), or -1 when it cannot be read (the page says why). The page reads a chosen
// file or a download in pieces, so the run sleeps until the piece is there.
EM_JS(int, jsReadRecording, (int source, double at, char* into, int size), {
    return Asyncify.handleSleep(function(wakeUp) {
        Module.page.readRecording(source, at, into, size, wakeUp);
    });
});
// A game began with these keys (the page lets the browser have its shortcuts unless they
// are among them), or ended with this score.
EM_JS(void, jsGameStarted, (const char* keys), { Module.page.gameStarted(UTF8ToString(keys)); });
EM_JS(void, jsGameEnded, (int score), { Module.page.gameEnded(score); });
// The game's own sound was turned on (1) or off (0) by its sound key.
EM_JS(void, jsGameSound, (int on), { Module.page.gameSound(on !== 0); });
// clang-format on

// The bytes of the page's recording `source`, each reader from the start.
class PageReader final : public ByteReader {
public:
    PageReader(int source, std::string name) : source_(source), name_(std::move(name)) {}
    std::size_t read(char* into, std::size_t size) override {
        const int n = jsReadRecording(source_, static_cast<double>(at_), into,
                                      static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
        if (n < 0) throw RecordingError(name_ + ": cannot be read");
        at_ += static_cast<std::uint64_t>(n);
        return static_cast<std::size_t>(n);
    }

private:
    int source_;
    std::string name_;
    std::uint64_t at_ = 0;
};

// What the page hears of the games: the keys chosen (in hex, a blank after each), the
// game's own sound turned on or off, and the score of a game that ended (won, or its last
// ball lost, as the window's ScoreKeeper has it).
class PageGames final : public GameEvents {
public:
    void gameStarted(const GameState& st) override {
        std::string keys;
        for (const std::string* k :
             {&st.keys.keyRight, &st.keys.keyLeft, &st.keys.keyServe, &st.keys.keyNoise}) {
            // Hex, so that a NUL of a two-byte key survives the trip.
            for (const char c : *k) {
                static constexpr char hex[] = "0123456789abcdef";
                keys += hex[static_cast<unsigned char>(c) >> 4];
                keys += hex[static_cast<unsigned char>(c) & 15];
            }
            keys += ' ';
        }
        jsGameStarted(keys.c_str());
        sound_ = false;  // each game starts with its sound off
    }
    void stepDone(const GameState& st, FlightOutcome outcome) override {
        if ((st.noiseOn != 0) != sound_) {
            sound_ = st.noiseOn != 0;
            jsGameSound(sound_ ? 1 : 0);
        }
        if (outcome == FlightOutcome::gameWon ||
            (outcome == FlightOutcome::ballLost && st.ballNumber >= lastBall))
            jsGameEnded(static_cast<int>(std::lround(st.score)));
    }
    static constexpr float lastBall = 4;

private:
    bool sound_ = false;
};

}  // namespace

// One run of the program in the page, with what it records.
struct PageRun {
    MemoryFile recording;
    MemoryFile trace;
    RecordingWriter recordingWriter{recording.file()};
    std::optional<TraceWriter> traceWriter;
    const Machine* machine = nullptr;
    bool finished = false;
    std::string text;  // what the last read-out handed to the page

    // Replays the page's recording `source` (named `name` in messages) when it is not 0.
    int run(int source, const char* name, double speed) {
        std::optional<Recording> replay;
        if (source != 0) {
            try {
                replay = Recording::fromSource(
                    [source, n = std::string(name)] {
                        return std::make_unique<PageReader>(source, n);
                    },
                    name);
            } catch (const RecordingError& e) {
                jsRunEnded(recordingErrorStatus, e.what());
                return recordingErrorStatus;
            }
        }
        GameEventList events;
        if (traceWriter) events.add(&*traceWriter);
        PageGames games;
        events.add(&games);
        WebHost host(speed, std::move(replay));
        Machine m(host, recordingWriter);
        machine = &m;
        const RunResult result = runRovenda(m, events);
        host.finish(m.screen);
        recordingWriter.finish(m.keyboard.readsMade());
        finished = true;
        machine = nullptr;
        jsRunEnded(result.status, result.error.c_str());
        return result.status;
    }

    // The recording so far, ended at the next read: it replays the run up to now.
    const char* recordingText() {
        text = recording.text();
        if (!finished && machine != nullptr)
            text += "end " + std::to_string(machine->keyboard.readsMade()) + "\n";
        return text.c_str();
    }
};

}  // namespace rovenda

extern "C" {

EMSCRIPTEN_KEEPALIVE rovenda::PageRun* rovendaCreate(int withTrace) {
    auto* run = new rovenda::PageRun;
    if (withTrace != 0) run->traceWriter.emplace(run->trace.file());
    return run;
}

// Runs the program until it ends; a replay of the page's recording `source` unless it is 0.
EMSCRIPTEN_KEEPALIVE int rovendaRun(rovenda::PageRun* run, int source, const char* name,
                                    double speed) {
    return run->run(source, name, speed);
}

// The text grid as it stands, its 25 rows one a line, blanks at their ends left out.
EMSCRIPTEN_KEEPALIVE const char* rovendaScreenText(rovenda::PageRun* run) {
    run->text.clear();
    if (const rovenda::Machine* m = run->machine) {
        const rovenda::Screen& screen = m->screen;
        for (int row = 1; row <= rovenda::Screen::rows; ++row) {
            std::string line;
            for (int column = 1; column <= screen.columns(); ++column) {
                const char c = screen.cell(row, column);
                line += c >= ' ' && c < 127 ? c : ' ';
            }
            line.erase(line.find_last_not_of(' ') + 1);
            run->text += line + '\n';
        }
    }
    return run->text.c_str();
}

// A run that has ended, no longer wanted.
EMSCRIPTEN_KEEPALIVE void rovendaFree(rovenda::PageRun* run) { delete run; }

EMSCRIPTEN_KEEPALIVE const char* rovendaRecording(rovenda::PageRun* run) {
    return run->recordingText();
}

// The key string of a browser key-down event (`mods`: 1 Shift, 2 Ctrl, 4 Alt, 8 AltGr),
// packed: its length times 65536, its second byte times 256, its first byte; 0 for a key
// the PC has no string for, -1 for the page's own fullscreen key.
EMSCRIPTEN_KEEPALIVE int rovendaKeyOf(const char* key, const char* code, int mods) {
    const rovenda::BrowserModifiers m{(mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0,
                                      (mods & 8) != 0};
    if (rovenda::isFullscreenToggle(key, m)) return -1;
    const auto k = rovenda::pcKeyOfBrowserKey(key, code, m);
    if (!k) return 0;
    int packed = static_cast<int>(k->size()) << 16;
    for (std::size_t i = 0; i < k->size(); ++i)
        packed |= static_cast<int>(static_cast<unsigned char>((*k)[i])) << (8 * i);
    return packed;
}

EMSCRIPTEN_KEEPALIVE const char* rovendaTrace(rovenda::PageRun* run) {
    run->text = run->trace.text();
    return run->text.c_str();
}
}
