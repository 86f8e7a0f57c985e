#pragma once

#include <SDL_audio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "hosts/core/synth.h"
#include "services/sound_queue.h"

namespace rovenda {

// Stands in for the queue's timer when nothing plays it: takes the time that passed on
// the wall clock off the queue, so every wait for the queue ends when it would.
class ClockDrain {
public:
    using Clock = std::chrono::steady_clock;

    void advance(SoundQueue& queue, Clock::time_point now);
    // Time up to `now` passed while the queue stood still (the game paused).
    void skipTo(Clock::time_point now) { last_ = now; }

private:
    Clock::time_point last_{};
    // The queue ran dry at the last advance: whatever it holds now came in since, and
    // starts now (the game adds entries just before it next calls the host).
    bool dry_ = true;
};

// The loudspeaker of the window: the queue played through the audio device by its
// callback, or, muted or with no device, drained on the wall clock.
class SdlSound {
public:
    SdlSound() = default;
    SdlSound(const SdlSound&) = delete;
    SdlSound& operator=(const SdlSound&) = delete;
    ~SdlSound();

    // Opens the audio device unless `mute`, playing at `volume` percent of the full
    // level. Without one the game plays on silently; what to tell the player of it is
    // returned (empty when the device opened, or none was asked for).
    std::string open(bool mute, int volume = 100);

    // Holds the queue where it is (the game paused: nothing of it plays, nothing is
    // lost) or lets it play on.
    void hold(bool held);

    // The queue the game plays into, or nullptr once it is gone. The audio thread reads
    // it from here on.
    void connect(SoundQueue* queue);

    // The host calls it at every turn it gets: lets the wall clock play the queue when no
    // device does; with a device, keeps it running while the queue holds anything and,
    // once the queue has played out, lets it rest (paused, its thread asleep) so that
    // nothing runs while nothing sounds.
    void advance();

    // Nothing sounds, and nothing needs the host's turns to go on: the device, if any,
    // rests, and the queue is empty.
    bool quiet() const {
        return queue_ == nullptr || ((device_ == 0 || resting_) && queue_->size() == 0);
    }

    // An audio device went away: if it is ours, play on silently. Returns what to tell
    // the player (empty when it was not ours).
    std::string deviceRemoved(SDL_AudioDeviceID id);

private:
    static void SDLCALL fill(void* self, Uint8* stream, int length);
    void rest();
    void wake();
    bool openDevice(std::string& reason);
    void closeDevice();

    bool subsystem_ = false;
    bool held_ = false;
    int volume_ = 100;
    SDL_AudioDeviceID device_ = 0;
    bool started_ = false;              // unpaused once: a device opens paused
    bool resting_ = false;              // paused, and its lock held
    std::atomic<int> quietBuffers_{0};  // buffers of silence rendered in a row
    std::optional<SquareSynth> synth_;
    SoundQueue* queue_ = nullptr;  // under the device's lock while a device plays
    ClockDrain clock_;
};

}  // namespace rovenda
