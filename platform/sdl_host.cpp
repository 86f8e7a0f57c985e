/*
 * Makes no host: each call sets error and returns a null pointer.
 */
#include "platform/sdl_host.h"

namespace rovenda {

std::unique_ptr<Host> makeSdlHost(const Options&, std::optional<Recording>, std::string& error) {
    error = "the window is not built yet; use --headless --replay FILE";
    return nullptr;
}

}  // namespace rovenda
