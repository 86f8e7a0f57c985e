#include "app/run.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kept_games.h"
#include "hosts/core/daily.h"
#include "hosts/core/daily_host.h"
#ifdef ROVENDA_HAVE_SCORES
#include "app/scores_client.h"
#endif
#include "app/share.h"
#include "app/verify.h"
#include "formats/outputs.h"
#include "formats/recording.h"
#include "formats/recording_writer.h"
#include "game/arithmetic_checks.h"
#include "game/events.h"
#include "game/flow.h"
#include "hosts/core/run_again.h"
#include "hosts/headless/headless_host.h"
#include "process/output_file.h"
#include "process/start.h"
#include "process/stop_signals.h"
#include "process/system.h"
#include "services/errors.h"
#include "services/machine.h"
#include "services/observer.h"
#include "services/program.h"
#ifdef ROVENDA_HAVE_VIDEO
#include "hosts/video/video_run.h"
#endif

namespace rovenda {

namespace {

// The files a run writes. Pipes and devices are opened first (opening one waits for its
// reader, and until a temporary file exists an interrupt may end the program there),
// then the files; all of them before the run starts, so that a name that cannot be
// written is refused at once. They are committed together when the run ends. A live
// recording (the window's) is the file itself, written as the game goes.
struct RunOutputs {
    OutputFile record, trace, soundLog, screenshot, screenText, video;
    std::unique_ptr<RecordingWriter> recordWriter;
    std::unique_ptr<TraceWriter> traceWriter;
    std::unique_ptr<SoundLogWriter> soundLogWriter;
    ObserverList observers;
    GameEventList gameEvents;
    // The window's own listener (its scores, a replay's watcher): it hears every run.
    GameEventList hostEvents;
    const Options* options = nullptr;
    bool liveRecord = false;
    std::string liveRecordError;
    // The window's kept game: its own live recording, and the tally of its games.
    std::string keptFolder;
    std::string keptPath;
    std::FILE* keptFile = nullptr;
    std::unique_ptr<RecordingWriter> keptWriter;
    VerifiedGame keptGames;
    std::unique_ptr<GameTally> keptTally;
    bool keptDone = false;
    bool recordKept = true;  // the live recording, completed before the end of the run

    RunOutputs() = default;
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;
    ~RunOutputs() {
        keptWriter.reset();
        if (keptFile != nullptr) std::fclose(keptFile);
    }

#ifdef ROVENDA_HAVE_VIDEO
    std::unique_ptr<VideoRun> videoRun;
#endif

    std::array<std::pair<const std::string*, OutputFile*>, 6> files() {
        return {{{&options->record, &record},
                 {&options->trace, &trace},
                 {&options->soundLog, &soundLog},
                 {&options->screenshot, &screenshot},
                 {&options->screenText, &screenText},
                 {&options->video, &video}}};
    }

    bool openDirect(const Options& o, std::string& error) {
        options = &o;
        for (const auto& [path, file] : files())
            if (!path->empty() && OutputFile::writesDirectly(*path) &&
                !file->open(*path, false, error))
                return false;
        return true;
    }

    // `live`: the recording is opened later, by openLiveRecord.
    bool openFiles(bool live, std::string& error) {
        liveRecord = live;
        for (const auto& [path, file] : files())
            if (!path->empty() && !file->isOpen() && !(live && file == &record) &&
                !file->open(*path, false, error))
                return false;
        // The live recording is made once the window is open; a place that cannot take it
        // is refused now, before the window shows.
        if (live && !options->record.empty() && !record.isOpen() &&
            !OutputFile::canMakeLive(options->record, error))
            return false;
        if (!live) addRecordWriter();
        if (trace.isOpen()) {
            traceWriter = std::make_unique<TraceWriter>(trace.file());
            gameEvents.add(traceWriter.get());
        }
        if (soundLog.isOpen()) {
            soundLogWriter = std::make_unique<SoundLogWriter>(soundLog.file());
            observers.add(soundLogWriter.get());
        }
        return true;
    }

    // A pipe or a device is open already; a file is made now, once the window is open.
    bool openLiveRecord(std::string& error) {
        if (!liveRecord || options->record.empty()) return true;
        if (!record.isOpen() && !record.open(options->record, true, error)) return false;
        addRecordWriter();
        return true;
    }

