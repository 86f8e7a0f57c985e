#include "tests/support/bot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "formats/memory_file.h"
#include "formats/outputs.h"
#include "formats/recording.h"
#include "formats/recording_writer.h"
#include "game/flight_terms.h"
#include "game/flow.h"
#include "game/state.h"
#include "services/errors.h"
#include "services/keyboard.h"
#include "services/sound_queue.h"
#include "tests/support/brick_worths.h"

namespace rovenda::testing {

namespace {

// The bot's forecast comes out exactly as the game will move the ball, rounding for
// rounding, with the game's own constants (game/state.h, game/flight_terms.h).

// A person's fingers are not that quick, and the buffer holds 15 keys anyway.
constexpr int keysPerPoll = 4;
// Longer than any flight from one paddle return to the next.
constexpr int horizon = 800;

using Standing = std::array<std::array<bool, brickColumns>, brickRows>;

float columnOf(float x) {
    const float col = single(floorOf((wide(x) - wide(fieldLeft)) / wide(brickWidth)));
    return std::clamp(col, 0.0f, 19.0f);
}

float rowOf(float y) { return single(floorOf((wide(y) - wide(brickTop)) / wide(rowHeight))); }

bool inBand(float row) { return row >= 0 && row <= 3; }

float clampLeft(float left) { return std::clamp(left, lowestPaddleLeft, highestPaddleLeft); }

// The ball as the game will move it until the next paddle return. The row and column of
// the step before are worked out from the reported position: where a wall reflected the
// ball, the reflected position lies in the same column and outside the brick rows, which
// is all the brick test looks at.
struct Model {
    BotHost::Ball b;
    float row = 0, col = 0;
    float prevX = 0, prevY = 0;
    float score = 0;
    Standing standing{};
};

enum class Event { flying, brick, won, floor, paddleLine };

Event advance(Model& m, const BotHost::Physics& p) {
    BotHost::Ball& b = m.b;
    m.prevX = b.x;
    m.prevY = b.y;
    const float prevRow = m.row, prevCol = m.col;
    const float prevVelX = b.velX, prevVelY = b.velY;

    b.velX = spunVelX(prevVelX, b.spin, prevVelY);
    b.velY = spunVelY(b.spin, prevVelX, prevVelY, p.gravity);
    b.spin = single(wide(b.spin) * wide(spinDecay));
    b.velX = std::clamp(b.velX, -p.maxVelX, p.maxVelX);
    b.velY = std::clamp(b.velY, -p.maxVelY, p.maxVelY);
    b.x = single(wide(b.x) + wide(b.velX));
    b.y = single(wide(b.y) + wide(b.velY));
    m.col = columnOf(b.x);
    m.row = rowOf(b.y);

    Event event = Event::flying;
    if (inBand(m.row)) {
        bool& brick = m.standing[static_cast<std::size_t>(m.row)][static_cast<std::size_t>(m.col)];
        if (brick) {
            if (m.row <= 1) b.velY = single(wide(b.velY) * (wide(p.skill) + 1));
            if (m.col != prevCol) b.velX = -b.velX;
            if (m.row != prevRow) b.velY = -b.velY;
            brick = false;
            m.score = single(wide(m.score) + wide(worthOfRow(static_cast<int>(m.row))));
            if (m.score >= wallWorth) return Event::won;
            event = Event::brick;
        }
    }
    if (b.x <= fieldLeft) {
        b.x = single((wide(fieldLeft) - wide(b.x)) + wide(fieldLeft));
        b.velX = -b.velX;
        b.velY = single(wide(b.velY) + wide(b.spin));
    }
    if (b.x >= fieldRight) {
        b.x = single((wide(fieldRight) - wide(b.x)) + wide(fieldRight));
        b.velX = -b.velX;
        b.velY = single(wide(b.velY) - wide(b.spin));
    }
    if (b.y <= fieldTop) {
        b.y = single((wide(fieldTop) - wide(b.y)) + wide(fieldTop));
        b.velY = -b.velY;
        b.velX = single(wide(b.velX) - wide(b.spin));
    }
    if (b.y >= fieldBottom) return Event::floor;
    if (b.y >= paddleLine && m.prevY <= paddleLine) return Event::paddleLine;
    return event;
}

// The paddle at `left` sends the ball back (the ball is known to meet it).
void returnBall(Model& m, const BotHost::Physics& p, float left) {
    BotHost::Ball& b = m.b;
    const float right = single(wide(left) + wide(paddleSpan));
    b.y = single((wide(paddleLine) - wide(b.y)) + wide(paddleLine));
    b.velY = -b.velY;
    const float offset =
        single((wide(b.x) - (wide(left) + wide(right)) / 2) / (wide(left) - wide(right)));
    b.velX = returnedVelX(b.velY, offset, p.skill, b.velX);
    b.spin = returnedSpin(b.spin, p.skill, offset);
}

// Whether the ball, just sent back, breaks a brick before it comes down again.
bool breaksBrick(Model m, const BotHost::Physics& p) {
    for (int k = 0; k < horizon; ++k) {
        switch (advance(m, p)) {
        case Event::brick:
        case Event::won: return true;
        case Event::floor:
        case Event::paddleLine: return false;
        case Event::flying: break;
        }
    }
    return false;
}

void press(Keyboard& keyboard, int presses) {
    const std::string& key = presses > 0 ? cursorRight : cursorLeft;
    for (int i = 0; i < std::min(std::abs(presses), keysPerPoll); ++i) keyboard.push(key);
}

}  // namespace

bool brickStanding(const Screen& screen, int row, int col) {
    const int colour = row / 2 + 2;
    const int x0 = static_cast<int>(fieldLeft + 2 + brickWidth * static_cast<float>(col));
    const int y0 = static_cast<int>(brickTop + 2 + rowHeight * static_cast<float>(row));
    int shown = 0;
    for (int y = y0; y <= y0 + 4; ++y)
        for (int x = x0; x <= x0 + 11; ++x)
            if (screen.pixel(x, y) == colour) ++shown;
    return shown > 30;
}

float brokenWorth(const Screen& screen) {
    float worth = 0;
    for (int row = 0; row < brickRows; ++row)
        for (int col = 0; col < brickColumns; ++col)
            if (!brickStanding(screen, row, col)) worth += worthOfRow(row);
    return worth;
}

BotOptions longRunOverAllSkills() {
    BotOptions options;
    options.skills = {"1", "10", "4", "7.5", "2.5", "8"};
    options.games = 6;
    options.giveUpAfter = 600;
    options.soundOn = true;
    return options;
}

BotHost::BotHost(BotOptions options) : options_(std::move(options)) {
    const auto time = parseTimeText(options_.time);
    if (!time) throw std::invalid_argument("not a time of day: " + options_.time);
    time_ = *time;
    if (options_.skills.empty()) throw std::invalid_argument("no skill to type");
    for (const std::string& s : options_.skills)
        // The four keys, the entry and Enter must all fit into the buffer.
        if (s.size() + 5 > Keyboard::capacity)
            throw std::invalid_argument("skill entry too long: " + s);
}

void BotHost::deliverKeys(std::uint64_t read, Keyboard& keyboard) {
    if (read >= options_.maxReads) throw ProgramExit{0};
    switch (phase_) {
    case Phase::idle: break;
    case Phase::prompts: {
        for (const std::string* key : {&cursorRight, &cursorLeft, &botKeyServe, &botKeyNoise})
            keyboard.push(*key);
        const std::size_t game = static_cast<std::size_t>(gamesStarted_ - 1);
        for (char c : options_.skills[game % options_.skills.size()])
            keyboard.push(std::string(1, c));
        keyboard.push("\r");
        phase_ = Phase::idle;
        break;
    }
    case Phase::serve:
        if (options_.soundOn && ballNumber_ == 1) keyboard.push(botKeyNoise);
        keyboard.push(botKeyServe);
        phase_ = Phase::idle;
        break;
    case Phase::flight:
        // The poll drains the buffer: the keys for this step go in before its first read.
        if (!moved_) steer(keyboard);
        moved_ = true;
        break;
    case Phase::question: {
        const bool again = gamesFinished_ < options_.games;
        keyboard.push(again ? "y" : "n");
        phase_ = again ? Phase::idle : Phase::stopNotice;
        break;
    }
    case Phase::stopNotice:
        // The notice threw away what waited; this key is the one it asks for.
        keyboard.push(" ");
        phase_ = Phase::idle;
        break;
    }
}

void BotHost::timeRead(const std::string&) {
    ++gamesStarted_;
    phase_ = Phase::prompts;
}

void BotHost::gameStarted(const GameState& st) {
    physics_ = {st.skill, st.maxVelX, st.maxVelY, st.gravity};
    score_ = 0;
}

void BotHost::ballLaunched(const GameState& st) {
    ballNumber_ = st.ballNumber;
    ballSteps_ = 0;
    ball_ = {st.ballX, st.ballY, st.velX, st.velY, 0};
    phase_ = Phase::serve;
}

void BotHost::stepDone(const GameState& st, FlightOutcome outcome) {
    ++ballSteps_;
    ball_ = {st.ballX, st.ballY, st.velX, st.velY, st.spin};
    score_ = st.score;
    paddleLeft_ = st.paddleLeft;
    if (outcome == FlightOutcome::keepFlying) {
        phase_ = Phase::flight;
        moved_ = false;
    } else if (outcome == FlightOutcome::gameWon || ballNumber_ == 4) {
        ++gamesFinished_;
        phase_ = Phase::question;
    } else {
        phase_ = Phase::idle;
    }
}

void BotHost::steer(Keyboard& keyboard) {
    if (screen_ == nullptr) throw std::logic_error("the bot was given no screen to look at");
    Model model;
    model.b = ball_;
    model.row = rowOf(ball_.y);
    model.col = columnOf(ball_.x);
    model.score = score_;
    for (int row = 0; row < brickRows; ++row)
        for (int col = 0; col < brickColumns; ++col)
            model.standing[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] =
                brickStanding(*screen_, row, col);

    // Where will the ball come down to the paddle line?
    int k = 1;
    Event event = Event::flying;
    for (; k <= horizon; ++k) {
        event = advance(model, physics_);
        if (event == Event::paddleLine || event == Event::floor || event == Event::won) break;
    }
    // The paddle meets the next step's ball where the last poll left it: a return one step
    // away is settled already.
    if (event != Event::paddleLine || k < 2) return;
    const float x = model.b.x;

    if (options_.giveUpAfter != 0 && ballSteps_ >= options_.giveUpAfter) {
        const float away = x < (lowestPaddleLeft + highestPaddleLeft) / 2 + 10 ? highestPaddleLeft
                                                                               : lowestPaddleLeft;
        if (away != paddleLeft_) press(keyboard, away > paddleLeft_ ? keysPerPoll : -keysPerPoll);
        return;
    }

    // The places the paddle can reach in time with the ball well on it; each sends the
    // ball off at its own angle.
    struct Choice {
        float left;
        int presses;
        bool breaks;
    };
    std::vector<Choice> choices;
    const int reach = keysPerPoll * (k - 1);
    for (int n = -reach; n <= reach; ++n) {
        const float left = clampLeft(single(wide(paddleLeft_) + wide(paddleStep) * n));
        if (!(left - 1 <= x && x <= left + 21)) continue;
        if (!choices.empty() && choices.back().left == left) {
            if (std::abs(n) < std::abs(choices.back().presses)) choices.back().presses = n;
            continue;
        }
        Model back = model;
        returnBall(back, physics_, left);
        choices.push_back({left, n, breaksBrick(back, physics_)});
    }
    if (choices.empty()) {
        // Out of reach: chase it all the same.
        press(keyboard, x - 10 > paddleLeft_ ? keysPerPoll : -keysPerPoll);
        return;
    }

    const Choice* best = nullptr;
    for (const Choice& c : choices)
        if (c.breaks && (best == nullptr || std::abs(c.presses) < std::abs(best->presses)))
            best = &c;
    if (best == nullptr) {
        // No angle breaks a brick at once: vary it by the step of the return, so the ball
        // does not settle into a loop over the empty cells.
        const std::uint64_t at = ballSteps_ + static_cast<std::uint64_t>(k);
        best = &choices[static_cast<std::size_t>(at * 7 % choices.size())];
    }
    if (best->presses != 0) press(keyboard, best->presses);
}

struct BotRun::Capture {
    MemoryFile recordingFile, traceFile;
    RecordingWriter recordingWriter{recordingFile.file()};
    TraceWriter traceWriter{traceFile.file()};
};

BotRun::BotRun(BotOptions options)
    : bot_(std::move(options)), capture_(std::make_unique<Capture>()) {
    observers_.add(&capture_->recordingWriter);
    observers_.add(&bot_);
    gameEvents_.add(&capture_->traceWriter);
    gameEvents_.add(&bot_);
    machine_ = std::make_unique<Machine>(bot_, observers_);
    bot_.see(machine_->screen);
}

BotRun::~BotRun() = default;

RunResult BotRun::run() {
    RunResult result = runRovenda(*machine_, gameEvents_);
    capture_->recordingWriter.finish(machine_->keyboard.readsMade());
    return result;
}

std::string BotRun::recording() const { return capture_->recordingFile.text(); }
std::string BotRun::trace() const { return capture_->traceFile.text(); }

std::string playBotGame(const BotOptions& options) {
    BotRun run(options);
    run.run();
    return run.recording();
}

}  // namespace rovenda::testing
