/*
 * Turns the command line into Options and writes the usage text, both from the one table `rows`.
 * parseOptions walks argv, looks each name up with findOption, fetches the value if the row takes
 * one, and hands it to the row's take function, which checks and stores it. Only after the whole
 * walk are the combinations checked, by scoresProblem and the end of parseOptions, so the order of
 * the options does not matter there. A new option therefore needs a row and, if it cannot go with
 * others, a rule in those checks.
 */
#include "app/options.h"

#include "app/share.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts/core/daily.h"

#ifdef ROVENDA_HAVE_VIDEO
#include "hosts/video/video_kind.h"
#endif

namespace rovenda {

namespace {

// The ways a row takes its value into the options, as plain functions, so that the row of
// a switch or of a file needs no code of its own.
template <bool Options::*field>
bool takeSwitch(const std::string&, Options& o) {
    o.*field = true;
    return true;
}

// The member is a template argument, so each use is a plain function of its own whose address fits
// OptionRow::take. An empty value is stored but reported as false, on which parseOptions drops the
// whole Options.
template <std::string Options::*field>
bool takeFile(const std::string& value, Options& o) {
    o.*field = value;
    return !value.empty();
}

// The text must be a number to its last character: "5x" and "" are refused. A number too large for
// a long comes back from strtol as the nearest limit of the type, which lies outside the ranges
// used in the table. `into` is left alone on failure.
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
    // Written as "not inside the range" because strtod also reads "nan": each comparison with it
    // is false, so a test for x < low or x > high would let it through.
    if (end == text.c_str() || *end != '\0' || !(x >= low && x <= high)) return false;
    into = x;
    return true;
}

// Every option of the program, in the order --help shows them.
constexpr OptionRow rows[] = {
    {"FILE",
     "",
     "replay the recording FILE in the window, as --replay FILE does\n"
     "(as a file manager opens a recording)",
     "",
     "",
     "",
     takeFile<&Options::replay>,
     {},
     true},
    {"--record", "FILE", "write a recording of the run to FILE", "a file name", "", "",
     takeFile<&Options::record>},
    {"--replay", "FILE", "play a recording back (in the window, or with --headless)", "a file name",
     "", "", takeFile<&Options::replay>},
    {"--headless", "", "no window and no sound: run --replay FILE as fast as possible", "", "", "",
     takeSwitch<&Options::headless>},
    {"--trace", "FILE", "write the game's trace to FILE", "a file name", "", "",
     takeFile<&Options::trace>},
    {"--sound-log", "FILE", "write every request to the sound services to FILE", "a file name", "",
     "", takeFile<&Options::soundLog>},
    {"--screenshot", "FILE", "write the screen as it is at the end, as a PNG, to FILE",
     "a file name", "", "", takeFile<&Options::screenshot>},
    {"--screen-text", "FILE", "write the text grid as it is at the end to FILE", "a file name", "",
     "", takeFile<&Options::screenText>},
    {"--verify", "FILE...",
     "replay each recording headless and print a line of what it\n"
     "proves: its digest, skill, score, balls, length, last screen",
     "a recording", "", "",
     [](const std::string& v, Options& o) {
         // Setting verify also changes how parseOptions reads on: this row takes the first
         // recording, and the plain arguments that follow are added to verifyFiles there.
         o.verify = true;
         o.verifyFiles.push_back(v);
         return !v.empty();
     }},
    {"--games", "", "list the games the window kept (date, skill, score, length)", "", "", "",
     takeSwitch<&Options::games>},
    {"--share", "FILE", "print a link that replays the recording FILE in the web\npage at --page",
     "a recording", "", "", takeFile<&Options::share>},
    {"--page", "URL", "the address of the web page that --share's link opens", "the page's address",
     "", "", takeFile<&Options::page>},
    {"--submit", "FILE...",
     "send each recording to the score table at --server, which\n"
     "replays it: its rank and link, or why it was refused",
     "a recording", "", "",
     [](const std::string& v, Options& o) {
         // As with --verify, the row takes the first file and the flag makes parseOptions collect
         // the rest.
         o.submit = true;
         o.submitFiles.push_back(v);
         return !v.empty();
     }},
    {"--scores", "", "print the score table at --server, best first", "", "", "",
     takeSwitch<&Options::scores>},
    {"--server", "URL", "the score table's address, for --submit and --scores",
     "the server's address", "", "", takeFile<&Options::server>},
    {"--name", "NAME", "the player's name that --submit enters", "a name", "", "",
     takeFile<&Options::name>},
    {"--skill", "N", "--scores shows the board of one skill (1 to 10)", "a number",
     "a number from 1 to 10", "",
     [](const std::string& v, Options& o) {
         // The number is parsed just to check its range; the option keeps the text as it was
         // typed.
         double x = 0;
         if (!parseNumber(v, 1, 10, x)) return false;
         o.skill = v;
         return true;
     }},
    {"--daily", "[DATE]",
     "play today's challenge (every player gets the same serves);\n"
     "with --scores, the board of today's or DATE's (YYYY-MM-DD)",
     "", "a date, YYYY-MM-DD", "",
     [](const std::string& v, Options& o) {
         o.daily = true;
         // Without a date the flag alone is set: today's challenge, or today's board with
         // --scores. A date that dailyChallenge does not know makes the row fail.
         if (v.empty()) return true;
         o.dailyDate = v;
         return dailyChallenge(v).has_value();
     }},
    {"--limit", "N", "the rows --scores prints (1 to 100000, default 100)", "a number",
     "a whole number from 1 to 100000", "",
     [](const std::string& v, Options& o) {
         long n = 0;
         if (!parseWhole(v, 1, 100000, n)) return false;
         o.limit = static_cast<int>(n);
         // The default is 100 as well, so the value cannot show whether --limit was given;
         // scoresProblem needs to know that to refuse it without --scores.
         o.limitGiven = true;
         return true;
     }},
    {"--video", "FILE",
     "render --replay FILE to a video: .webm (with its sound),\n"
     ".png or .apng (animated PNG) or .gif, N x 320 x 240 (--scale,\n"
     "default 2)",
     "a file name", "", "", takeFile<&Options::video>},
    {"--scale", "N",
     "window size: N (1 to 16) times 320 x 240, or 320 x 200 with\n"
     "square pixels (default 3: 960 x 720)",
     "a number", "a whole number from 1 to 16", "",
     [](const std::string& v, Options& o) {
         long n = 0;
         if (!parseWhole(v, 1, 16, n)) return false;
         o.window.scale = static_cast<int>(n);
         // The `given` flags mark what the command line set: "--scale 3" leaves the same number as
         // the default does.
         o.window.given.scale = true;
         return true;
     }},
    {"--aspect", "classic|square", "4:3 picture as on the old monitor (default), or square pixels",
     "classic or square", "classic or square", "aspect",
     [](const std::string& v, Options& o) {
         if (v != "classic" && v != "square") return false;
         o.window.aspect = v == "square" ? AspectMode::square : AspectMode::classic;
         o.window.given.aspect = true;
         return true;
     }},
    {"--integer-scale", "", "enlarge by whole numbers only, keeping the shape, centred", "", "",
     "integer-scale",
     [](const std::string&, Options& o) {
         o.window.integerScale = o.window.given.integerScale = true;
         return true;
     }},
    {"--fullscreen", "", "start in desktop-size fullscreen (Alt+Enter toggles)", "", "",
     "fullscreen",
     [](const std::string&, Options& o) {
         o.window.fullscreen = o.window.given.fullscreen = true;
         return true;
     }},
    {"--mute", "", "play without sound", "", "", "",
     [](const std::string&, Options& o) {
         o.window.mute = true;
         return true;
     }},
    {"--volume", "N", "sound volume, 0 to 100 (default 100)", "a number",
     "a whole number from 0 to 100", "volume",
     [](const std::string& v, Options& o) {
         long n = 0;
         if (!parseWhole(v, 0, 100, n)) return false;
         o.window.volume = static_cast<int>(n);
         o.window.given.volume = true;
         return true;
     }},
    {"--key-repeat", "DELAY,RATE|off",
     "a held key repeats after DELAY ms (250 to 1000),\n"
     "RATE times a second (2 to 30); default 250,30",
     "DELAY,RATE or off", "DELAY,RATE (250 to 1000 ms, 2 to 30 a second) or off", "key-repeat",
     [](const std::string& v, Options& o) {
         // Both numbers, or "off", are read in one go: when the text is not understood, neither
         // the repeat nor its `given` flag changes.
         const auto repeat = keyRepeatFromText(v);
         if (!repeat) return false;
         o.window.keyRepeat = *repeat;
         o.window.given.keyRepeat = true;
         return true;
     }},
    {"--speed", "X", "game speed, 0.25 to 8 (default 1: 30 steps a second)", "a number",
     "a number from 0.25 to 8", "",
     [](const std::string& v, Options& o) { return parseNumber(v, 0.25, 8, o.window.speed); }},
    {"--help", "", "show this text", "", "", "", takeSwitch<&Options::help>, "-h"},
    {"--version", "", "show the version", "", "", "", takeSwitch<&Options::version>},
};

std::string makeUsage() {
    std::string text =
        "usage: rovenda [options] [FILE]\n"
        "\n"
        "Plays Rovenda in a window. Options (--opt=VALUE works as well as --opt VALUE):\n";
    for (const OptionRow& row : rows) text += usageLines(row);
    text +=
        "Keys: Pause pauses, Print Screen or Scroll Lock saves a picture, Alt+Enter toggles\n"
        "fullscreen. The window keeps these keys to itself: none of them is ever a game key.\n"
        "In a replay: . steps one read, [ and ] slow down and speed up, Left and Right jump\n"
        "ten seconds back and on, Page Up and Page Down a ball back and on.\n";
    return text;
}

}  // namespace

