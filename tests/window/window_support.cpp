/*
 * Starts X11 servers, window managers and small command-line clients as child processes, and turns
 * their output into values a test can compare. An XvfbServer has to be up first: its display
 * string is what WindowManager and the window queries take, and each query starts a fresh client
 * through runTool with DISPLAY set to it. Screen pictures go from xwd's output through readXwd
 * into an Image. Recorded sound takes a separate path: readSamples loads it, analyseSound cuts it
 * at silences, splitTones divides each stretch by pitch and mergeSlivers tidies the result.
 */
#include "tests/window/window_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <thread>

#include "picture/png_writer.h"

namespace rovenda::window_testing {

namespace {

// Reads the 32-bit word number `index`, most significant byte first, so bytes 00 00 01 02 give
// 258. The caller must have checked that the string holds (index + 1) * 4 bytes.
std::uint32_t field(const std::string& bytes, std::size_t index) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(bytes[index * 4 + i]);
    return v;
}

// Counts the zero bits below a channel's mask: 0xff00 gives 8. The test for 0 keeps an empty mask
// from looping forever.
int shiftOf(std::uint32_t mask) {
    int s = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Reads an XWD file of 24 or 32 bits a pixel.
std::optional<Image> readXwd(const std::string& bytes) {
    // 25 words are 100 bytes, which covers the highest word read below, number 19.
    constexpr std::size_t headerFields = 25;
    if (bytes.size() < headerFields * 4) return std::nullopt;
    const std::uint32_t headerSize = field(bytes, 0);
    const std::uint32_t version = field(bytes, 1);
    const std::uint32_t format = field(bytes, 2);
    const int width = static_cast<int>(field(bytes, 4));
    const int height = static_cast<int>(field(bytes, 5));
    const std::uint32_t byteOrder = field(bytes, 7);
    const std::uint32_t bitsPerPixel = field(bytes, 11);
    const std::uint32_t bytesPerLine = field(bytes, 12);
    const std::uint32_t masks[3] = {field(bytes, 14), field(bytes, 15), field(bytes, 16)};
    const std::uint32_t colours = field(bytes, 19);
    constexpr std::uint32_t zPixmap = 2;
    if (version != 7 || format != zPixmap || (bitsPerPixel != 32 && bitsPerPixel != 24))
        return std::nullopt;
    // The pixels follow the header, whose stated size also takes in the window's name, and a
    // colour table of 12 bytes an entry.
    const std::size_t start = headerSize + static_cast<std::size_t>(colours) * 12;
    if (bytes.size() <
        start + static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(height))
        return std::nullopt;
    Image image{width, height,
                std::vector<std::uint32_t>(static_cast<std::size_t>(width * height))};
    const std::size_t step = bitsPerPixel / 8;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows are bytesPerLine apart, not width * step, because a row may end in padding.
            const std::size_t at = start + static_cast<std::size_t>(y) * bytesPerLine +
                                   static_cast<std::size_t>(x) * step;
            std::uint32_t v = 0;
            for (std::size_t i = 0; i < step; ++i) {
                const std::uint32_t b = static_cast<unsigned char>(bytes[at + i]);
                // Byte order 0 puts the least significant byte first. With three bytes 11 22 33
                // (hex), v becomes 0x332211 for order 0 and 0x112233 otherwise.
                v |= byteOrder == 0 ? b << (8 * i) : b << (8 * (step - 1 - i));
            }
            std::uint32_t rgb = 0;
            // Moves each channel down to bit 0 and appends it, red first. With masks ff0000, ff00
            // and ff, 0x123456 builds up as 0x12, 0x1234, 0x123456. The shift by 8 expects
            // channels of 8 bits.
            for (int c = 0; c < 3; ++c) rgb = (rgb << 8) | ((v & masks[c]) >> shiftOf(masks[c]));
            image.pixels[static_cast<std::size_t>(y * width + x)] = rgb;
        }
    }
    return image;
}

}  // namespace