    // Every game the window plays is kept, --record or not; a folder that cannot be made
    // or written only leaves the game unkept, with one line.
    void openKeptGame() {
        keptFolder = keptGamesFolder();
        if (keptFolder.empty()) return;
        std::string error;
        keptPath = startKeptGame(keptFolder, std::time(nullptr), keptFile, error);
        if (keptPath.empty()) {
            std::fprintf(stderr, "rovenda: %s; the game is not kept\n",
                         quoteBytes(error, 400).c_str());
            return;
        }
        keptWriter = std::make_unique<RecordingWriter>(keptFile, true, keptPath);
        observers.add(keptWriter.get());
        keptTally = std::make_unique<GameTally>(keptGames);
        gameEvents.add(keptTally.get());
    }

    // The kept game is completed however the run ended, named by its best game's score,
    // and the oldest kept games beyond the last runs removed (never the best).
    void completeKeptGame(const Machine& m) {
        if (!keptWriter || keptDone) return;
        keptDone = true;
        std::string error;
        if (!keptWriter->finish(m.keyboard.readsMade(), &error))
            std::fprintf(stderr, "rovenda: %s\n", quoteBytes(error, 400).c_str());
        keptTally->finish();
        const std::optional<float> score =
            keptGames.games > 0 ? std::optional<float>(keptGames.bestScore) : std::nullopt;
        error.clear();
        nameKeptGame(keptPath, score, error);
        if (error.empty()) pruneKeptGames(keptFolder, keptRuns, error);
        if (!error.empty()) std::fprintf(stderr, "rovenda: %s\n", quoteBytes(error, 400).c_str());
    }

    void addRecordWriter() {
        if (!record.isOpen()) return;
        recordWriter = std::make_unique<RecordingWriter>(record.file(), liveRecord,
                                                         liveRecord ? options->record : "");
        observers.add(recordWriter.get());
    }

    // A live recording is completed however the run ended, so that it replays. False,
    // with what was lost, when the file system still refused some of it at the end.
    bool completeLiveRecord(const Machine& m) {
        if (!liveRecord || !recordWriter) return true;
        return recordWriter->finish(m.keyboard.readsMade(), &liveRecordError);
    }

