#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "game/events.h"

namespace rovenda {

// What a host does when the watcher of its replay asks.
class WatchedHost {
public:
    virtual ~WatchedHost() = default;
    // A jump begins: what sounds is cut and nothing is shown or heard until it lands.
    virtual void jumpBegins() = 0;
    // A jump landed: the sound goes on from here, the pace from now, and the screen shows
    // as it stands.
    virtual void jumpLanded() = 0;
    // The replay's speed changed: the pace goes on from now at it.
    virtual void speedChanged() = 0;
    // The way of the jump under way changed other than by the controls (a serve met ends
    // a jump on a ball): what the host took of it (ReplayWatcher::way) holds no more.
    virtual void wayChanged() {}
};

// What a control of a replay watched does: the window's keys and the page's buttons.
enum class WatchAction {
    pause,  // pause, or go on
    step,
    slower,
    faster,
    backBall,
    backTen,
    forwardTen,
    forwardBall,
    home,
    end,
};

// The controls of a replay watched, the same in every host: pause and go on, a read at a
// time, the speeds, jumps of ten seconds and to the serves, and the position. A jump on
// runs the replay unseen and unheard at full speed to its target; a jump back makes the
// run again from its start (RunAgain, hosts/core/run_again.h) and runs that to the
// target, so that every screen shown is the one a straight replay has there. A jump that
// would pass the end of the replay stops at its end and holds there, paused, on the last
// screen. The host tells it of each read, each tick and each serve.
class ReplayWatcher final : public GameEvents {
public:
    // The speeds a replay is watched at, slowest first.
    static constexpr double speeds[] = {0.25, 0.5, 1, 2, 4, 8};
    // A jump of ten seconds: ticks at the game's 30 a second.
    static constexpr std::uint64_t tenSeconds = 300;
    // A jump back a ball this soon after a serve (reads: two seconds) goes to the serve
    // before.
    static constexpr std::uint64_t ballGrace = 60;
    static constexpr std::uint64_t noTarget = ~std::uint64_t{0};

    // `end`: the read before which the replay ends.
    ReplayWatcher(std::uint64_t end, double speed, WatchedHost& host);

    // --- The controls ---
    void act(WatchAction action);
    // Paused, a jump under way stops where it has got to.
    void setPaused(bool paused);
    void togglePause() { setPaused(!paused_); }
    // One more read is made, then the replay holds (pausing first if it plays).
    void step();
    void slower();
    void faster();
    // Any speed within the table's range.
    void setSpeed(double speed);
    void backTen();
    void forwardTen();
    // To the serve of this ball, or within ballGrace of it to the serve before; before the
    // first, the start.
    void backBall();
    // To the next serve seen so far, or, when none is, to the next one the jump meets.
    void forwardBall();
    // To the read `read` (the position bar), back or on.
    void toRead(std::uint64_t read);
    void home() { toRead(0); }
    void toEnd() { toRead(end_); }
    // On to the read `read` or the tick `tick` (the holds counted from the start),
    // whichever comes first. False when both lie behind.
    bool seek(std::uint64_t read, std::uint64_t tick);

    // --- What the host tells ---
    // Read `read` is about to be made (before its keys): a step done holds again, and a
    // jump that reached its target (or the end) lands.
    void reading(std::uint64_t read);
    // A read was made.
    void readMade(std::uint64_t read) { reads_ = read + 1; }
    // A read found the buffer empty: a tick of the pace.
    void held() { ++ticks_; }
    // A run starts, the first or one made again for a jump back: the latter runs unseen to
    // the jump's target.
    void runStarts();
    void gameStarted(const GameState& st) override;
    void ballLaunched(const GameState& st) override;

    // --- What the host asks ---
    bool paused() const { return paused_; }
    // Paused, with no step or jump under way: the replay holds.
    bool holds() const { return paused_ && !stepping_ && !jumping_ && !again_; }
    // A jump under way: nothing is shown or heard, no tick is paced.
    bool jumping() const { return jumping_; }
    // The way of the jump under way as it stands: a read below `read` at which fewer than
    // `tick` ticks have been held is passing(); both 0 when none is. It holds until the
    // controls change it, or the host is told (WatchedHost::wayChanged).
    struct Way {
        std::uint64_t read = 0;
        std::uint64_t tick = 0;
    };
    Way way() const {
        if (!jumping_ || again_ || stepping_) return {};
        return {std::min(target_.read, end_), target_.tick};
    }
    // A jump under way that goes on past read `read` (not its landing, nor a step's):
    // the read is one of the jump's way, which reading() leaves as it is.
    bool passing(std::uint64_t read) const {
        const Way w = way();
        return read < w.read && ticks_ < w.tick;
    }
    // A jump back: the run is to be made again from its start at the next read.
    bool runAgainDue() const { return again_.has_value(); }
    // The reads made, the ticks held, the read before which the replay ends.
    std::uint64_t reads() const { return reads_; }
    std::uint64_t ticks() const { return ticks_; }
    std::uint64_t end() const { return end_; }
    double speed() const { return speed_; }
    // The game under way (from 1; 0 before the first) and its ball (0 before its first
    // serve).
    int game() const { return game_; }
    int ball() const { return ball_; }
    // The reads just after each serve seen so far, in order.
    const std::vector<std::uint64_t>& serves() const { return serves_; }

private:
    struct Target {
        std::uint64_t read = noTarget;
        std::uint64_t tick = noTarget;
    };
    void jumpBack(Target to);
    bool targetAhead(std::uint64_t read) const {
        return target_.read > read && target_.tick > ticks_ && read < end_;
    }
    void land();

    WatchedHost& host_;
    std::uint64_t end_;
    double speed_;
    bool paused_ = false;
    bool stepping_ = false;
    std::uint64_t stepTo_ = 0;  // the step holds again once this many reads are made
    bool jumping_ = false;
    Target target_;
    std::optional<Target> again_;  // a jump back: the run is made again, to this
    bool toNextServe_ = false;     // a jump on ends at the next serve it meets
    std::uint64_t reads_ = 0;
    std::uint64_t ticks_ = 0;
    std::vector<std::uint64_t> serves_;
    int game_ = 0;
    int ball_ = 0;
};

}  // namespace rovenda
