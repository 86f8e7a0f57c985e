#include "app/run.h"

#ifdef ROVENDA_HAVE_WINDOW
#include "hosts/window/sdl_host.h"
#endif

int main(int argc, char** argv) {
#ifdef ROVENDA_HAVE_WINDOW
    return rovenda::runMain(argc, argv, rovenda::makeSdlHost);
#else
    return rovenda::runMain(argc, argv, nullptr);
#endif
}