// The span looks into a table of static lifetime, so it and the rows stay valid for the whole run.
std::span<const OptionRow> optionTable() { return rows; }

std::string usageLines(const OptionRow& row) {
    // The descriptions start in one column; a longer name and value take two spaces.
    constexpr std::size_t column = 23;
    // Appended piece by piece: GCC 12's -Wrestrict misreads the temporaries of
    // `"..." + std::string` in an optimised build.
    std::string line = "  ";
    // The short name comes first and counts towards the width: "  -h, --help" is 12 characters, so
    // 11 spaces follow.
    if (!row.shortName.empty()) {
        line += row.shortName;
        line += ", ";
    }
    line += row.name;
    if (!row.value.empty()) {
        line += ' ';
        line += row.value;
    }
    // "  --record FILE" is 15 characters and gets 8 spaces, up to column 23. "  --aspect
    // classic|square" is 25, already past the column, and gets 2, so its description starts at 27.
    line.append(line.size() + 2 <= column ? column - line.size() : 2, ' ');
    for (const char c : row.help) {
        line += c;
        // A further line of the description starts in the column even when the first one was
        // pushed to the right.
        if (c == '\n') line.append(column, ' ');
    }
    line += '\n';
    return line;
}

const std::string& usageText() {
    // Built on the first call and kept, so the reference returned stays good and later calls cost
    // nothing.
    static const std::string text = makeUsage();
    return text;
}

