// The page's entry: the page's script makes a run, starts it (it runs until the program
// ends, sleeping between its turns) and meanwhile may read out its recording and trace.

#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/memory_file.h"
#include "formats/outputs.h"
#include "formats/recording.h"
#include "game/flow.h"
#include "hosts/core/controls.h"
#include "hosts/core/key_repeat.h"
#include "hosts/core/pad.h"
#include "hosts/web/browser_keys.h"
#include "hosts/web/web_host.h"
#include "services/errors.h"
#include "services/machine.h"
#include "services/program.h"

namespace rovenda {

namespace {

// clang-format off
EM_JS(void, jsRunEnded, (int status, const char* message), {
    Module.page.ended(status, UTF8ToString(message));
});
// clang-format on

// A PC key string for the page: its length times 65536, its second byte times 256, its
// first byte.
int packedKey(const std::string& key) {
    int packed = static_cast<int>(key.size()) << 16;
    for (std::size_t i = 0; i < key.size(); ++i)
        packed |= static_cast<int>(static_cast<unsigned char>(key[i])) << (8 * i);
    return packed;
}

// The touch controls and the pad, as keys: the page hands over what its player did and
// gets back the keys to type, the same rules as the window's. They outlive a run: a finger
// may stay on a control while one run ends and the next begins.
struct PageControls {
    ControlKeys touch;
    PadKeys pad;
    std::vector<std::string> typed;
    std::vector<unsigned char> out;  // what was typed, for the page: length and bytes each

    // Hands `typed` over into `out`; the page reads it at rovendaControlsOut().
    int handOver() {
        out.clear();
        for (const std::string& k : typed) {
            out.push_back(static_cast<unsigned char>(k.size()));
            out.insert(out.end(), k.begin(), k.end());
        }
        typed.clear();
        return static_cast<int>(out.size());
    }
};

PageControls& controls() {
    static PageControls c;
    return c;
}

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

    int run(const char* replayText, double speed) {
        std::optional<Recording> replay;
        if (replayText != nullptr && *replayText != '\0') {
            try {
                replay = parseRecording(replayText, "the recording");
            } catch (const RecordingError& e) {
                jsRunEnded(recordingErrorStatus, e.what());
                return recordingErrorStatus;
            }
        }
        GameEventList events;
        if (traceWriter) events.add(&*traceWriter);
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

// Runs the program until it ends; a replay when `replayText` holds a recording.
EMSCRIPTEN_KEEPALIVE int rovendaRun(rovenda::PageRun* run, const char* replayText, double speed) {
    return run->run(replayText, speed);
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
    return k ? rovenda::packedKey(*k) : 0;
}

// Where the keys the calls below typed are: each its length and its bytes.
EMSCRIPTEN_KEEPALIVE const unsigned char* rovendaControlsOut() {
    return rovenda::controls().out.data();
}

// The touch control of that name went down (`down` 1) or came up (one hold of it); the
// length of what it typed, at rovendaControlsOut().
EMSCRIPTEN_KEEPALIVE int rovendaControl(const char* name, int down) {
    rovenda::PageControls& c = rovenda::controls();
    if (const auto control = rovenda::controlNamed(name)) {
        const auto now = rovenda::ControlKeys::Clock::now();
        if (down != 0)
            c.touch.press(*control, now, c.typed);
        else
            c.touch.release(*control, now);
    }
    return c.handOver();
}

// The pad as it is now: `buttons` one bit a rovenda::PadButton (south 1, east 2, west 4,
// north 8, up 16, down 32, left 64, right 128), the left stick from -1 to 1 on each axis,
// and whether the game reads a typed line. With the touch controls' repeats due, the
// length of what they typed, at rovendaControlsOut().
EMSCRIPTEN_KEEPALIVE int rovendaControlsTick(int buttons, double stickX, double stickY,
                                             int lineTyped) {
    rovenda::PageControls& c = rovenda::controls();
    const auto now = rovenda::ControlKeys::Clock::now();
    c.touch.due(now, c.typed);
    rovenda::PadState pad;
    for (std::size_t b = 0; b < rovenda::padButtonCount; ++b)
        pad.buttons[b] = (buttons & (1 << b)) != 0;
    pad.stickX = stickX;
    pad.stickY = stickY;
    c.pad.update(pad, lineTyped != 0, now, c.typed);
    return c.handOver();
}

// Nothing is held any more: the page was hidden or lost the focus, the pad went away.
EMSCRIPTEN_KEEPALIVE void rovendaControlsRelease() {
    rovenda::controls().touch.releaseAll();
    rovenda::controls().pad.release();
}

// Whether a touch control or a pad's direction is held: its repeats are on their way.
EMSCRIPTEN_KEEPALIVE int rovendaControlsHolding() {
    return rovenda::controls().touch.holding() || rovenda::controls().pad.holding() ? 1 : 0;
}

// The value the pad's up and down have stepped to, while the game reads a typed line.
EMSCRIPTEN_KEEPALIVE int rovendaPadValue() { return rovenda::controls().pad.value(); }

EMSCRIPTEN_KEEPALIVE const char* rovendaTrace(rovenda::PageRun* run) {
    run->text = run->trace.text();
    return run->text.c_str();
}
}
