#include "app/run.h"
#include "process/start.h"
#include "services/errors.h"

#ifdef ROVENDA_HAVE_WINDOW
#include "hosts/window/sdl_host.h"
#endif

int main(int argc, char** argv) {
    // First, before anything opens a file: the standard descriptors, and the end of a
    // run out of memory.
    if (!rovenda::startProcess(rovenda::usageErrorStatus)) return rovenda::usageErrorStatus;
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
}
