// The page's entry: the page's script makes a run, starts it (it runs until the program
// ends, sleeping between its turns) and meanwhile may read out its recording and trace.

#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "formats/memory_file.h"
#include "formats/outputs.h"
#include "formats/recording.h"
#include "game/flow.h"
#include "hosts/core/controls.h"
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

// The key a touch control types, packed as above, found by the control's name ("Right",
// "Serve", "7", "Enter", ...); 0 for a name that is no control.
EMSCRIPTEN_KEEPALIVE int rovendaControlKey(const char* name) {
    const auto control = rovenda::controlNamed(name);
    return control ? rovenda::packedKey(rovenda::controlKey(*control)) : 0;
}

EMSCRIPTEN_KEEPALIVE const char* rovendaTrace(rovenda::PageRun* run) {
    run->text = run->trace.text();
    return run->text.c_str();
}
}
