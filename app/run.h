#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/options.h"
#include "formats/recording.h"
#include "game/events.h"
#include "services/host.h"

namespace rovenda {

// Makes the window host, which may listen to the game's events through `events` (the
// window keeps the scores, a replay's watcher its serves): they hear every run, one made
// again for a jump back too. Nothing (with a one-line reason in `error`) when there is no
// display to open it on.
using WindowFactory = std::function<std::unique_ptr<Host>(
    const HostSettings& options, std::optional<Recording> replay, std::string& error,
    GameEventList& events)>;

// Exit status when the window cannot be opened.
inline constexpr int noDisplayStatus = 1;
// The machine's floating point is not what the game's arithmetic relies on.
inline constexpr int arithmeticFaultStatus = 4;

// The whole program: the options, the recording to replay, the outputs, the host, the
// run. Messages go to standard error. Returns the exit status.
int runMain(int argc, const char* const* argv, const WindowFactory& makeWindow);

}  // namespace rovenda
