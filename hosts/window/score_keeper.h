#pragma once

#include <optional>

#include "game/events.h"
#include "hosts/window/settings.h"

namespace rovenda {

// Follows the games of a run from the game's own events: when one ends, its score becomes
// the last score, and the best if it beats it.
class ScoreKeeper final : public GameEvents {
public:
    explicit ScoreKeeper(std::optional<Scores> saved) : scores_(saved) {}

    void gameStarted(const GameState&) override { inGame_ = true; }
    void gameEnded(const GameState& st) override;

    // A game ended since the last call.
    bool takeEnded() {
        const bool ended = ended_;
        ended_ = false;
        return ended;
    }
    bool inGame() const { return inGame_; }
    const std::optional<Scores>& scores() const { return scores_; }
    // The scores as kept, merged with what another window kept meanwhile.
    void keptAs(const Scores& scores) { scores_ = scores; }

private:
    std::optional<Scores> scores_;
    bool inGame_ = false;
    bool ended_ = false;
};

}  // namespace rovenda
