#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rovenda {

// Watches the machine's side of a run from outside: what entered the keyboard buffer and
// when, the time-of-day readings and the sound requests. Recordings and sound logs are
// observers; the game's own events are in game/events.h. Every hook does nothing by
// default.
class RunObserver {
public:
    virtual ~RunObserver() = default;

    // A key entered the buffer just before read number `read`.
    virtual void keyEntered(std::uint64_t /*read*/, const std::string& /*key*/) {}
    // The time of day was read as `text` (HH:MM:SS).
    virtual void timeRead(const std::string& /*text*/) {}
    // A call of the tone service, `reads` keyboard reads into the run.
    virtual void tone(std::uint64_t /*reads*/, int /*frequency*/, float /*duration*/) {}
    // A call of the music-string service.
    virtual void music(std::uint64_t /*reads*/, std::string_view /*text*/) {}
};

// Hands every event to each of several observers, in order.
class ObserverList final : public RunObserver {
public:
    void add(RunObserver* o) { observers_.push_back(o); }

    void keyEntered(std::uint64_t read, const std::string& key) override {
        for (auto* o : observers_) o->keyEntered(read, key);
    }
    void timeRead(const std::string& text) override {
        for (auto* o : observers_) o->timeRead(text);
    }
    void tone(std::uint64_t reads, int frequency, float duration) override {
        for (auto* o : observers_) o->tone(reads, frequency, duration);
    }
    void music(std::uint64_t reads, std::string_view text) override {
        for (auto* o : observers_) o->music(reads, text);
    }

private:
    std::vector<RunObserver*> observers_;
};

}  // namespace rovenda
