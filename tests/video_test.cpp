#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "picture/render.h"
#include "tests/support/headless_run.h"
#include "tests/support/process.h"
#include "tests/support/run_script.h"
#include "tests/support/video_reader.h"

using namespace std::chrono_literals;

// The video of a replay (--video), decoded again by FFmpeg's libraries: its frames are the
// headless screens of the reads the window would show at each tick, and its sound plays
// the tones of the sound log for their lengths from the moments they were asked for.
namespace rovenda::testing {
namespace {

constexpr double framesPerSecond = 30;

// Whether a sanitizer maps its shadow memory (terabytes of address space) into the program.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool shadowMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool shadowMemory = true;
#else
constexpr bool shadowMemory = false;
#endif
#else
constexpr bool shadowMemory = false;
#endif

std::string wonGame() { return readFile(std::string(ROVENDA_TEST_DATA) + "/won_game_again.rec"); }

// The first 700 reads of a won game: twenty seconds of play, with the serve, the paddle's
// moves and the tones of the ball's hits, and no wait for the sound yet.
std::string shortGame() { return cutRecording(wonGame(), 700); }

// The reads that found the keyboard buffer empty before read `read`: the window shows a
// tick for each.
std::uint64_t holdsBefore(const std::string& recording, std::uint64_t read) {
    return runRecording(recording, RunCut{.beforeRead = read}).holds;
}

struct Rendered {
    DecodedVideo video;
    std::string soundLog;
};

Rendered render(const std::string& recording, const std::string& name,
                const std::vector<std::string>& look, const std::set<int>& keep) {
    TempDir dir;
    writeFile(dir.file("in.rec"), recording);
    std::vector<std::string> args = {"--replay",     dir.file("in.rec"), "--video",
                                     dir.file(name), "--sound-log",      dir.file("sound.log")};
    args.insert(args.end(), look.begin(), look.end());
    const ProcessResult run = runRovenda(args);
    EXPECT_EQ(run.status, 0) << run.err;
    if (run.status != 0) return {};
    return {decodeVideo(dir.file(name), keep), readFile(dir.file("sound.log"))};
}

// Where the test looks at the screens: at the first read from each of these on that comes
// after a read that held, so that the window shows it at the tick that hold paid.
const std::vector<std::uint64_t> sampledReads = {31, 120, 258, 433, 489, 600, 690};

class VideoFrames : public ::testing::TestWithParam<const char*> {};

// Square pixels at scale 1: one video pixel a screen pixel, so the frame must be the
// headless screen itself.
TEST_P(VideoFrames, EachFrameIsTheScreenOfItsTickAndTheVideoPlaysAtTheGamesPace) {
    const std::string recording = shortGame();
    std::set<int> keep;
    std::vector<std::pair<std::uint64_t, int>> samples;  // read, frame that shows it
    for (std::uint64_t read : sampledReads) {
        // The first read from there on that comes after a hold.
        std::uint64_t holds = holdsBefore(recording, read);
        while (holdsBefore(recording, read - 1) == holds) holds = holdsBefore(recording, ++read);
        // The first hold is shown in frame 0.
        samples.emplace_back(read, static_cast<int>(holds) - 1);
        keep.insert(static_cast<int>(holds) - 1);
    }
    const HeadlessRun whole = runRecording(recording);
    ASSERT_EQ(whole.soundWaits, 0);  // no wait for the sound moves the ticks
    // One frame a tick, and the final screen for one more.
    const int frames = static_cast<int>(whole.holds) + 1;
    keep.insert(frames - 1);

    const Rendered r = render(recording, std::string("out.") + GetParam(),
                              {"--scale", "1", "--aspect", "square"}, keep);
    const DecodedVideo& v = r.video;
    ASSERT_EQ(v.width, 320);
    ASSERT_EQ(v.height, 200);
    ASSERT_EQ(static_cast<int>(v.frameTimes.size()), frames);
    // GIF counts its delays in hundredths, an animated PNG's last frame comes after the
    // sum of fractions.
    const double slack = v.codec == "gif" ? 0.0051 : v.codec == "apng" ? 0.002 : 0.0005;
    for (const int k : {0, 1, 2, 3, 100, frames - 1})
        EXPECT_NEAR(v.frameTimes[static_cast<std::size_t>(k)], k / framesPerSecond, slack)
            << "frame " << k;

    auto expectScreen = [&](const Screen& screen, int k, const std::string& what) {
        Frame expected;
        renderFrame(screen, expected);
        ASSERT_EQ(expected.width, 320);
        const std::vector<std::uint32_t>& got = v.frames.at(k);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < got.size(); ++i) differ += got[i] != expected.pixels[i];
        EXPECT_EQ(differ, 0u) << what << ": frame " << k;
    };
    for (const auto& [read, k] : samples)
        expectScreen(runRecording(recording, RunCut{.beforeRead = read}).screen, k,
                     "the screen before read " + std::to_string(read));
    expectScreen(whole.screen, frames - 1, "the final screen");
}

INSTANTIATE_TEST_SUITE_P(Kinds, VideoFrames, ::testing::Values("webm", "png", "gif"),
                         [](const auto& kind) { return std::string(kind.param); });

// The win's colour flashes are shown only while the game waits for its phrases to play:
// the screen of each wait is in the video, in their order, and the video ends on the
// final screen.
TEST(Video, TheScreensShownWhileTheSoundPlaysAreInTheVideo) {
    const std::string recording = wonGame();
    const HeadlessRun whole = runRecording(recording);
    ASSERT_GE(whole.soundWaits, 8);
    // The last eight: the phrases of the win, each with its colours.
    std::vector<std::pair<int, Screen>> waits;  // the ticks before it, its screen
    for (int n = whole.soundWaits - 7; n <= whole.soundWaits; ++n) {
        const HeadlessRun cut = runRecording(recording, RunCut{.atSoundWait = n});
        waits.emplace_back(static_cast<int>(cut.holds), cut.screen);
    }
    // A wait's screen comes no earlier than the ticks of the holds before it.
    std::set<int> keep;
    const int from = waits.front().first;
    for (int k = from; k < from + 30 * 30; ++k) keep.insert(k);
    const Rendered r = render(recording, "out.gif", {"--scale", "2", "--aspect", "square"}, keep);
    const DecodedVideo& v = r.video;
    ASSERT_EQ(v.width, 640);
    ASSERT_EQ(v.height, 400);

    // 640 x 400: the 320-wide screens in blocks of 2 x 2, the final 80-column text in
    // blocks of 1 x 2.
    auto sameAs = [&v](const std::vector<std::uint32_t>& got, const Screen& screen) {
        Frame expected;
        renderFrame(screen, expected);
        const int bx = v.width / expected.width;
        const int by = v.height / expected.height;
        for (int y = 0; y < v.height; ++y)
            for (int x = 0; x < v.width; ++x)
                if (got[static_cast<std::size_t>(y * v.width + x)] !=
                    expected.pixels[static_cast<std::size_t>(y / by * expected.width + x / bx)])
                    return false;
        return true;
    };
    int at = from;
    for (std::size_t n = waits.size() - 8; n < waits.size(); ++n) {
        const auto& [ticks, screen] = waits[n];
        at = std::max(at, ticks);
        while (v.frames.contains(at) && !sameAs(v.frames.at(at), screen)) ++at;
        ASSERT_TRUE(v.frames.contains(at))
            << "the screen of wait " << n + 1 << " is not in the video";
    }
    const int last = static_cast<int>(v.frameTimes.size()) - 1;
    ASSERT_TRUE(v.frames.contains(last)) << "the video goes on past " << from + 30 * 30;
    EXPECT_TRUE(sameAs(v.frames.at(last), whole.screen)) << "the last frame, " << last;
}

// Classic 4:3 at scale 5: each screen pixel a block of 5 x 6 video pixels, exactly.
TEST(Video, TheEnlargementIsWholeAndFourByThree) {
    const std::string recording = cutRecording(shortGame(), 120);
    const int k = static_cast<int>(holdsBefore(recording, 120)) - 1;
    const Rendered r = render(recording, "out.png", {"--scale", "5"}, {k});
    ASSERT_EQ(r.video.width, 1600);
    ASSERT_EQ(r.video.height, 1200);
    Frame screen;
    renderFrame(runRecording(recording).screen, screen);
    ASSERT_EQ(screen.width, 320);
    const std::vector<std::uint32_t>& got = r.video.frames.at(k);
    std::size_t differ = 0;
    for (int y = 0; y < 1200; ++y)
        for (int x = 0; x < 1600; ++x)
            differ += got[static_cast<std::size_t>(y * 1600 + x)] !=
                      screen.pixels[static_cast<std::size_t>((y / 6) * 320 + x / 5)];
    EXPECT_EQ(differ, 0u);
}

// The window's classic picture at twice 320 x 240 by default, with its sound unless muted.
TEST(Video, ByDefaultTwiceTheWindowsClassicPicture) {
    const std::string recording = cutRecording(shortGame(), 40);
    const Rendered r = render(recording, "out.webm", {}, {});
    EXPECT_EQ(r.video.width, 640);
    EXPECT_EQ(r.video.height, 480);
    EXPECT_EQ(r.video.codec, "vp9");
    EXPECT_EQ(r.video.soundCodec, "opus");
    // Muted, the WebM has no sound track at all.
    const Rendered muted = render(recording, "out.webm", {"--mute"}, {});
    EXPECT_EQ(muted.video.codec, "vp9");
    EXPECT_EQ(muted.video.soundCodec, "");
    EXPECT_EQ(muted.video.frameTimes.size(), r.video.frameTimes.size());
}

// An animated picture plays once and stops on its last frame, as the game ends on its last
// screen: a GIF loops only when it carries the looping application extension (NETSCAPE2.0),
// and an animated PNG plays as often as its acTL chunk says (0 is for ever).
TEST(Video, AnimatedPicturesPlayOnce) {
    const std::string recording = cutRecording(shortGame(), 60);
    TempDir dir;
    writeFile(dir.file("in.rec"), recording);
    for (const char* name : {"out.gif", "out.apng"}) {
        SCOPED_TRACE(name);
        const ProcessResult run =
            runRovenda({"--replay", dir.file("in.rec"), "--video", dir.file(name), "--scale", "1"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string bytes = readFile(dir.file(name));
        const DecodedVideo video = decodeVideo(dir.file(name), {});
        ASSERT_GT(video.frameTimes.size(), 1u);
        if (std::string(name) == "out.gif") {
            EXPECT_EQ(bytes.find("NETSCAPE2.0"), std::string::npos) << "the GIF loops";
            continue;
        }
        // acTL: length 8, then the number of frames and the number of plays, big-endian.
        const std::size_t at = bytes.find("acTL");
        ASSERT_NE(at, std::string::npos);
        ASSERT_LE(at + 12, bytes.size());
        auto word = [&](std::size_t i) {
            std::uint32_t v = 0;
            for (std::size_t k = 0; k < 4; ++k)
                v = (v << 8) | static_cast<unsigned char>(bytes[i + k]);
            return v;
        };
        EXPECT_EQ(word(at + 4), video.frameTimes.size()) << "frames";
        EXPECT_EQ(word(at + 8), 1u) << "plays";
    }
}

// A name that is no kind of video, or a video of no replay, is refused in one line
// before anything runs.
TEST(Video, AnOtherExtensionOrNoReplayIsAUsageError) {
    TempDir dir;
    writeFile(dir.file("in.rec"), shortGame());
    for (const std::string name : {"out.mp4", "out", "out.webm.txt", "webm", "out.jpeg"}) {
        const ProcessResult run =
            runRovenda({"--replay", dir.file("in.rec"), "--video", dir.file(name)});
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_NE(run.err.find("--video takes a file ending in .webm, .png, .apng or .gif"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;  // and "Try ..."
    }
    const ProcessResult run = runRovenda({"--video", dir.file("out.webm")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--video needs --replay FILE"), std::string::npos) << run.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.rec"});
}

// The codecs' libraries are the video module's: a run that makes no video does not map
// them (the dynamic linker, asked to, names every library it loads), one that does maps
// them then.
TEST(Video, OnlyARunThatMakesAVideoMapsTheCodecs) {
    TempDir dir;
    writeFile(dir.file("in.rec"), shortGame());
    ProcessOptions tracing;
    tracing.environment = {"LD_DEBUG=files"};
    const std::vector<std::vector<std::string>> runs = {
        {"--version"},
        {"--headless", "--replay", dir.file("in.rec"), "--screen-text", dir.file("end.txt")},
        {"--verify", dir.file("in.rec")},
        {"--replay", dir.file("in.rec"), "--video", dir.file("out.gif"), "--scale", "1"},
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        RunningProcess process(ROVENDA_BINARY, runs[i], tracing);
        const auto run = process.wait(120s);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->status, 0) << runs[i][0];
        const bool video = i + 1 == runs.size();
        EXPECT_EQ(run->err.find("file=libvpx") != std::string::npos, video) << runs[i][0];
        EXPECT_EQ(run->err.find("rovenda-video") != std::string::npos, video) << runs[i][0];
    }
}

// Without its module, or with a file in its place that is no module, the program says in
// one line that it makes no video, and leaves nothing behind.
TEST(Video, AMissingOrForeignModuleIsToldAndLeavesNothing) {
    const struct {
        const char* module;  // put beside the program as its video module, or none
        const char* told;
    } cases[] = {
        {nullptr, "this installation makes no videos: its video module ("},
        {"not a shared object\n", "rovenda-video.so cannot be loaded: "},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir.file("in.rec"), shortGame());
        const std::string program = dir.file("rovenda");
        writeFile(program, readFile(ROVENDA_BINARY));
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        if (c.module != nullptr) writeFile(dir.file("rovenda-video.so"), c.module);
        const ProcessResult run =
            runProcess(program, {"--replay", dir.file("in.rec"), "--video", dir.file("out.webm")});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err.rfind("rovenda: " + dir.file("out.webm") + ": ", 0), 0) << run.err;
        EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        std::vector<std::string> left = {"in.rec", "rovenda"};
        if (c.module != nullptr) left.emplace_back("rovenda-video.so");
        EXPECT_EQ(dir.entries(), left);
    }
}

// A video that cannot be written whole is not written at all: the run says so and fails,
// and leaves nothing behind, whichever kind fails where.
TEST(Video, AFileSizeLimitFailsTheVideoAndLeavesNothing) {
    TempDir dir;
    writeFile(dir.file("in.rec"), shortGame());
    ProcessOptions limits;
    limits.fileBytes = 64 * 1024;  // far less than each video
    for (const std::string name : {"out.webm", "out.png", "out.gif"}) {
        RunningProcess process(ROVENDA_BINARY,
                               {"--replay", dir.file("in.rec"), "--video", dir.file(name),
                                "--trace", dir.file("trace")},
                               limits);
        const auto run = process.wait(120s);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->status, 2) << run->err;
        EXPECT_NE(run->err.find(dir.file(name) + ": cannot be written"), std::string::npos)
            << run->err;
        EXPECT_EQ(std::count(run->err.begin(), run->err.end(), '\n'), 1) << run->err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.rec"});
    }
}

// Memory that runs out while a video is made is told as that, whichever library meets it
// (libvpx's encoder says it only in its log, under codes of other meanings): from the
// least address space that loads the video module up, every run that fails says "out of
// memory" in one line and leaves no video, until one has room enough and makes the video.
TEST(Video, MemoryRunningOutIsToldAsThat) {
    if (shadowMemory)
        GTEST_SKIP() << "a sanitizer maps terabytes of shadow memory: no limit fits it";
    TempDir dir;
    writeFile(dir.file("in.rec"), cutRecording(wonGame(), 200));
    const auto at = [&](long mib) {
        std::remove(dir.file("out.webm").c_str());  // a video of a run before
        ProcessOptions limits;
        limits.addressSpaceBytes = mib << 20;
        limits.cpuSeconds = 60;
        RunningProcess process(ROVENDA_BINARY,
                               {"--replay", dir.file("in.rec"), "--video", dir.file("out.webm")},
                               limits);
        const auto run = process.wait(120s);
        return run ? *run : ProcessResult{};
    };
    const auto loads = [&](long mib) {
        const ProcessResult r = at(mib);
        return r.status == 0 || r.err.find("cannot be loaded") == std::string::npos;
    };
    // The least that loads the module, to 8 MiB.
    long low = 16;
    long high = 4096;
    ASSERT_TRUE(loads(high));
    const std::size_t whole = decodeVideo(dir.file("out.webm"), {}).frameTimes.size();
    ASSERT_GT(whole, 0u);
    while (high - low > 8) {
        const long mid = (low + high) / 2;
        (loads(mid) ? high : low) = mid;
    }
    int failed = 0;
    bool made = false;
    for (long mib = high; mib < high + 1024 && !made; mib += 16) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        const ProcessResult r = at(mib);
        made = r.status == 0;
        // The first that makes it makes it whole.
        if (made) {
            EXPECT_EQ(decodeVideo(dir.file("out.webm"), {}).frameTimes.size(), whole);
        }
        if (made || r.err.find("cannot be loaded") != std::string::npos) continue;
        ++failed;
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.rec"});
    }
    EXPECT_TRUE(made);
    EXPECT_GT(failed, 0);
}

