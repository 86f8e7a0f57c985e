#pragma once

#include <vector>

#include "game/state.h"

namespace rovenda {

// What the game shows of its own course as it plays: the events a trace records. Each
// hook sees the state as it stands at that moment and does nothing by default.
class GameEvents {
public:
    virtual ~GameEvents() = default;

    // The skill entry was accepted and the values it sets are in place.
    virtual void gameStarted(const GameState& /*st*/) {}
    // A ball was launched: its number, place and velocity are set.
    virtual void ballLaunched(const GameState& /*st*/) {}
    // A flight step returned with `outcome`.
    virtual void stepDone(const GameState& /*st*/, FlightOutcome /*outcome*/) {}
    // The game ended: the wall cleared, or the last ball lost. Its score is final.
    virtual void gameEnded(const GameState& /*st*/) {}
};

// Hands every game event to each of several listeners, in order.
class GameEventList final : public GameEvents {
public:
    void add(GameEvents* listener) { listeners_.push_back(listener); }

    void gameStarted(const GameState& st) override {
        for (auto* l : listeners_) l->gameStarted(st);
    }
    void ballLaunched(const GameState& st) override {
        for (auto* l : listeners_) l->ballLaunched(st);
    }
    void stepDone(const GameState& st, FlightOutcome outcome) override {
        for (auto* l : listeners_) l->stepDone(st, outcome);
    }
    void gameEnded(const GameState& st) override {
        for (auto* l : listeners_) l->gameEnded(st);
    }

private:
    std::vector<GameEvents*> listeners_;
};

// The outcome as the trace writes it: "keep", "lost" or "won".
constexpr const char* outcomeName(FlightOutcome outcome) {
    switch (outcome) {
    case FlightOutcome::keepFlying: return "keep";
    case FlightOutcome::ballLost: return "lost";
    case FlightOutcome::gameWon: return "won";
    }
    return "keep";
}

}  // namespace rovenda