namespace {

const OptionRow* findOption(std::string_view name) {
    // The positional row is passed over, since "FILE" is a placeholder and not something to type.
    // The test for an empty short name matters for an empty argument, which would otherwise match
    // the first row that has none.
    for (const OptionRow& o : rows)
        if (!o.positional && (o.name == name || (!o.shortName.empty() && o.shortName == name)))
            return &o;
    return nullptr;
}

// Counts the single-character insertions, deletions and replacements that turn a into b, with one
// row of the usual table kept in memory. After round i, row[j] is the distance between the first i
// characters of a and the first j of b. Two swapped letters cost 2: "--sacle" is 2 away from
// "--scale".
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The old row[0] is the diagonal neighbour of column 1, so it is saved before it is
        // overwritten.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // row[j] is about to be overwritten, but the next column still needs the old value as
            // its diagonal.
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
    for (const OptionRow& o : rows) {
        std::size_t d = editDistance(typed, o.name);
        // A beginning counts as one mistake however much is missing: "--full" is 6 away from
        // "--fullscreen" but gets 1. Four characters are asked for, so that "--" and one letter do
        // not pass as an abbreviation.
        if (typed.size() >= 4 && o.name.substr(0, typed.size()) == typed) d = 1;
        // On a tie the earlier row stays: "--sc" begins several names, and "--screenshot" is
        // suggested because it comes first in the table.
        if (best.empty() || d < bestDistance) {
            best = o.name;
            bestDistance = d;
        }
    }
    // "--scale" has 7 characters and so allows 2 mistakes, enough for "--sacle". When even the
    // nearest name is too far off, the empty result tells parseOptions to suggest nothing.
    return bestDistance <= std::max<std::size_t>(1, best.size() / 3) ? best : std::string_view{};
}