// Each kind of video is made in the address space of a small machine's limit (ulimit -v
// 200000: 200 MB), however many cores there are: the game takes a few megabytes, and the
// codecs, their threads and their buffers must fit in the rest.
TEST(Video, EachKindFitsInTwoHundredMegabytesOfAddressSpace) {
    if (shadowMemory)
        GTEST_SKIP() << "a sanitizer maps terabytes of shadow memory: no limit fits it";
    TempDir dir;
    const std::string recording = cutRecording(wonGame(), 200);
    writeFile(dir.file("in.rec"), recording);
    std::vector<std::size_t> frames;  // each kind's: whole, the same
    for (const std::string name : {"out.webm", "out.png", "out.gif"}) {
        SCOPED_TRACE(name);
        ProcessOptions limits;
        limits.addressSpaceBytes = 200000L * 1024;
        limits.cpuSeconds = 120;
        RunningProcess process(ROVENDA_BINARY,
                               {"--replay", dir.file("in.rec"), "--video", dir.file(name)}, limits);
        const auto run = process.wait(120s);
        ASSERT_TRUE(run);
        EXPECT_EQ(run->status, 0) << run->err;
        if (run->status != 0) continue;
        EXPECT_EQ(run->err, "");
        const DecodedVideo video = decodeVideo(dir.file(name), {});
        EXPECT_EQ(video.width, 640);
        EXPECT_EQ(video.height, 480);
        frames.push_back(video.frameTimes.size());
    }
    EXPECT_GT(frames.front(), 30u);
    EXPECT_EQ(std::set<std::size_t>(frames.begin(), frames.end()).size(), 1u);
}

