#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "game/events.h"
#include "services/observer.h"
#include "services/screen.h"

namespace rovenda {

// The text of a number in traces and sound logs: the shortest "%.9g" gives of the single
// as a double (nine significant digits give back the exact single; whole numbers print as
// integers). Writes at most `maxNumberText` characters at `out`, no terminator; returns
// the end.
inline constexpr std::size_t maxNumberText = 16;
char* numberText(char* out, float v);

// The trace of a run: the game's state at each event, one line each.
class TraceWriter final : public GameEvents {
public:
    explicit TraceWriter(std::FILE* out) : out_(out) {}
    void gameStarted(const GameState& st) override;
    void ballLaunched(const GameState& st) override;
    void stepDone(const GameState& st, FlightOutcome outcome) override;

private:
    std::FILE* out_;
    std::uint64_t steps_ = 0;
};

// Every request to the sound services.
class SoundLogWriter final : public RunObserver {
public:
    explicit SoundLogWriter(std::FILE* out) : out_(out) {}
    void tone(std::uint64_t reads, int frequency, float duration) override;
    void music(std::uint64_t reads, std::string_view text) override;

private:
    std::FILE* out_;
};

// The text grid: 25 lines of 40 or 80 characters, a blank where nothing was printed.
void writeScreenText(std::FILE* out, const Screen& screen);
// The screen as shown, one image pixel per screen pixel.
bool writeScreenshot(std::FILE* out, const Screen& screen);

}  // namespace rovenda