// The first option given that belongs to a run (its host or an output), or nullptr: the
// commands that only replay or ask a server have no run.
const char* runOptionGiven(const Options& o) {
    // The order here decides which option the message names when several were given. A bare FILE
    // is stored in replay, so it is reported as "--replay". The names are literals and outlive
    // this array.
    const std::pair<const char*, bool> run[] = {
        {"--headless", o.headless},
        {"--replay", !o.replay.empty()},
        {"--record", !o.record.empty()},
        {"--trace", !o.trace.empty()},
        {"--sound-log", !o.soundLog.empty()},
        {"--screenshot", !o.screenshot.empty()},
        {"--screen-text", !o.screenText.empty()},
        {"--video", !o.video.empty()},
    };
    for (const auto& [name, given] : run)
        if (given) return name;
    return nullptr;
}

// What --submit, --scores and their options need, and what they cannot go with.
std::optional<std::string> scoresProblem(const Options& o) {
    if (o.submit && o.scores) return "--submit cannot be given with --scores";
    // Neither command was given, so the options that serve them alone are refused. --daily without
    // a date passes, since it also starts a game.
    if (!o.submit && !o.scores) {
        if (!o.server.empty()) return "--server goes with --submit or --scores";
        if (!o.name.empty()) return "--name goes with --submit FILE...";
        if (!o.skill.empty()) return "--skill goes with --scores";
        if (o.limitGiven) return "--limit goes with --scores";
        if (!o.dailyDate.empty()) return "--daily DATE goes with --scores; --daily plays today's";
        return std::nullopt;
    }
    const char* self = o.submit ? "--submit" : "--scores";
    if (o.server.empty()) return std::string(self) + " needs --server URL, the table's address";
    if (o.submit && o.name.empty()) return "--submit needs --name NAME, the player's name";
    // The message picks from the same three options in the same order as the test, so it names one
    // that was really given.
    if (o.submit && (!o.skill.empty() || o.limitGiven || o.daily))
        return std::string("--submit cannot be given with ") + (!o.skill.empty() ? "--skill"
                                                                : o.limitGiven   ? "--limit"
                                                                                 : "--daily");
    if (o.scores && !o.name.empty()) return "--scores cannot be given with --name";
    if (o.scores && !o.skill.empty() && o.daily)
        return "--scores takes --skill N or --daily, not both: a day's challenge has one skill";
    // The commands are looked at before the run options, and the first found is the one named;
    // nullptr from runOptionGiven means there is no conflict.
    const char* other = o.verify           ? "--verify"
                        : o.games          ? "--games"
                        : !o.share.empty() ? "--share"
                                           : runOptionGiven(o);
    if (other != nullptr) return std::string(self) + " cannot be given with " + other;
    return std::nullopt;
}

}  // namespace