// A request to end stops the rendering at the next read, as a headless run's: the status of
// a death by the signal, and no video.
TEST(Video, AStopRequestEndsTheRenderingAndLeavesNothing) {
    TempDir dir;
    writeFile(dir.file("in.rec"), wonGame());
    // The whole game at 1600 x 1200 takes far longer than the test waits before the signal.
    RunningProcess process(ROVENDA_BINARY, {"--replay", dir.file("in.rec"), "--video",
                                            dir.file("out.webm"), "--scale", "5"});
    std::this_thread::sleep_for(500ms);
    process.signal(SIGTERM);
    const auto run = process.wait(120s);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->status, 128 + SIGTERM) << run->err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.rec"});
}

// The level of each millisecond of the sound.
std::vector<double> levels(const std::vector<float>& s, int rate) {
    const auto window = static_cast<std::size_t>(rate / 1000);
    std::vector<double> out;
    for (std::size_t i = 0; i + window <= s.size(); i += window) {
        double sum = 0;
        for (std::size_t j = i; j < i + window; ++j) sum += static_cast<double>(s[j]) * s[j];
        out.push_back(std::sqrt(sum / static_cast<double>(window)));
    }
    return out;
}

// The frequency of the wave between two times: half its zero crossings a second.
double frequencyOf(const std::vector<float>& s, int rate, double from, double to) {
    const auto a = static_cast<std::size_t>(from * rate);
    const auto b = std::min(s.size(), static_cast<std::size_t>(to * rate));
    std::size_t first = 0, last = 0, crossings = 0;
    for (std::size_t i = a + 1; i < b; ++i) {
        if ((s[i - 1] < 0) == (s[i] < 0)) continue;
        if (crossings == 0) first = i;
        last = i;
        ++crossings;
    }
    if (crossings < 3) return 0;
    return static_cast<double>(crossings - 1) / 2.0 / (static_cast<double>(last - first) / rate);
}

