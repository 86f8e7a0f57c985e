#pragma once

#include <optional>
#include <string_view>

#include "hosts/window/settings.h"
#include "services/observer.h"

namespace rovenda {

// Follows the games of a run from the game's own milestones: when one ends (won, or the
// fourth ball lost), its score becomes the last score, and the best if it beats it.
class ScoreKeeper final : public RunObserver {
public:
    explicit ScoreKeeper(std::optional<Scores> saved) : scores_(saved) {}

    void gameStarted(float, float, float, float) override { inGame_ = true; }
    void ballLaunched(float ball, float, float, float, float) override { ball_ = ball; }
    void stepDone(float, float, float, float, float, float score, float,
                  std::string_view outcome) override;

    // A game ended since the last call.
    bool takeEnded() {
        const bool ended = ended_;
        ended_ = false;
        return ended;
    }
    bool inGame() const { return inGame_; }
    const std::optional<Scores>& scores() const { return scores_; }

    static constexpr float lastBall = 4;

private:
    std::optional<Scores> scores_;
    bool inGame_ = false;
    bool ended_ = false;
    float ball_ = 0;
};

}  // namespace rovenda