ProcessOptions childOptions(std::vector<std::string> environment, std::string outPath,
                            std::string errPath, int passFd) {
    ProcessOptions options;
    options.environment = std::move(environment);
    options.outPath = std::move(outPath);
    options.errPath = std::move(errPath);
    options.passFd = passFd;
    return options;
}

// `argv` must hold at least the program's name. When the wait yields no result the return is -1
// and `out` keeps its old value; a program that ends with an error still has its output stored.
int runTool(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            std::string* out, std::chrono::milliseconds timeout) {
    RunningProcess child(argv.front(), {argv.begin() + 1, argv.end()}, childOptions(environment));
    const std::optional<ProcessResult> result = child.wait(timeout);
    if (!result) return -1;
    if (out != nullptr) *out = result->out;
    return result->status;
}

// Call it before SDL starts, since SDL reads these variables as it picks its drivers. The changes
// replace existing values and last for the rest of the process.
void useDisplayInThisProcess(const std::string& display, const TempDir& dir) {
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SDL_VIDEODRIVER");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", dir.file("audio.raw").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // An unset PATH becomes an empty list, so nothing is found. Empty entries, which a shell would
    // take as the current directory, are skipped below.
    std::istringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Waits for the server to report its display number through a pipe. If that fails, display_ stays
// empty and running() is false.
XvfbServer::XvfbServer(int width, int height) {
    int fds[2];
    // Close-on-exec keeps both original ends out of the child; the server gets its write end only
    // as descriptor 3, the number given to -displayfd.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -br: a black root, so that the window's first frame stands out on the screen.
    // -noreset: by default the server resets when its last client leaves, and a reset
    // drops every connection still in its handshake. The tests poll with short-lived
    // xdotool and xwd clients while the program connects, so without it the program's
    // connection is now and then cut, and SDL falls back to its offscreen driver.
    server_ = std::make_unique<RunningProcess>(
        "Xvfb",
        std::vector<std::string>{"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                                 "-br", "-noreset"},
        childOptions({}, {}, dir_.file("xvfb.log"), fds[1]));
    ::close(fds[1]);
    // This process must have closed its own write end by now, or a server that dies early would
    // never show as end of file and the loop would sit out its timeout.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The ten seconds apply to each byte, not to the whole number. A newline, end of file, error
    // or timeout ends the loop; "99" and a newline give ":99".
    while (::poll(&p, 1, 10000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

std::string XvfbServer::log() const { return readFile(dir_.file("xvfb.log")); }

// Asks politely first and kills only after five seconds. The last wait lets a killed server go
// before the members, with the directory holding its log, are destroyed.
XvfbServer::~XvfbServer() {
    if (!server_) return;
    server_->signal(SIGTERM);
    if (!server_->wait(5s)) server_->signal(SIGKILL);
    server_->wait(5s);
}

WindowManager::WindowManager(const std::string& display, bool debianKeys) {
    // Without openbox installed running() stays false, which a test can check.
    if (!onPath("openbox")) return;
    // Without a configuration of the user's, openbox reads Debian's
    // (/etc/xdg/openbox/rc.xml).
    std::filesystem::create_directories(dir_.file("c/openbox"));
    // The directory exists either way, but is left empty for Debian's keys. Otherwise this file,
    // with empty keyboard and mouse sections, takes precedence because XDG_CONFIG_HOME points
    // here.
    if (!debianKeys)
        writeFile(dir_.file("c/openbox/rc.xml"),
                  "<?xml version=\"1.0\"?>\n"
                  "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                  "  <keyboard></keyboard>\n  <mouse></mouse>\n"
                  "</openbox_config>\n");
    wm_ =
        std::make_unique<RunningProcess>("openbox", std::vector<std::string>{"--sm-disable"},
                                         childOptions({"DISPLAY=" + display, "HOME=" + dir_.path(),
                                                       "XDG_CONFIG_HOME=" + dir_.file("c")}));
    // Up once it answers for the desktops it manages.
    const auto end = std::chrono::steady_clock::now() + 10s;
    // The deadline is checked only between tries, so a hanging xdotool can stretch the wait past
    // ten seconds by runTool's own timeout.
    while (std::chrono::steady_clock::now() < end) {
        if (runTool({"xdotool", "get_desktop"}, {"DISPLAY=" + display}) == 0) {
            running_ = true;
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
}

// Writes the usual X form, such as 800x600+10+20; a negative position comes out as "+-5".
std::ostream& operator<<(std::ostream& out, const OuterGeometry& g) {
    return out << g.width << 'x' << g.height << '+' << g.x << '+' << g.y;
}

// Adds the frame's widths to the client area that xwininfo reports.
std::optional<OuterGeometry> outerGeometry(const std::string& display, const std::string& id) {
    std::string info, extents;
    if (runTool({"xwininfo", "-id", id}, {"DISPLAY=" + display}, &info) != 0 ||
        runTool({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}, {"DISPLAY=" + display}, &extents) != 0)
        return std::nullopt;
    // Takes the number after the first match of the label; atoi skips the spaces between. Case
    // matters: "Width:" does not match xwininfo's "Border width:".
    const auto field = [&](const std::string& name) -> std::optional<int> {
        const std::size_t at = info.find(name);
        if (at == std::string::npos) return std::nullopt;
        return std::atoi(info.c_str() + at + name.size());
    };
    const auto x = field("Absolute upper-left X:"), y = field("Absolute upper-left Y:");
    const auto w = field("Width:"), h = field("Height:");
    if (!x || !y || !w || !h) return std::nullopt;
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"; none without a frame.
    int left = 0, right = 0, top = 0, bottom = 0;
    // A window with no frame property has no '=' in the output, so all four widths stay 0 and the
    // outside equals the client area.
    const std::size_t eq = extents.find('=');
    if (eq != std::string::npos)
        std::sscanf(extents.c_str() + eq + 1, "%d, %d, %d, %d", &left, &right, &top, &bottom);
    // A client area of 800x600 at 105,130 with extents 5, 5, 25, 5 gives 810x630 at 100,105.
    return OuterGeometry{*x - left, *y - top, *w + left + right, *h + top + bottom};
}

// The exit status is ignored: a failed xprop gives whatever it printed, and a timeout gives an
// empty string.
std::string windowStates(const std::string& display, const std::string& id) {
    std::string out;
    runTool({"xprop", "-id", id, "_NET_WM_STATE"}, {"DISPLAY=" + display}, &out);
    return out;
}

// An empty title and a failed read look the same to the caller. Trailing newlines are dropped, as
// xdotool ends its output with one.
std::string windowTitle(const std::string& display, const std::string& id) {
    std::string out;
    if (runTool({"xdotool", "getwindowname", id}, {"DISPLAY=" + display}, &out) != 0) return "";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::optional<std::string> findWindow(const std::string& display, const std::string& title,
                                      std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Tries at least once, even with a timeout of 0.
    do {
        std::string out;
        // xdotool takes the name as a regular expression, so special characters in `title` keep
        // their meaning there. The anchors stop "Game" from matching "Game 2".
        if (runTool({"xdotool", "search", "--name", "^" + title + "$"}, {"DISPLAY=" + display},
                    &out) == 0) {
            // With several matches the first id listed is used.
            const std::string id = out.substr(0, out.find('\n'));
            if (!id.empty()) return id;
        }
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

std::optional<Image> captureWindow(const std::string& display, const std::string& window) {
    std::string bytes;
    std::vector<std::string> argv = {"xwd", "-silent"};
    // xwd has separate options for the root window and for an id. Naming no output file makes it
    // write the picture to standard output, where runTool collects it.
    if (window == "root") {
        argv.push_back("-root");
    } else {
        argv.push_back("-id");
        argv.push_back(window);
    }
    if (runTool(argv, {"DISPLAY=" + display}, &bytes) != 0) return std::nullopt;
    return readXwd(bytes);
}

bool writeImagePng(const std::string& path, const Image& image) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = writePng(f, image.width, image.height, image.pixels);
    // fclose comes first in the test so that the file is closed even when writing failed; its
    // result also catches data that could not be flushed.
    return std::fclose(f) == 0 && ok;
}

namespace {

// Shorter runs of zeros remain part of the tone around them, since a waveform may touch zero for a
// few samples.
constexpr std::size_t silenceSamples = 16;

// The tones of one stretch of sound (no silence in it), split where the spacing of the
// zero crossings changes by more than a tenth.
void splitTones(const std::vector<std::int16_t>& s, std::size_t begin, std::size_t end, int rate,
                std::vector<SoundRun>& runs) {
    // Positions in samples, with fractions, so that the spacing is finer than one sample.
    std::vector<double> crossings;
    for (std::size_t i = begin + 1; i < end; ++i) {
        // Zero counts as positive, so a wave resting on zero makes no extra crossings.
        const bool a = s[i - 1] >= 0, b = s[i] >= 0;
        if (a == b) continue;
        const double d = static_cast<double>(s[i - 1]) - s[i];
        // Interpolates on a straight line: from 300 to -100 the crossing lies 300 / 400 = 0.75 of
        // the way to the next sample.
        crossings.push_back(static_cast<double>(i - 1) + (d != 0 ? s[i - 1] / d : 0.5));
    }
    double runStart = static_cast<double>(begin);
    std::size_t first = 0;  // first crossing of the current run
    // Ends the current run at crossing `last`. Two crossings make one period: 10 gaps spanning 500
    // samples at a rate of 48000 give 10 * 48000 / 1000 = 480 Hz. A run with a single crossing has
    // no gap to measure and gets frequency 0.
    auto close = [&](std::size_t last, double runEnd) {
        const std::size_t halves = last - first;
        const double span = crossings[last] - crossings[first];
        const double frequency = halves > 0 && span > 0 ? halves * rate / (2 * span) : 0;
        runs.push_back({frequency, runStart / rate, (runEnd - runStart) / rate});
    };
    for (std::size_t k = 1; k + 1 < crossings.size(); ++k) {
        if (k - first < 2) continue;  // too few half periods yet to tell
        const double mean = (crossings[k] - crossings[first]) / static_cast<double>(k - first);
        const double next = crossings[k + 1] - crossings[k];
        // With a mean gap of 50 samples, a next gap of 56 starts a new run and one of 54 does not.
        if (std::abs(next - mean) > 0.1 * mean) {
            // The entry changed somewhere between these two crossings.
            const double boundary = (crossings[k] + crossings[k + 1]) / 2;
            close(k, boundary);
            runStart = boundary;
            // The gap across the change counts towards neither run's frequency, though its time is
            // shared between them.
            first = k + 1;
        }
    }
    // A stretch that never changes sign has no pitch to measure. It must leave here, because
    // close() indexes the crossings.
    if (crossings.empty()) {
        runs.push_back({0, runStart / rate, (static_cast<double>(end) - runStart) / rate});
        return;
    }
    close(crossings.size() - 1, static_cast<double>(end));
}

// Within two percent of the higher one: 440 and 447 match, 440 and 450 do not. Frequency 0 matches
// nothing, not even another 0.
bool sameTone(double f, double g) {
    return f > 0 && g > 0 && std::abs(f - g) < 0.02 * std::max(f, g);
}

// Where one entry gives way to the next in mid-period, the crossings around the change
// make a sliver of a run of no real frequency: it goes to the neighbour nearest in pitch,
// and neighbours of one pitch become one run again.
void mergeSlivers(std::vector<SoundRun>& runs, std::size_t from) {
    // Shorter than any entry the game plays (its shortest, a note's silence, lasts 64 ms).
    constexpr double sliver = 0.003;
    // Only runs from `from` on are touched, so earlier stretches and silences stay as they are. A
    // lone run is kept however short it is.
    for (std::size_t i = from; i < runs.size();) {
        if (runs[i].length >= sliver || runs.size() - from < 2) {
            ++i;
            continue;
        }
        const bool hasLeft = i > from, hasRight = i + 1 < runs.size();
        // The logarithm compares ratios, as pitch does: 220 and 880 are equally far from 440. A
        // run without a frequency counts as very far, so a pitched neighbour wins.
        const auto distance = [&](std::size_t k) {
            const double f = runs[k].frequency, g = runs[i].frequency;
            return f > 0 && g > 0 ? std::abs(std::log(f / g)) : 1e9;
        };
        const std::size_t into = !hasLeft                             ? i + 1
                                 : !hasRight                          ? i - 1
                                 : distance(i - 1) <= distance(i + 1) ? i - 1
                                                                      : i + 1;
        // Joining the right neighbour moves its start back; joining the left leaves it. The
        // absorbing run keeps its own frequency.
        runs[into].start = std::min(runs[into].start, runs[i].start);
        runs[into].length += runs[i].length;
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i));
        // Starts over on the shortened list; each restart follows an erase, so the loop ends.
        i = from;
    }
    // Stays on the same run after a merge, so a chain of equal tones folds into one.
    for (std::size_t i = from; i + 1 < runs.size();) {
        if (!sameTone(runs[i].frequency, runs[i + 1].frequency)) {
            ++i;
            continue;
        }
        const double total = runs[i].length + runs[i + 1].length;
        // Weighted by length: 0.3 s of 440 Hz and 0.1 s of 444 Hz become 0.4 s of 441 Hz.
        runs[i].frequency =
            (runs[i].frequency * runs[i].length + runs[i + 1].frequency * runs[i + 1].length) /
            total;
        runs[i].length = total;
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i + 1));
    }
}

}  // namespace

// `soundStart` marks the first sample not yet given to a run. The runs come out in order and
// adjoin, together covering the whole input; empty input gives none.
std::vector<SoundRun> analyseSound(const std::vector<std::int16_t>& s, int rate) {
    std::vector<SoundRun> runs;
    std::size_t i = 0;
    std::size_t soundStart = 0;
    while (i < s.size()) {
        if (s[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < s.size() && s[j] == 0) ++j;
        // Ten zeros amid sound are passed over and stay in the stretch, but zeros reaching the end
        // count as silence whatever their number.
        if (j - i >= silenceSamples || j == s.size()) {
            if (i > soundStart) {
                // Remembers where this stretch's runs begin, so that slivers cannot merge into the
                // silence before it.
                const std::size_t from = runs.size();
                splitTones(s, soundStart, i, rate, runs);
                mergeSlivers(runs, from);
            }
            runs.push_back({0, static_cast<double>(i) / rate, static_cast<double>(j - i) / rate});
            soundStart = j;
        }
        i = j;
    }
    // Sound that lasts to the final sample has no silence after it to close it in the loop.
    if (soundStart < s.size()) {
        const std::size_t from = runs.size();
        splitTones(s, soundStart, s.size(), rate, runs);
        mergeSlivers(runs, from);
    }
    return runs;
}

// `count` must be above 0, as the result is divided by it. Samples past the end are not read but
// still count in that division, so they weaken the result like silence.
double toneStrength(const std::vector<std::int16_t>& samples, std::size_t first, std::size_t count,
                    double frequency, int rate) {
    const double w = 2 * std::numbers::pi * frequency / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = first; i < first + count && i < samples.size(); ++i) {
        // A resonator tuned to w radians a sample: it builds up when the input holds that
        // frequency. Dividing by 32768 brings the samples to full scale 1.
        const double s0 = samples[i] / 32768.0 + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The squared magnitude at that frequency. Rounding can push it slightly below 0, so it is
    // clamped before the root.
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    // A sine of amplitude A builds a magnitude of about A * count / 2: 0.5 over 4800 samples gives
    // 1200, and 2 * 1200 / 4800 is 0.5 again.
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count);
}

// Takes the bytes in the machine's own order. An odd last byte, as in a file still being written,
// is dropped: 5 bytes give 2 samples.
std::vector<std::int16_t> readSamples(const std::string& path) {
    const std::string bytes = readFile(path);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    // (An empty file has no data to copy from: the device wrote nothing yet.)
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

}  // namespace rovenda::window_testing
