#pragma once

#include <memory>
#include <optional>
#include <string>

#include "formats/recording.h"
#include "game/events.h"
#include "hosts/core/host_settings.h"
#include "services/host.h"

namespace rovenda {

// The window host: the screen in a window, the keyboard, the loudspeaker through the
// audio device, and the pace clock. With a recording it shows the replay at its pace.
// Nothing, with the reason in `error`, when no display can be opened.
// The window keeps the last and the best score from the game's events in `events`, if
// given (a replay's games are not the player's).
std::unique_ptr<Host> makeSdlHost(const HostSettings& options, std::optional<Recording> replay,
                                  std::string& error, GameEventList* events = nullptr);

}  // namespace rovenda