    bool finish(const Machine& m, std::string& error) {
        completeLiveRecord(m);
        if (recordWriter) recordWriter->finish(m.keyboard.readsMade());
        if (screenText.isOpen()) writeScreenText(screenText.file(), m.screen);
        if (screenshot.isOpen() && !writeScreenshot(screenshot.file(), m.screen)) {
            error = options->screenshot + ": cannot be written";
            return false;
        }
#ifdef ROVENDA_HAVE_VIDEO
        if (videoRun && !videoRun->finish(error)) {
            error = options->video + ": " + error;
            return false;
        }
#endif
        std::vector<OutputFile*> all;
        for (const auto& entry : files()) all.push_back(entry.second);
        return commitTogether(all, error);
    }
};

// One line on standard error. What it names (a file, an option as typed, a line of a
// recording) may hold any byte: those outside printable ASCII are quoted as \xNN, as the
// recordings' messages quote them, and the line is bounded.
void tell(const std::string& message) {
    std::fprintf(stderr, "rovenda: %s\n", quoteBytes(message, 400).c_str());
}

void usageError(const std::string& message) {
    tell(message);
    std::fputs("Try 'rovenda --help' for more information.\n", stderr);
}

// Two options naming one file would lose what is written or read: an output over the
// recording being replayed, or one output over another. Several outputs into one device
// (/dev/null) lose nothing; standard output is taken once.
std::optional<std::string> sameFileProblem(const Options& o) {
    const std::pair<const char*, const std::string*> named[] = {{"--replay", &o.replay},
                                                                {"--record", &o.record},
                                                                {"--trace", &o.trace},
                                                                {"--sound-log", &o.soundLog},
                                                                {"--screenshot", &o.screenshot},
                                                                {"--screen-text", &o.screenText},
                                                                {"--video", &o.video}};
    std::vector<std::pair<const char*, FileIdentity>> files;
    for (std::size_t i = 0; i < std::size(named); ++i) {
        if (named[i].second->empty()) continue;
        const std::string& path = *named[i].second;
        FileIdentity id = i == 0 && path == "-" ? identifyFile("./-") : identifyFile(path);
        for (const auto& [option, other] : files) {
            const bool bothOutputs = option != named[0].first;
            if (sameFile(other, id) && !(bothOutputs && id.characterDevice && path != "-"))
                return std::string(option) + " and " + named[i].first + " name the same file";
        }
        files.emplace_back(named[i].first, std::move(id));
    }
    return std::nullopt;
}

int runOnHost(Host& host, RunOutputs& outputs, std::string& error) {
    std::unique_ptr<Machine> held;
    const RunResult result = runMadeAgain(
        host, outputs.observers, outputs.gameEvents, held,
        [&outputs](Machine& m) {
            if (outputs.liveRecord && outputs.recordWriter)
                outputs.recordWriter->finishAtExit(m.keyboard);
            if (outputs.keptWriter) outputs.keptWriter->finishAtExit(m.keyboard);
        },
        &outputs.hostEvents,
        // A recording dropped onto the window is replayed next: the run so far is the
        // outputs' run, its recordings completed now.
        [&outputs](Machine& m) {
            outputs.recordKept = outputs.completeLiveRecord(m);
            outputs.completeKeptGame(m);
        });
    Machine& machine = *held;
    host.finish(machine.screen);
    const bool recordKept = outputs.completeLiveRecord(machine) && outputs.recordKept;
    outputs.completeKeptGame(machine);

    switch (result.end) {
    case RunEnd::interrupted:
        error = "interrupted";
        return result.status;  // the outputs are discarded with them
    case RunEnd::recordingExhausted:
        error = result.error;
        return result.status;  // the outputs are discarded with them
    case RunEnd::fatalError:
    case RunEnd::exited: break;
    }
    if (!outputs.finish(machine, error)) return usageErrorStatus;
    // The game was played and the other outputs kept; the recording's tail was not.
    if (!recordKept) {
        error = outputs.liveRecordError;
        return usageErrorStatus;
    }
    if (result.end == RunEnd::fatalError) error = result.error;
    return result.status;
}

// What the program reports on standard output (--help, --version), written and checked:
// a full disk or a closed descriptor is an error, not a silent success.
int report(const std::string& text) {
    if (standardDescriptorMissing(1)) {
        std::fprintf(stderr, "rovenda: cannot write to standard output: %s\n",
                     std::strerror(EBADF));
        return usageErrorStatus;
    }
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "rovenda: cannot write to standard output: %s\n",
                     std::strerror(errno));
        return usageErrorStatus;
    }
    return 0;
}

// The commands that print and end without a run (--help, --version, --verify, --games,
// --share); nothing when the options ask for a run.
std::optional<int> runCommand(const Options& options) {
    if (options.help) return report(usageText());
    if (options.version) return report(std::string("rovenda ") + ROVENDA_VERSION + "\n");
    // The game's numbers would come out different: refuse rather than play another game.
    if (const char* fault = arithmeticFault()) {
        std::fprintf(stderr, "rovenda: %s\n", fault);
        return arithmeticFaultStatus;
    }
    // A file size limit on standard output is a write that fails, told as such.
    sys::failWritesPastTheSizeLimit();
    if (options.verify) return verifyRecordings(options.verifyFiles, stdout);
    if (options.games) return listKeptGames(stdout);
    if (options.submit || options.scores) {
#ifdef ROVENDA_HAVE_SCORES
        if (options.submit)
            return submitRecordings(options.submitFiles, options.server, options.name, stdout);
        ScoresQuery query;
        if (!options.skill.empty()) query.skill = options.skill;
        if (options.daily) query.daily = options.dailyDate.empty() ? todayUtc() : options.dailyDate;
        query.limit = options.limit;
        return printScores(options.server, query, stdout);
#else
        usageError("this build has no score table client (built without cpp-httplib)");
        return usageErrorStatus;
#endif
    }
    if (!options.share.empty()) {
        std::string error;
        const std::string link = shareLink(options.share, options.page, error);
        if (link.empty()) {
            tell(error);
            return usageErrorStatus;
        }
        return report(link + "\n");
    }
    return std::nullopt;
}

