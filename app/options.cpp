#include "app/options.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace rovenda {

const char* usageText() {
    return "usage: rovenda [options]\n"
           "\n"
           "Plays Rovenda in a window. Options (--opt=VALUE works as well as --opt VALUE):\n"
           "  --record FILE        write a recording of the run to FILE\n"
           "  --replay FILE        play a recording back (in the window, or with --headless)\n"
           "  --headless           no window and no sound: run --replay FILE as fast as possible\n"
           "  --trace FILE         write the game's trace to FILE\n"
           "  --sound-log FILE     write every request to the sound services to FILE\n"
           "  --screenshot FILE    write the screen as it is at the end, as a PNG, to FILE\n"
           "  --screen-text FILE   write the text grid as it is at the end to FILE\n"
           "  --verify FILE...     replay each recording headless and print a line of what it\n"
           "                       proves: its digest, skill, score, balls, length, last screen\n"
           "  --games              list the games the window kept (date, skill, score, length)\n"
           "  --share FILE --page URL  print a link that replays the recording FILE in the\n"
           "                       web page served at URL, the recording inside the link\n"
           "  --scale N            window size: N times 320 x 240, or 320 x 200 with square pixels\n"
           "                       (default 3: 960 x 720)\n"
           "  --aspect classic|square  4:3 picture as on the old monitor (default), or square pixels\n"
           "  --integer-scale      enlarge by whole numbers only, keeping the shape, centred\n"
           "  --fullscreen         start in desktop-size fullscreen (Alt+Enter toggles)\n"
           "  --mute               play without sound\n"
           "  --volume N           sound volume, 0 to 100 (default 100)\n"
           "  --key-repeat DELAY,RATE|off  a held key repeats after DELAY ms (250 to 1000),\n"
           "                       RATE times a second (2 to 30); default 250,30\n"
           "  --speed X            game speed, 0.25 to 8 (default 1: 30 steps a second)\n"
           "  --help               show this text\n"
           "  --version            show the version\n"
           "Keys: Pause pauses, Print Screen saves a picture, Alt+Enter toggles fullscreen.\n";
}

namespace {

// The options, and whether each takes a value.
struct OptionName {
    std::string_view name;
    bool takesValue;
};
constexpr OptionName optionNames[] = {
    {"--help", false},          {"--version", false},    {"--headless", false},
    {"--integer-scale", false}, {"--fullscreen", false}, {"--mute", false},
    {"--replay", true},         {"--record", true},      {"--trace", true},
    {"--sound-log", true},      {"--screenshot", true},  {"--screen-text", true},
    {"--scale", true},          {"--speed", true},       {"--aspect", true},
    {"--volume", true},         {"--key-repeat", true},  {"--verify", true},
    {"--games", false},         {"--share", true},       {"--page", true},
};

const OptionName* findOption(std::string_view name) {
    for (const OptionName& o : optionNames)
        if (o.name == name) return &o;
    return nullptr;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The option a mistyped name most likely meant: the nearest by edit distance, if it is
// near enough (a third of its length), or the one it begins (an abbreviation).
std::string_view nearestOption(std::string_view typed) {
    std::string_view best;
    std::size_t bestDistance = 0;
    for (const OptionName& o : optionNames) {
        std::size_t d = editDistance(typed, o.name);
        if (typed.size() >= 4 && o.name.substr(0, typed.size()) == typed) d = 1;
        if (best.empty() || d < bestDistance) {
            best = o.name;
            bestDistance = d;
        }
    }
    return bestDistance <= std::max<std::size_t>(1, best.size() / 3) ? best : std::string_view{};
}

bool parseWhole(const std::string& text, long low, long high, long& into) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || n < low || n > high) return false;
    into = n;
    return true;
}

bool parseNumber(const std::string& text, double low, double high, double& into) {
    char* end = nullptr;
    const double x = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !(x >= low && x <= high)) return false;
    into = x;
    return true;
}

}  // namespace

