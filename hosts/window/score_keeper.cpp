/*
 * Rounds a finished game's score into the kept scores.
 */
#include "hosts/window/score_keeper.h"

#include <algorithm>
#include <cmath>

namespace rovenda {

void ScoreKeeper::gameEnded(const GameState& st) {
    const int points = static_cast<int>(std::lround(st.score));
    // With none kept, the best starts from 0.
    scores_ = Scores{points, std::max(points, scores_ ? scores_->best : 0)};
    inGame_ = false;
    ended_ = true;
}

}  // namespace rovenda
