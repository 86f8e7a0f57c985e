#include "hosts/window/sdl_host.h"

#include <SDL.h>

#include <ctime>
#include <thread>
#include <vector>

#include "formats/render.h"
#include "hosts/window/sdl_audio.h"
#include "hosts/window/sdl_keys.h"
#include "hosts/window/pace_clock.h"
#include "hosts/window/sdl_video.h"
#include "formats/stop_signals.h"
#include "services/errors.h"
#include "services/keyboard.h"
#include "services/screen.h"

namespace rovenda {

namespace {

// How long a wait for the sound queue sleeps between looks at the window and the queue:
// short beside a tick, so the wait ends soon after the queue allows it.
constexpr auto soundWaitNap = std::chrono::milliseconds(4);

// Shuts SDL down when the host goes, after everything that used it.
struct SdlLibrary {
    SdlLibrary() = default;
    SdlLibrary(const SdlLibrary&) = delete;
    SdlLibrary& operator=(const SdlLibrary&) = delete;
    ~SdlLibrary() { SDL_Quit(); }
};

std::int32_t localTimeOfDay() {
    std::timespec now{};
    std::timespec_get(&now, TIME_UTC);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    const std::int32_t seconds = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
    return seconds * 100 + static_cast<std::int32_t>(now.tv_nsec / 10'000'000);
}

// The window host. All the game's waits come here; each turn handles the window's
// events, lets sound time pass, and, at the end of a step, shows the screen and holds
// until the pace clock's next tick.
class SdlHost final : public Host {
public:
    SdlHost(const WindowOptions& options, std::optional<Recording> replay)
        : options_(options), pace_(options.speed) {
        if (replay) replay_.emplace(std::move(*replay));
    }

    bool open(std::string& error) {
        video_ = SdlVideo::open(options_, error);
        if (!video_) return false;
        // Only keys, text and the window's own events matter; the rest would only fill
        // the event queue.
        for (const Uint32 type : {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP,
                                  SDL_MOUSEWHEEL, SDL_FINGERMOTION, SDL_FINGERDOWN, SDL_FINGERUP})
            SDL_EventState(type, SDL_IGNORE);
        SDL_StartTextInput();
        sound_.open(options_.mute);
        pace_ = PaceClock(options_.speed);
        return true;
    }

    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override {
        // SIGHUP, SIGINT or SIGTERM: the program ends as when the window is closed, with
        // the recording completed. Only here, before a read, so that its replay ends at
        // the very same point.
        if (stopSignal() != 0) throw ProgramExit{0};
        handleEvents();
        sound_.advance();
        if (replay_) {
            typed_.clear();
            replay_->deliverKeys(read, keyboard);
        } else {
            giveKeys(keyboard);
        }
    }

    void hold(const Screen& screen) override {
        handleEvents();
        sound_.advance();
        show(screen);
        pace_.waitForTick();
    }

    void waitForSound(const Screen& screen, Keyboard& keyboard) override {
        handleEvents();
        if (!replay_) giveKeys(keyboard);
        sound_.advance();
        // The win's colour flashes are seen only here, each while its notes play. A wait
        // for the sound always falls between whole drawing steps (never between the two
        // placements of a moving sprite), so what it shows is never torn.
        show(screen);
        std::this_thread::sleep_for(soundWaitNap);
        sound_.advance();
    }

    std::int32_t timeOfDay() override { return replay_ ? replay_->timeOfDay() : localTimeOfDay(); }

    void finish(const Screen& screen) override { show(screen); }

    // The machine's play queue, for the audio thread to play from the first sound on.
    void connectSound(SoundQueue* queue) override {
        Host::connectSound(queue);
        sound_.connect(queue);
    }

private:
    void handleEvents() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) handle(event);
    }

    void handle(const SDL_Event& event) {
        switch (event.type) {
        case SDL_QUIT:  // the last window closed
            throw ProgramExit{0};
        case SDL_WINDOWEVENT: handleWindowEvent(event.window); break;
        case SDL_KEYDOWN:
            if (isFullscreenToggle(event.key.keysym)) {
                if (event.key.repeat == 0) video_->toggleFullscreen();
            } else {
                keys_.keyDown(event.key.keysym, typed_);
            }
            break;
        case SDL_TEXTINPUT: keys_.text(event.text.text, typed_); break;
        case SDL_AUDIODEVICEREMOVED:
            if (event.adevice.iscapture == 0) sound_.deviceRemoved(event.adevice.which);
            break;
        default: break;
        }
        // Keys typed beyond what the buffer can take would be dropped by it anyway.
        if (typed_.size() > Keyboard::capacity) typed_.resize(Keyboard::capacity);
    }

    void handleWindowEvent(const SDL_WindowEvent& event) {
        switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE: throw ProgramExit{0};
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: video_->damage(); break;
        default: break;
        }
    }

    // The keys typed since the last read enter the buffer now, inside a host call, so a
    // recording ties each to the read it came before. A replay takes only its own.
    void giveKeys(Keyboard& keyboard) {
        for (const std::string& key : typed_) keyboard.push(key);
        typed_.clear();
    }

    void show(const Screen& screen) {
        if (screen.version() == shownVersion_ && !video_->damaged()) return;
        renderFrame(screen, frame_);
        video_->show(frame_);
        shownVersion_ = screen.version();
    }

    SdlLibrary library_;  // first: destroyed last
    WindowOptions options_;
    std::unique_ptr<SdlVideo> video_;
    SdlSound sound_;
    PaceClock pace_;
    KeyReader keys_;
    std::vector<std::string> typed_;
    std::optional<ReplayScript> replay_;
    Frame frame_;
    std::uint64_t shownVersion_ = ~std::uint64_t{0};
};

}  // namespace

std::unique_ptr<Host> makeSdlHost(const WindowOptions& options, std::optional<Recording> replay,
                                  std::string& error) {
    auto host = std::make_unique<SdlHost>(options, std::move(replay));
    if (!host->open(error)) return nullptr;
    return host;
}

}  // namespace rovenda
