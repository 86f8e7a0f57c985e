#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "game/events.h"
#include "services/machine.h"
#include "services/observer.h"
#include "services/program.h"

namespace rovenda {

// A replay watched is made again from its start for a jump back: it replays the recording
// unseen from its beginning to its target, which is exact (no state kept from before could
// be trusted to be). The host throws RunAgain from a keyboard read; runMadeAgain below
// then builds a new machine on the same host and runs that (the host hears of it through
// Host::connectScreen).
struct RunAgain {};

// Thrown the same way when another recording is to be replayed on the host (one dropped
// onto the window): the run under way ends there for its outputs, which hear no more, and
// the next run on the host is the replay.
struct RunAnother {};

// What the outputs of a run made again hear: its events up to where the run before got
// are the very ones heard already, in the same order (the replay is exact), and are not
// heard again, so that the outputs hold one straight run.
class HeardOnce final : public RunObserver, public GameEvents {
public:
    HeardOnce(RunObserver& observers, GameEvents& events)
        : observers_(observers), events_(events) {}
    // The run is made again from its start.
    void again() { made_ = 0; }
    // Nothing more is heard: the runs from now on are not the outputs' run.
    void deafen() { deaf_ = true; }

    void keyEntered(std::uint64_t read, const std::string& key) override {
        if (fresh()) observers_.keyEntered(read, key);
    }
    void timeRead(const std::string& text) override {
        if (fresh()) observers_.timeRead(text);
    }
    void tone(std::uint64_t reads, int frequency, float duration) override {
        if (fresh()) observers_.tone(reads, frequency, duration);
    }
    void music(std::uint64_t reads, std::string_view text) override {
        if (fresh()) observers_.music(reads, text);
    }
    void gameStarted(const GameState& st) override {
        if (fresh()) events_.gameStarted(st);
    }
    void ballLaunched(const GameState& st) override {
        if (fresh()) events_.ballLaunched(st);
    }
    void stepDone(const GameState& st, FlightOutcome outcome) override {
        if (fresh()) events_.stepDone(st, outcome);
    }
    void gameEnded(const GameState& st) override {
        if (fresh()) events_.gameEnded(st);
    }

private:
    bool fresh() {
        if (deaf_ || ++made_ <= heard_) return false;
        heard_ = made_;
        return true;
    }
    RunObserver& observers_;
    GameEvents& events_;
    std::uint64_t made_ = 0;   // the events of this run so far
    std::uint64_t heard_ = 0;  // the most any run got to, all of them heard
    bool deaf_ = false;
};

// Runs the program on `host` until it ends, made again from its start whenever the host
// asks (RunAgain), `observers` and `events` hearing one straight run; `every` (the host's
// own listener, if any) hears every run as it is made. `built` is told of each machine
// before it runs, `left` of the machine whose run the outputs' run ended with when another
// recording is replayed (RunAnother); the last is left in `machine` (its screen and its
// reads at the end). A host has one machine at a time: the one before goes first.
RunResult runMadeAgain(Host& host, RunObserver& observers, GameEvents& events,
                       std::unique_ptr<Machine>& machine,
                       const std::function<void(Machine&)>& built = {}, GameEvents* every = nullptr,
                       const std::function<void(Machine&)>& left = {});

}  // namespace rovenda