// Each tone the game asked for sounds at its frequency for its length (a tick of the tone
// service is 22 units of 1.5 periods of the 582.6 Hz queue clock), from the tick at which
// it was asked, or from the end of the tone before it when that still played (the
// queue plays its entries one after another); between the tones the sound is quiet.
TEST(Video, TheSoundPlaysTheTonesOfTheSoundLog) {
    const std::string recording = shortGame();
    const Rendered r = render(recording, "out.webm", {"--scale", "1", "--aspect", "square"}, {});
    const DecodedVideo& v = r.video;
    ASSERT_EQ(v.sampleRate, 48000);
    const std::vector<double> level = levels(v.sound, v.sampleRate);
    const double seconds = static_cast<double>(level.size()) / 1000;

    struct Tone {
        double start = 0, end = 0, frequency = 0;
        std::string what;
    };
    std::vector<Tone> tones;
    double queueEnd = 0;
    for (const auto& tone : linesOf(r.soundLog, "tone")) {
        const double ticks = std::stod(tone[3]);
        const double length = std::round(ticks * 22) * 1.5 / 582.6;
        if (length <= 0) continue;
        // Asked for after read R - 1 (R reads were made): it starts at the tick that read's
        // hold pays, after the ticks of the holds before.
        const std::uint64_t reads = std::stoull(tone[1]);
        const double asked =
            static_cast<double>(holdsBefore(recording, reads - 1)) / framesPerSecond;
        const double start = std::max(asked, queueEnd);
        queueEnd = start + length;
        tones.push_back({start, queueEnd, std::stod(tone[2]),
                         "the tone " + tone[2] + " asked at read " + tone[1]});
    }
    // The run ends in the last tone, at the tick of its last hold, and the sound with it
    // (the final screen's tick after it is silent).
    const double end = static_cast<double>(runRecording(recording).holds) / framesPerSecond;
    ASSERT_GT(tones.size(), 20u);
    ASSERT_LT(tones.back().start, end);
    ASSERT_NEAR(seconds, end + 1 / framesPerSecond, 0.002);
    tones.back().end = std::min(tones.back().end, end);

    // Opus smears an edge over a few milliseconds; a wrong start or length is a tick's
    // 33 ms off, or a tone's.
    const double edge = 0.004;
    // Loud is above a fifth of the square's height (a fifth of full scale).
    const double loud = 0.04;
    std::size_t wrong = 0;
    std::string first;
    for (std::size_t ms = 0; ms < level.size(); ++ms) {
        const double t = (static_cast<double>(ms) + 0.5) / 1000;
        bool inside = false, near = false;
        for (const Tone& tone : tones) {
            inside = inside || (t > tone.start + edge && t < tone.end - edge);
            near = near || (t > tone.start - edge && t < tone.end + edge);
        }
        if (inside == (level[ms] > loud) || (near && !inside)) continue;
        if (wrong++ == 0) first = std::to_string(ms) + " ms is " + (inside ? "quiet" : "loud");
    }
    EXPECT_EQ(wrong, 0u) << "milliseconds not as the tones have them, the first: " << first;
    for (const Tone& tone : tones)
        EXPECT_NEAR(frequencyOf(v.sound, v.sampleRate, tone.start + edge, tone.end - edge),
                    tone.frequency, tone.frequency * 0.01)
            << tone.what;
}

}  // namespace
}  // namespace rovenda::testing