// The recording --replay names, checked whole; a cut-short one is taken as the game so
// far, with a line saying so. False, with the line said, when it cannot be replayed.
bool openReplay(const Options& options, std::optional<Recording>& replay) {
    if (options.replay.empty()) return true;
    try {
        RecordingLimits limits;
        limits.takeCutShort = true;
        replay = Recording::open(options.replay, limits);
        if (replay->cutLine() != 0)
            std::fprintf(stderr,
                         "rovenda: %s:%llu: the recording is cut short, with no \"end\": "
                         "replaying the game so far, up to read %llu\n",
                         quoteBytes(replay->name(), 400).c_str(),
                         static_cast<unsigned long long>(replay->cutLine()),
                         static_cast<unsigned long long>(replay->end()));
        return true;
    } catch (const RecordingError& e) {
        tell(e.what());
        return false;
    }
}

// The host the run plays on: the video's, the headless one or the window. `owned` holds
// it unless the video run does. Nothing, with the line said and the status in `status`,
// when there is none.
Host* openHost(const Options& options, std::optional<Recording>& replay, RunOutputs& outputs,
               const WindowFactory& makeWindow, std::unique_ptr<Host>& owned, int& status) {
    std::string error;
    if (!options.video.empty()) {
#ifdef ROVENDA_HAVE_VIDEO
        VideoLook look;
        look.scale = options.window.given.scale ? options.window.scale : look.scale;
        look.classic = options.window.aspect == AspectMode::classic;
        look.volume = volumeLevel(options.window.volume, false);
        outputs.videoRun = VideoRun::open(*replay, look, *videoKindOf(options.video),
                                          !options.window.mute, outputs.video.file(), error);
        if (!outputs.videoRun) {
            tell(options.video + ": " + error);
            status = usageErrorStatus;
            return nullptr;
        }
        return &outputs.videoRun->host();
#endif
    }
    if (options.headless) {
        owned = std::make_unique<HeadlessHost>(*replay);
        return owned.get();
    }
    if (!makeWindow) {
        std::fprintf(stderr, "rovenda: this build has no window; use --headless --replay FILE\n");
        status = noDisplayStatus;
        return nullptr;
    }
    owned = makeWindow(options.window, std::move(replay), error, outputs.hostEvents);
    if (!owned) {
        tell(error);
        status = noDisplayStatus;
    }
    return owned.get();
}

int runProgram(int argc, const char* const* argv, const WindowFactory& makeWindow) {
    std::string error;
    const std::optional<Options> options = parseOptions(argc, argv, error);
    if (!options) {
        usageError(error);
        return usageErrorStatus;
    }
    if (const std::optional<int> status = runCommand(*options)) return *status;
    if (const auto problem = sameFileProblem(*options)) {
        usageError(*problem);
        return usageErrorStatus;
    }

    // Until the temporary files exist, a request to end ends the program at once: even a
    // recording or an output that is a pipe with no one at its other end cannot hold it.
    catchStopSignals();

    std::optional<Recording> replay;
    if (!openReplay(*options, replay)) return usageErrorStatus;

    RunOutputs outputs;
    const bool live = !options->headless && options->video.empty();
    if (!outputs.openDirect(*options, error)) {
        tell(error);
        return usageErrorStatus;
    }
    noteStopSignals();
    if (!outputs.openFiles(live, error)) {
        tell(error);
        return usageErrorStatus;
    }

    std::unique_ptr<Host> owned;
    int status = 0;
    Host* const host = openHost(*options, replay, outputs, makeWindow, owned, status);
    if (host == nullptr) return status;
    if (!outputs.openLiveRecord(error)) {
        tell(error);
        return usageErrorStatus;
    }
    // A game played in the window is kept; a replay is not a game played.
    if (!options->headless && options->replay.empty()) outputs.openKeptGame();

    // Today's challenge: the day's time of day and skill, on the window.
    std::optional<DailyHost> daily;
    Host* runHost = host;
    if (options->daily) {
        daily.emplace(*runHost, *dailyChallenge(todayUtc()));
        runHost = &*daily;
    }
    status = runOnHost(*runHost, outputs, error);
    if (!error.empty()) tell(error);
    return status;
}

}  // namespace

int runMain(int argc, const char* const* argv, const WindowFactory& makeWindow) {
    // Caught here, once the run's files have been discarded on the way out, as on every end.
    try {
        return runProgram(argc, argv, makeWindow);
    } catch (const std::bad_alloc&) {
        reportOutOfMemory();
        return usageErrorStatus;
    } catch (const std::exception& e) {
        tell(e.what());
        return usageErrorStatus;
    }
}

}  // namespace rovenda
