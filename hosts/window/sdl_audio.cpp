#include "hosts/window/sdl_audio.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hosts/core/host_settings.h"
#include "hosts/window/quiet_stderr.h"

namespace rovenda {

namespace {

constexpr int wantedRate = 48000;
// 512 samples: under 11 ms a buffer at 48 kHz, which keeps a request's latency to its
// sound (about two buffers) well under 30 ms.
constexpr Uint16 bufferSamples = 512;
// Buffers of silence the callback renders after the queue ran dry before the device may
// rest: more than a device holds queued (two, usually), so the note's end has played.
constexpr int quietBeforeRest = 3;

}  // namespace

void ClockDrain::advance(SoundQueue& queue, Clock::time_point now) {
    double seconds = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    if (dry_) seconds = 0;
    bool ranDry = false;
    queue.play(seconds, [&ranDry](int frequency, double) { ranDry = ranDry || frequency < 0; });
    // Ran dry within this stretch, or was empty and still is.
    dry_ = ranDry || queue.size() == 0;
}

SdlSound::~SdlSound() {
    closeDevice();
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::string SdlSound::open(bool mute, int volume) {
    if (mute) return "";  // the clock drains the queue, silently
    volume_ = volume;
    std::string reason;
    if (!openDevice(reason)) return "no audio device (" + reason + "); playing without sound";
    // The device opens paused, and rests until the queue has something to play.
    return "";
}

bool SdlSound::openDevice(std::string& reason) {
    QuietStderr quiet;
    subsystem_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (subsystem_) {
        SDL_AudioSpec want{};
        want.freq = wantedRate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = bufferSamples;
        want.callback = &SdlSound::fill;
        want.userdata = this;
        SDL_AudioSpec have{};
        // Any rate the device likes (the synthesiser plays at it); SDL converts the rest.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (device_ != 0) synth_.emplace(have.freq, volumeLevel(volume_, false));
    }
    if (device_ == 0) reason = SDL_GetError();
    return device_ != 0;
}

void SdlSound::connect(SoundQueue* queue) {
    if (queue == queue_) return;
    if (device_ != 0) SDL_LockAudioDevice(device_);
    queue_ = queue;
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

void SdlSound::advance() {
    if (held_) return;
    if (queue_ == nullptr) return;
    if (device_ == 0) {
        clock_.advance(*queue_, ClockDrain::Clock::now());
        return;
    }
    if (queue_->size() > 0) {
        wake();
        return;
    }
    // An entry leaves the queue only once the callback has rendered all of it; after a few
    // buffers of silence more the note's end has reached the device too, and resting
    // then cuts nothing. A device that never played has nothing to cut.
    if (!resting_ && (!started_ || quietBuffers_.load() >= quietBeforeRest)) rest();
}

// SDL's audio thread goes on waking for every buffer while its device is paused, only to
// play silence: holding the device's lock as well stops it at its next buffer until the
// lock is let go. It then renders the entry that woke it at once, so the first note is no
// later than while the device runs.
void SdlSound::rest() {
    SDL_PauseAudioDevice(device_, 1);
    SDL_LockAudioDevice(device_);
    resting_ = true;
}

void SdlSound::wake() {
    if (!started_ || resting_) {
        quietBuffers_ = 0;
        SDL_PauseAudioDevice(device_, 0);
        if (resting_) SDL_UnlockAudioDevice(device_);
        resting_ = false;
        started_ = true;
    }
}

void SdlSound::hold(bool held) {
    if (held == held_) return;
    held_ = held;
    // A paused device no longer calls back: the queue stays as it is, and the device
    // plays silence meanwhile. A resting one is paused already, and stays so until an
    // entry wakes it.
    if (device_ != 0 && !resting_) SDL_PauseAudioDevice(device_, held ? 1 : 0);
    if (!held) clock_.skipTo(ClockDrain::Clock::now());
}

std::string SdlSound::deviceRemoved(SDL_AudioDeviceID id) {
    if (id != device_ || device_ == 0) return "";
    closeDevice();
    return "the audio device went away; playing on without sound";
}

void SdlSound::closeDevice() {
    if (device_ == 0) return;
    // The audio thread must be free to see the close.
    if (resting_) SDL_UnlockAudioDevice(device_);
    resting_ = false;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
}

void SDLCALL SdlSound::fill(void* self, Uint8* stream, int length) {
    auto& sound = *static_cast<SdlSound*>(self);
    auto* samples = reinterpret_cast<std::int16_t*>(stream);
    const int count = length / static_cast<int>(sizeof(std::int16_t));
    if (sound.queue_ == nullptr || sound.queue_->size() == 0) {
        // Nothing to play: all of this buffer is silence.
        ++sound.quietBuffers_;
        if (sound.queue_ == nullptr) {
            std::memset(stream, 0, static_cast<std::size_t>(length));
            return;
        }
    } else {
        sound.quietBuffers_ = 0;
    }
    sound.synth_->render(*sound.queue_, samples, count);
}

}  // namespace rovenda
