#include <cstdio>
#include <exception>

#include "app/run.h"

#ifdef ROVENDA_HAVE_WINDOW
#include "hosts/window/sdl_host.h"
#endif

int main(int argc, char** argv) {
    // Caught here so that the run's files are cleaned up on the way out, as on every end.
    try {
#ifdef ROVENDA_HAVE_WINDOW
        return rovenda::runMain(
            argc, argv,
            [](const rovenda::HostSettings& options, std::optional<rovenda::Recording> replay,
               std::string& error, rovenda::GameEventList& events) {
                return rovenda::makeSdlHost(options, std::move(replay), error, &events);
            });
#else
        return rovenda::runMain(argc, argv, nullptr);
#endif
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rovenda: %s\n", e.what());
        return 2;
    }
}
