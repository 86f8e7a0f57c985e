// The program for node: the same command line and headless runs as the native build,
// on the host's own files.

#include <emscripten.h>
#include <sys/stat.h>

#include "app/run.h"
#include "process/start.h"
#include "services/errors.h"

int main(int argc, char** argv) {
    if (!rovenda::startProcess(rovenda::usageErrorStatus)) return rovenda::usageErrorStatus;
    // The module's file layer starts with a umask that would leave every output file
    // without permissions; take the node process's own.
    umask(static_cast<mode_t>(EM_ASM_INT({ return process.umask(); })));
    return rovenda::runMain(argc, argv, nullptr);
}
