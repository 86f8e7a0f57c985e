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
#include "formats/recording_writer.h"
#include "game/events.h"
#include "game/flow.h"
#include "hosts/core/controls.h"
#include "hosts/core/daily.h"
#include "hosts/core/daily_host.h"
#include "hosts/core/host_settings.h"
#include "hosts/core/picture_box.h"
#include "hosts/core/run_again.h"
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
// A ball was served: the first read after it (what a jump to that ball runs to).
EM_JS(void, jsBallStarted, (double read), { Module.page.ballStarted(read); });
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
    explicit PageGames(const WebHost& host) : host_(host) {}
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
    // A ball is served: the read after the serve's is where a jump to that ball lands.
    void ballLaunched(const GameState&) override {
        jsBallStarted(static_cast<double>(host_.readsMade()));
    }
    void stepDone(const GameState& st, FlightOutcome) override {
        if ((st.noiseOn != 0) != sound_) {
            sound_ = st.noiseOn != 0;
            jsGameSound(sound_ ? 1 : 0);
        }
    }
    void gameEnded(const GameState& st) override {
        jsGameEnded(static_cast<int>(std::lround(st.score)));
    }

private:
    const WebHost& host_;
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
    // The run's host: the page's script tells it of held keys, controls and pads while
    // the run sleeps (it lives on the heap, not on the stack the run sleeps on, and as
    // long as the run's machine, which calls it as it goes).
    std::unique_ptr<WebHost> host;
    bool finished = false;
    std::string text;  // what the last read-out handed to the page
    // What a replay starts with: paused or not.
    bool startPaused = false;

    // Replays the page's recording `source` (named `name` in messages) when it is not 0;
    // else plays, today's challenge when `daily`.
    int run(int source, const char* name, double speed, bool daily) {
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
        HostSettings settings;
        settings.speed = speed;
        host = std::make_unique<WebHost>(settings, std::move(replay));
        host->setPaused(startPaused);
        PageGames games(*host);
        events.add(&games);
        std::unique_ptr<Machine> held;
        std::optional<DailyHost> challenge;
        if (daily && source == 0) challenge.emplace(*host, *dailyChallenge(todayUtc()));
        Host& played = challenge ? static_cast<Host&>(*challenge) : *host;
        const RunResult result = runMadeAgain(
            played, recordingWriter, events, held, [this](Machine& m) { machine = &m; },
            host->watcher());
        host->finish(held->screen);
        recordingWriter.finish(held->keyboard.readsMade());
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
                                    double speed, int daily) {
    return run->run(source, name, speed, daily != 0);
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

// --- The rules the page shares with the window (hosts/core) ---------------------------

// A key the script typed went down (`code` numbers the physical key): it repeats while it
// is held, by the run's key repeat. `packed` as rovendaKeyOf gives it.
EMSCRIPTEN_KEEPALIVE void rovendaKeyHeld(rovenda::PageRun* run, int code, int packed) {
    if (run == nullptr || !run->host || packed <= 0) return;
    std::string key;
    for (int i = 0; i < (packed >> 16); ++i) key += static_cast<char>((packed >> (8 * i)) & 0xFF);
    run->host->keyHeld(code, key);
}

EMSCRIPTEN_KEEPALIVE void rovendaKeyUp(rovenda::PageRun* run, int code) {
    if (run != nullptr && run->host) run->host->keyUp(code);
}

// Nothing held any more: the page lost the focus, or was hidden.
EMSCRIPTEN_KEEPALIVE void rovendaAllUp(rovenda::PageRun* run) {
    if (run != nullptr && run->host) run->host->allUp();
}

// The controls of a touch screen: how many, each one's name (what it is called on the
// page and for a screen reader), and whether it belongs to the keypad of a typed line.
EMSCRIPTEN_KEEPALIVE int rovendaControlCount() {
    return static_cast<int>(rovenda::allControls.size());
}
EMSCRIPTEN_KEEPALIVE const char* rovendaControlName(int control) {
    if (control < 0 || control >= rovendaControlCount()) return "";
    static std::string name;
    name = rovenda::controlName(static_cast<rovenda::Control>(control));
    return name.c_str();
}
EMSCRIPTEN_KEEPALIVE int rovendaControlIsKeypad(int control) {
    if (control < 0 || control >= rovendaControlCount()) return 0;
    return rovenda::isKeypadControl(static_cast<rovenda::Control>(control)) ? 1 : 0;
}

// Control number `control` went down (1) or up (0): down, it types its key; a paddle
// control held repeats. False for no such control, or no run.
EMSCRIPTEN_KEEPALIVE int rovendaControl(rovenda::PageRun* run, int control, int down) {
    if (run == nullptr || !run->host || control < 0 || control >= rovendaControlCount()) return 0;
    run->host->control(static_cast<rovenda::Control>(control), down != 0);
    return 1;
}

// Pad `index` (0 to 3) as it is now: `buttons` has bit n for the n-th of south, east,
// west, north, up, down, left, right (the standard layout's places); the left stick's
// axes from -1 to 1. Read on the host's tick (the page's `pollPads`).
EMSCRIPTEN_KEEPALIVE void rovendaPad(rovenda::PageRun* run, int index, int buttons, double stickX,
                                     double stickY) {
    if (run == nullptr || !run->host) return;
    rovenda::PadState state;
    for (std::size_t b = 0; b < rovenda::padButtonCount; ++b) state.buttons[b] = (buttons >> b) & 1;
    state.stickX = stickX;
    state.stickY = stickY;
    run->host->pad(index, state);
}

EMSCRIPTEN_KEEPALIVE void rovendaPadGone(rovenda::PageRun* run, int index) {
    if (run != nullptr && run->host) run->host->padGone(index);
}

// While a line is typed, the value the pad's up and down chose (1 to 10), to be shown
// beside the picture; 0 when no line is typed.
EMSCRIPTEN_KEEPALIVE int rovendaPadValue(rovenda::PageRun* run) {
    return run != nullptr && run->host ? run->host->padValue() : 0;
}

EMSCRIPTEN_KEEPALIVE int rovendaLineTyped(rovenda::PageRun* run) {
    return run != nullptr && run->host && run->host->lineTyped() ? 1 : 0;
}

// --- Watching a replay -------------------------------------------------------------

// Paused (1) or not (0). Before the run starts, it starts so.
EMSCRIPTEN_KEEPALIVE void rovendaWatchPause(rovenda::PageRun* run, int paused) {
    if (run == nullptr) return;
    run->startPaused = paused != 0;
    if (run->host) run->host->setPaused(paused != 0);
}

// A control of the replay, as the window's keys have them (ReplayWatcher): 0 pause or go
// on, 1 a read, 2 slower, 3 faster, 4 back a ball, 5 back ten seconds, 6 on ten seconds,
// 7 on a ball, 8 to the start, 9 to the end. A jump back makes the run again from its
// start, within this run. 0 for no replay under way, or no such control.
EMSCRIPTEN_KEEPALIVE int rovendaWatchAct(rovenda::PageRun* run, int action) {
    if (run == nullptr || !run->host || run->host->watcher() == nullptr) return 0;
    if (action < 0 || action > static_cast<int>(rovenda::WatchAction::end)) return 0;
    run->host->watcher()->act(static_cast<rovenda::WatchAction>(action));
    return 1;
}

// To the read `read` (the position bar), back or on.
EMSCRIPTEN_KEEPALIVE int rovendaWatchTo(rovenda::PageRun* run, double read) {
    if (run == nullptr || !run->host || run->host->watcher() == nullptr || !(read >= 0)) return 0;
    run->host->watcher()->toRead(static_cast<std::uint64_t>(read));
    return 1;
}

// Paused (by the controls, or at the end a jump came to), and the speed.
EMSCRIPTEN_KEEPALIVE int rovendaWatchPaused(rovenda::PageRun* run) {
    return run != nullptr && run->host && run->host->paused() ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE double rovendaWatchSpeedNow(rovenda::PageRun* run) {
    const rovenda::ReplayWatcher* w = run != nullptr && run->host ? run->host->watcher() : nullptr;
    return w != nullptr ? w->speed() : 1;
}

EMSCRIPTEN_KEEPALIVE void rovendaWatchSpeed(rovenda::PageRun* run, double speed) {
    if (run != nullptr && run->host) run->host->setSpeed(speed);
}

// Where the replay is: the reads made, the ticks so far, the read before which
// it ends (0 for a game played), and whether a seek is under way.
EMSCRIPTEN_KEEPALIVE double rovendaWatchRead(rovenda::PageRun* run) {
    return run != nullptr && run->host ? static_cast<double>(run->host->read()) : 0;
}
EMSCRIPTEN_KEEPALIVE double rovendaWatchTicks(rovenda::PageRun* run) {
    return run != nullptr && run->host ? static_cast<double>(run->host->ticks()) : 0;
}
EMSCRIPTEN_KEEPALIVE double rovendaWatchEnd(rovenda::PageRun* run) {
    return run != nullptr && run->host ? static_cast<double>(run->host->replayEnd()) : 0;
}
EMSCRIPTEN_KEEPALIVE int rovendaWatchSeeking(rovenda::PageRun* run) {
    return run != nullptr && run->host && run->host->seeking() ? 1 : 0;
}
// Paused and holding at a read.
EMSCRIPTEN_KEEPALIVE int rovendaWatchHolding(rovenda::PageRun* run) {
    return run != nullptr && run->host && run->host->holding() ? 1 : 0;
}

// The picture's box in an output of outW x outH device pixels: four ints, x y w h.
EMSCRIPTEN_KEEPALIVE const int* rovendaPictureBox(int outW, int outH, int square,
                                                  int integerScale) {
    static int box[4];
    const rovenda::PixelRect b = rovenda::pictureBox(
        outW, outH, square != 0 ? rovenda::AspectMode::square : rovenda::AspectMode::classic,
        integerScale != 0);
    box[0] = b.x;
    box[1] = b.y;
    box[2] = b.w;
    box[3] = b.h;
    return box;
}

// The square's output level for `volume` percent, as the window plays it.
EMSCRIPTEN_KEEPALIVE double rovendaVolumeLevel(int volume, int mute) {
    return rovenda::volumeLevel(volume, mute != 0);
}
}