std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error) {
    Options o;
    WindowOptions& w = o.window;
    auto fail = [&](const std::string& message) -> std::optional<Options> {
        error = message;
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // GNU's --name=value beside --name value.
        std::optional<std::string> attached;
        if (arg.substr(0, 2) == "--") {
            if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
                attached = std::string(arg.substr(eq + 1));
                arg = arg.substr(0, eq);
            }
        }
        if (arg == "-h") arg = "--help";
        // The recordings after --verify.
        if (o.verify && !attached && arg.substr(0, 1) != "-") {
            o.verifyFiles.emplace_back(arg);
            continue;
        }
        const OptionName* option = findOption(arg);
        if (option == nullptr) {
            std::string message = arg.substr(0, 1) == "-" ? "unknown option: " + std::string(arg)
                                                          : "not an option: " + std::string(arg);
            if (const std::string_view near = nearestOption(arg); !near.empty())
                message += "; did you mean " + std::string(near) + "?";
            return fail(message);
        }
        if (!option->takesValue && attached) return fail(std::string(arg) + " takes no value");
        std::string text;
        bool hasValue = false;
        if (option->takesValue) {
            if (attached) {
                text = *attached;
                hasValue = true;
            } else if (i + 1 < argc) {
                text = argv[++i];
                hasValue = true;
            }
        }
        if (arg == "--help") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--headless") {
            o.headless = true;
        } else if (arg == "--integer-scale") {
            w.integerScale = w.given.integerScale = true;
        } else if (arg == "--fullscreen") {
            w.fullscreen = w.given.fullscreen = true;
        } else if (arg == "--mute") {
            w.mute = true;
        } else if (arg == "--share" || arg == "--page") {
            if (!hasValue || text.empty())
                return fail(std::string(arg) + (arg == "--share" ? " needs a recording"
                                                                 : " needs the page's address"));
            (arg == "--share" ? o.share : o.page) = text;
        } else if (arg == "--replay" || arg == "--record" || arg == "--trace" ||
                   arg == "--sound-log" || arg == "--screenshot" || arg == "--screen-text") {
            std::string& into = arg == "--replay"       ? o.replay
                                : arg == "--record"     ? o.record
                                : arg == "--trace"      ? o.trace
                                : arg == "--sound-log"  ? o.soundLog
                                : arg == "--screenshot" ? o.screenshot
                                                        : o.screenText;
            if (!hasValue || text.empty()) return fail(std::string(arg) + " needs a file name");
            into = text;
        } else if (arg == "--games") {
            o.games = true;
        } else if (arg == "--verify") {
            if (!hasValue || text.empty()) return fail("--verify needs a recording");
            o.verify = true;
            o.verifyFiles.push_back(text);
        } else if (arg == "--scale") {
            if (!hasValue) return fail("--scale needs a number");
            long n = 0;
            if (!parseWhole(text, 1, 16, n))
                return fail("--scale takes a whole number from 1 to 16");
            w.scale = static_cast<int>(n);
            w.given.scale = true;
        } else if (arg == "--speed") {
            if (!hasValue) return fail("--speed needs a number");
            if (!parseNumber(text, 0.25, 8, w.speed))
                return fail("--speed takes a number from 0.25 to 8");
        } else if (arg == "--volume") {
            if (!hasValue) return fail("--volume needs a number");
            long n = 0;
            if (!parseWhole(text, 0, 100, n))
                return fail("--volume takes a whole number from 0 to 100");
            w.volume = static_cast<int>(n);
            w.given.volume = true;
        } else if (arg == "--key-repeat") {
            if (!hasValue) return fail("--key-repeat needs DELAY,RATE or off");
            const auto repeat = parseKeyRepeat(text);
            if (!repeat)
                return fail(
                    "--key-repeat takes DELAY,RATE (250 to 1000 ms, 2 to 30 a second) or off");
            w.keyRepeat = *repeat;
            w.given.keyRepeat = true;
        } else if (arg == "--aspect") {
            if (!hasValue) return fail("--aspect needs classic or square");
            if (text == "classic")
                w.aspect = AspectMode::classic;
            else if (text == "square")
                w.aspect = AspectMode::square;
            else
                return fail("--aspect takes classic or square");
            w.given.aspect = true;
        }
    }
    if (o.help || o.version) return o;
    if (!o.page.empty() && o.share.empty()) return fail("--page goes with --share FILE");
    if (!o.share.empty() && o.page.empty())
        return fail("--share needs --page URL, the address of the web page");
    if (o.verify || o.games || !o.share.empty()) {
        // They replay and write nothing else: an option that would change a run has no run.
        const char* const self = o.verify ? "--verify" : o.games ? "--games" : "--share";
        const std::pair<const char*, bool> others[] = {
            {"--games", o.verify && o.games},
            {"--share", (o.verify || o.games) && !o.share.empty()},
            {"--headless", o.headless},
            {"--replay", !o.replay.empty()},
            {"--record", !o.record.empty()},
            {"--trace", !o.trace.empty()},
            {"--sound-log", !o.soundLog.empty()},
            {"--screenshot", !o.screenshot.empty()},
            {"--screen-text", !o.screenText.empty()},
        };
        for (const auto& [name, given] : others)
            if (given) return fail(std::string(self) + " cannot be given with " + name);
        return o;
    }
    if (o.headless && o.replay.empty()) return fail("--headless needs --replay FILE");
#ifdef ROVENDA_NO_PNG
    if (!o.screenshot.empty()) return fail("this build writes no screenshots (built without PNG)");
#endif
    return o;
}

}  // namespace rovenda
