#include "app/options.h"

#include <cstdlib>
#include <iterator>
#include <string_view>
#include <utility>

namespace rovenda {

const char* usageText() {
    return "usage: rovenda [options]\n"
           "\n"
           "Plays Rovenda in a window. Options:\n"
           "  --record FILE        write a recording of the run to FILE\n"
           "  --replay FILE        play a recording back (in the window, or with --headless)\n"
           "  --headless           no window and no sound: run --replay FILE as fast as possible\n"
           "  --trace FILE         write the game's trace to FILE\n"
           "  --sound-log FILE     write every request to the sound services to FILE\n"
           "  --screenshot FILE    write the screen as it is at the end, as a PNG, to FILE\n"
           "  --screen-text FILE   write the text grid as it is at the end to FILE\n"
           "  --scale N            window size: N times 320 x 240, or 320 x 200 with square pixels\n"
           "                       (default 3: 960 x 720)\n"
           "  --aspect classic|square  4:3 picture as on the old monitor (default), or square pixels\n"
           "  --integer-scale      scale by whole numbers only, centred in the window\n"
           "  --fullscreen         start in desktop-size fullscreen (Alt+Enter toggles)\n"
           "  --mute               play without sound\n"
           "  --speed X            game speed, 0.25 to 8 (default 1: 30 steps a second)\n"
           "  --help               show this text\n"
           "  --version            show the version\n";
}

std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error) {
    Options o;
    auto fail = [&](const std::string& message) -> std::optional<Options> {
        error = message;
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string& into) -> bool {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--integer-scale") {
            o.window.integerScale = true;
        } else if (arg == "--fullscreen") {
            o.window.fullscreen = true;
        } else if (arg == "--mute") {
            o.window.mute = true;
        } else if (arg == "--replay" || arg == "--record" || arg == "--trace" ||
                   arg == "--sound-log" || arg == "--screenshot" || arg == "--screen-text") {
            std::string& into = arg == "--replay"       ? o.replay
                                : arg == "--record"     ? o.record
                                : arg == "--trace"      ? o.trace
                                : arg == "--sound-log"  ? o.soundLog
                                : arg == "--screenshot" ? o.screenshot
                                                        : o.screenText;
            if (!value(into) || into.empty()) return fail(std::string(arg) + " needs a file name");
        } else if (arg == "--scale") {
            if (!value(text)) return fail("--scale needs a number");
            char* end = nullptr;
            const long n = std::strtol(text.c_str(), &end, 10);
            if (end == text.c_str() || *end != '\0' || n < 1 || n > 16)
                return fail("--scale takes a whole number from 1 to 16");
            o.window.scale = static_cast<int>(n);
        } else if (arg == "--speed") {
            if (!value(text)) return fail("--speed needs a number");
            char* end = nullptr;
            const double x = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' || !(x >= 0.25 && x <= 8))
                return fail("--speed takes a number from 0.25 to 8");
            o.window.speed = x;
        } else if (arg == "--aspect") {
            if (!value(text)) return fail("--aspect needs classic or square");
            if (text == "classic")
                o.window.aspect = AspectMode::classic;
            else if (text == "square")
                o.window.aspect = AspectMode::square;
            else
                return fail("--aspect takes classic or square");
        } else {
            return fail("unknown option: " + std::string(arg));
        }
    }
    if (o.help || o.version) return o;
    if (o.headless && o.replay.empty()) return fail("--headless needs --replay FILE");
#ifdef ROVENDA_NO_PNG
    if (!o.screenshot.empty()) return fail("this build writes no screenshots (built without PNG)");
#endif
    return o;
}

}  // namespace rovenda
