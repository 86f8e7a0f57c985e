#include "hosts/window/score_keeper.h"

#include <algorithm>
#include <cmath>

namespace rovenda {

void ScoreKeeper::stepDone(float, float, float, float, float, float score, float,
                           std::string_view outcome) {
    if (!(outcome == "won" || (outcome == "lost" && ball_ >= lastBall))) return;
    const int points = static_cast<int>(std::lround(score));
    scores_ = Scores{points, std::max(points, scores_ ? scores_->best : 0)};
    inGame_ = false;
    ended_ = true;
}

}  // namespace rovenda
