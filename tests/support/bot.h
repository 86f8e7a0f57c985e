#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/events.h"
#include "services/host.h"
#include "services/machine.h"
#include "services/observer.h"
#include "services/program.h"
#include "services/screen.h"
#include "tests/support/run_script.h"

namespace rovenda::testing {

// How the bot plays.
struct BotOptions {
    // Every reading of the clock answers this, so the bot's games are repeatable.
    std::string time = "12:00:07";
    // Typed at the skill prompt; game g (from 0) takes skills[g % skills.size()].
    std::vector<std::string> skills = {"1"};
    // Games to play: "y" at the replay question until the last, then "n" and a key for
    // the stop notice.
    int games = 1;
    // The run ends just before this read at the latest.
    std::uint64_t maxReads = 1'000'000;
    // The noise key during the first serve wait of each game.
    bool soundOn = false;
    // After this many steps of one ball the bot takes the paddle away and lets the ball
    // go (0: never), which keeps games at high skill from lasting for ever.
    std::uint64_t giveUpAfter = 0;
};

// Six games over the range of skills, the sound on and hopeless balls let go: balls
// won and lost, and bricks rebuilt, in some fifteen thousand flight steps.
BotOptions longRunOverAllSkills();

// The keys the bot chooses at the four prompts: cursorRight and cursorLeft to move, then
// these.
inline const std::string botKeyServe = "s";
inline const std::string botKeyNoise = "n";

// Whether the brick cell (row 0..3, column 0..19) shows a standing brick. More than half
// of the cell must show the row's colour: the ball's image, placed by XOR, covers at most
// 21 of its 60 pixels and may show that colour over an empty cell.
bool brickStanding(const Screen& screen, int row, int col);
// The worth of the bricks the screen shows broken.
float brokenWorth(const Screen& screen);

// A host that plays the game by itself. It learns where the ball is from the game's step
// events (it is an observer too) and which bricks stand from the screen, and answers by
// putting keys into the buffer at the keyboard reads, as a player's fingers would. It
// forecasts the ball to the paddle line in the game's own arithmetic and, of the paddle
// places that meet it, takes the nearest one whose return breaks a brick. It never waits:
// the sound queue plays out at once, as on the headless host.
class BotHost final : public Host, public RunObserver, public GameEvents {
public:
    explicit BotHost(BotOptions options);

    // The screen the bot looks at; before the run starts.
    void see(const Screen& screen) { screen_ = &screen; }

    void deliverKeys(std::uint64_t read, Keyboard& keyboard) override;
    void hold(const Screen&) override {}
    std::int32_t timeOfDay() override { return time_; }

    void timeRead(const std::string& text) override;
    void gameStarted(const GameState& st) override;
    void ballLaunched(const GameState& st) override;
    void stepDone(const GameState& st, FlightOutcome outcome) override;

    int gamesFinished() const { return gamesFinished_; }

    // What the bot knows of the ball after a step.
    struct Ball {
        float x = 0, y = 0, velX = 0, velY = 0, spin = 0;
    };
    // The values the skill entry set.
    struct Physics {
        float skill = 0, maxVelX = 0, maxVelY = 0, gravity = 0;
    };

private:
    enum class Phase { idle, prompts, serve, flight, question, stopNotice };

    void steer(Keyboard& keyboard);

    BotOptions options_;
    std::int32_t time_ = 0;
    const Screen* screen_ = nullptr;
    Phase phase_ = Phase::idle;
    bool moved_ = false;  // keys already given for this step's paddle poll
    int gamesStarted_ = 0;
    int gamesFinished_ = 0;
    float ballNumber_ = 0;
    std::uint64_t ballSteps_ = 0;
    Physics physics_;
    Ball ball_;
    float score_ = 0;
    float paddleLeft_ = 0;
};

// One bot run, set up for observers to watch it.
class BotRun {
public:
    explicit BotRun(BotOptions options);
    ~BotRun();
    BotRun(const BotRun&) = delete;
    BotRun& operator=(const BotRun&) = delete;

    // Joins the run's observers; before run().
    void watch(RunObserver& observer) { observers_.add(&observer); }
    void watch(GameEvents& listener) { gameEvents_.add(&listener); }
    const Screen& screen() const { return machine_->screen; }
    const BotHost& bot() const { return bot_; }

    RunResult run();
    // What --record and --trace would have written.
    std::string recording() const;
    std::string trace() const;

private:
    struct Capture;
    BotHost bot_;
    ObserverList observers_;
    GameEventList gameEvents_;
    std::unique_ptr<Capture> capture_;
    std::unique_ptr<Machine> machine_;
};

// The recording of the bot's games.
std::string playBotGame(const BotOptions& options);

}  // namespace rovenda::testing