// Works in two passes: the loop reads and checks each argument by itself, then the rules below it
// compare the finished options with one another. A failure in either drops everything read so far.
std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error) {
    Options o;
    // Returns the empty result itself, so that an error can be set and the function left in one
    // statement.
    auto fail = [&](const std::string& message) -> std::optional<Options> {
        error = message;
        return std::nullopt;
    };
    bool optionsEnded = false;  // after "--", every argument is a file
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Only the first "--" ends the options; a second one is taken as a file of that name.
        if (arg == "--" && !optionsEnded) {
            optionsEnded = true;
            continue;
        }
        // The recordings after --verify and --submit; else the one to replay.
        const bool listing = o.verify || o.submit;
        if ((optionsEnded || (!arg.empty() && arg[0] != '-')) && !listing) {
            if (!o.replay.empty())
                return fail("one recording at a time: " + o.replay + " and " + std::string(arg));
            o.replay = arg;
            continue;
        }
        // With the options ended, an argument gets this far just when --verify or --submit is
        // collecting; this is how they take a file whose name starts with "-".
        if (optionsEnded) {
            (o.verify ? o.verifyFiles : o.submitFiles).emplace_back(arg);
            continue;
        }
        // GNU's --name=value beside --name value.
        std::optional<std::string> attached;
        if (arg.substr(0, 2) == "--") {
            // Cut at the first "=", so "--name=a=b" gives the value "a=b". An empty value still
            // counts as attached: "--mute=" is told that it takes no value, and "--record=" that
            // it needs a file name.
            if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
                attached = std::string(arg.substr(eq + 1));
                arg = arg.substr(0, eq);
            }
        }
        // The recordings after --verify ("-" is standard input) and --submit.
        if ((o.verify || o.submit) && !attached &&
            (arg.substr(0, 1) != "-" || (o.verify && arg == "-"))) {
            (o.verify ? o.verifyFiles : o.submitFiles).emplace_back(arg);
            continue;
        }
        const OptionRow* option = findOption(arg);
        if (option == nullptr) {
            // Plain words were taken as files above, so an argument without a leading "-" that
            // gets here is an empty one. A value after "=" is already cut off, so "--sacle=3" is
            // still matched with "--scale".
            std::string message = arg.substr(0, 1) == "-" ? "unknown option: " + std::string(arg)
                                                          : "not an option: " + std::string(arg);
            if (const std::string_view near = nearestOption(arg); !near.empty())
                message += "; did you mean " + std::string(near) + "?";
            return fail(message);
        }
        const bool takesValue = !option->value.empty();
        // "[DATE]": a value that may be left out; one that does not start with "-" is it.
        const bool optionalValue = takesValue && option->value.front() == '[';
        if (!takesValue && attached) return fail(std::string(arg) + " takes no value");
        std::string value;
        // The next argument is used up unless it starts with "-": "--daily --scores" has no date,
        // while in "--daily game.rec" the file name is read as one and refused. To replay or play
        // something else as well, the option has to come last or before another option.
        if (optionalValue) {
            if (attached)
                value = *attached;
            else if (i + 1 < argc && argv[i + 1][0] != '-')
                value = argv[++i];
        } else if (takesValue) {
            // The next argument is the value whatever it starts with, so "--volume -5" reaches the
            // row and is answered with the range it takes.
            if (attached)
                value = *attached;
            else if (i + 1 < argc)
                value = argv[++i];
            else
                return fail(std::string(arg) + " needs " + std::string(option->needs));
        }
        if (!option->take(value, o)) {
            // A file name that is empty is missing; any other value is out of its range.
            if (option->takes.empty())
                return fail(std::string(arg) + " needs " + std::string(option->needs));
            // "--scale 99" gets "--scale takes a whole number from 1 to 16"; a bare "--scale" was
            // stopped above with "--scale needs a number".
            return fail(std::string(arg) + " takes " + std::string(option->takes));
        }
    }
    // These two come before the combination rules, so "--help --headless" still shows the help. An
    // unknown option or a bad value anywhere on the line has already failed in the loop.
    if (o.help || o.version) return o;
    if (const auto problem = scoresProblem(o)) return fail(*problem);
    // scoresProblem has refused the run options and the other commands beside these two, so the
    // rules for runs below do not concern them.
    if (o.submit || o.scores) return o;
    // --page and --share need each other, and both halves are checked before the address itself is
    // looked at.
    if (!o.page.empty() && o.share.empty()) return fail("--page goes with --share FILE");
    if (!o.share.empty() && o.page.empty())
        return fail("--share needs --page URL, the address of the web page");
    if (!o.page.empty() && !pageAddress(o.page))
        return fail("--page takes the web page's address, starting with http:// or https://");
    if (o.verify || o.games || !o.share.empty()) {
        // They replay and write nothing else: an option that would change a run has no run.
        const char* const self = o.verify ? "--verify" : o.games ? "--games" : "--share";
        // `self` is the first of the three commands that is set, so just the ones after it need
        // looking for, then the options of a run.
        const char* other = o.verify && o.games                         ? "--games"
                            : (o.verify || o.games) && !o.share.empty() ? "--share"
                                                                        : runOptionGiven(o);
        if (other != nullptr) return fail(std::string(self) + " cannot be given with " + other);
        return o;
    }
    // --scores has returned by now, so --daily means a game to play here, and dailyDate is empty.
    // A bare FILE counts as --replay. --record is not refused: a day's game may be recorded.
    if (o.daily && (!o.replay.empty() || o.headless || !o.video.empty()))
        return fail("--daily plays a new game: it cannot be given with " +
                    std::string(!o.replay.empty() ? "--replay"
                                : o.headless      ? "--headless"
                                                  : "--video"));
    if (o.headless && o.replay.empty()) return fail("--headless needs --replay FILE");
    if (!o.video.empty()) {
#ifndef ROVENDA_HAVE_VIDEO
        // The row stays in the table in such a build, so the user reads why there is no video
        // instead of "unknown option".
        return fail("this build makes no videos (built without FFmpeg's libraries)");
#else
        // The ending is checked before the need for --replay, so with both wrong the file name is
        // reported first.
        if (!videoKindOf(o.video))
            return fail("--video takes a file ending in .webm, .png, .apng or .gif: " + o.video);
        if (o.replay.empty()) return fail("--video needs --replay FILE");
#endif
    }
#ifdef ROVENDA_NO_PNG
    // Refused here, before a run starts, and not when the picture would be written at its end.
    if (!o.screenshot.empty()) return fail("this build writes no screenshots (built without PNG)");
#endif
    return o;
}

}  // namespace rovenda
