#include "hosts/core/replay_watcher.h"

#include <algorithm>
#include <iterator>

namespace rovenda {

ReplayWatcher::ReplayWatcher(std::uint64_t end, double speed, WatchedHost& host)
    : host_(host), end_(end), speed_(speed) {}

void ReplayWatcher::act(WatchAction action) {
    switch (action) {
    case WatchAction::pause: togglePause(); break;
    case WatchAction::step: step(); break;
    case WatchAction::slower: slower(); break;
    case WatchAction::faster: faster(); break;
    case WatchAction::backBall: backBall(); break;
    case WatchAction::backTen: backTen(); break;
    case WatchAction::forwardTen: forwardTen(); break;
    case WatchAction::forwardBall: forwardBall(); break;
    case WatchAction::home: home(); break;
    case WatchAction::end: toEnd(); break;
    }
}

void ReplayWatcher::setPaused(bool paused) {
    paused_ = paused;
    if (!paused) stepping_ = false;
    // Pause stops a jump where it has got to: it lands at the next read, which holds (a
    // jump back not yet made again lands at the start of the run made again).
    if (paused && jumping_) {
        toNextServe_ = false;
        if (again_)
            again_ = Target{0, 0};
        else
            target_ = Target{0, 0};
    }
}

void ReplayWatcher::step() {
    if (jumping_ || again_) return;
    paused_ = true;
    // Each step asked for is one more read, those asked for while one is under way too.
    stepTo_ = (stepping_ ? stepTo_ : reads_) + 1;
    stepping_ = true;
}

void ReplayWatcher::slower() {
    double speed = speeds[0];
    for (const double s : speeds)
        if (s < speed_) speed = s;
    setSpeed(speed);
}

void ReplayWatcher::faster() {
    double speed = std::end(speeds)[-1];
    for (const double s : speeds)
        if (s > speed_) {
            speed = s;
            break;
        }
    setSpeed(speed);
}

void ReplayWatcher::setSpeed(double speed) {
    speed_ = std::clamp(speed, speeds[0], std::end(speeds)[-1]);
    host_.speedChanged();
}

bool ReplayWatcher::seek(std::uint64_t read, std::uint64_t tick) {
    target_ = {std::min(read, end_), tick};
    if (!targetAhead(reads_)) return false;
    if (jumping_) return true;
    stepping_ = false;
    host_.jumpBegins();
    jumping_ = true;
    return true;
}

void ReplayWatcher::jumpBack(Target to) {
    again_ = to;
    toNextServe_ = false;
    target_ = {};
    // No landing before the run is made again.
    target_.read = target_.tick = noTarget;
    stepping_ = false;
    if (!jumping_) host_.jumpBegins();
    jumping_ = true;
}

void ReplayWatcher::backTen() {
    // Held, each press goes ten seconds further back from where the jump is going.
    std::uint64_t from = ticks_;
    if (again_ && again_->tick != noTarget)
        from = again_->tick;
    else if (jumping_ && target_.tick != noTarget)
        from = target_.tick;
    jumpBack({noTarget, from > tenSeconds ? from - tenSeconds : 0});
}

void ReplayWatcher::forwardTen() {
    if (again_) {
        // A jump back under way: ten seconds on from where it is going.
        if (again_->tick != noTarget) again_->tick += tenSeconds;
        return;
    }
    // Held, each press goes ten seconds further on from where the jump is going.
    const std::uint64_t from = jumping_ && target_.tick != noTarget ? target_.tick : ticks_;
    toNextServe_ = false;
    seek(noTarget, from + tenSeconds);
}

void ReplayWatcher::backBall() {
    if (jumping_ || again_) return;
    auto last = std::upper_bound(serves_.begin(), serves_.end(), reads_);
    if (last != serves_.begin() && reads_ - *std::prev(last) < ballGrace) --last;
    jumpBack({last != serves_.begin() ? *std::prev(last) : 0, noTarget});
}

void ReplayWatcher::forwardBall() {
    if (jumping_ || again_) return;
    const auto next = std::upper_bound(serves_.begin(), serves_.end(), reads_);
    if (next != serves_.end()) {
        seek(*next, noTarget);
        return;
    }
    // Not seen yet: the next serve ends the jump, or the end of the replay does.
    toNextServe_ = true;
    if (!seek(end_, noTarget)) toNextServe_ = false;
}

void ReplayWatcher::toRead(std::uint64_t read) {
    read = std::min(read, end_);
    toNextServe_ = false;
    if (again_) {
        again_ = Target{read, noTarget};
    } else if (read > reads_) {
        seek(read, noTarget);
    } else if (read < reads_ || jumping_) {
        jumpBack({read, noTarget});
    }
}

void ReplayWatcher::reading(std::uint64_t read) {
    if (stepping_ && reads_ >= stepTo_) stepping_ = false;
    if (jumping_ && !again_ && !targetAhead(read)) land();
}

void ReplayWatcher::land() {
    jumping_ = false;
    toNextServe_ = false;
    // A jump that came to the end holds there, on the last screen, until it is told.
    if (reads_ >= end_) paused_ = true;
    host_.jumpLanded();
}

void ReplayWatcher::runStarts() {
    reads_ = 0;
    ticks_ = 0;
    game_ = 0;
    ball_ = 0;
    stepping_ = false;
    toNextServe_ = false;
    if (!again_) return;
    target_ = *again_;
    again_.reset();
    // The target may be the start itself: the first read lands there.
}

void ReplayWatcher::gameStarted(const GameState&) {
    ++game_;
    ball_ = 0;
}

void ReplayWatcher::ballLaunched(const GameState& st) {
    ball_ = static_cast<int>(st.ballNumber);
    if (serves_.empty() || serves_.back() < reads_) serves_.push_back(reads_);
    if (toNextServe_ && jumping_) {
        toNextServe_ = false;
        target_.read = std::min(target_.read, reads_);
        host_.wayChanged();
    }
}

}  // namespace rovenda
