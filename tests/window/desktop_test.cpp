// The window's SDL-free parts that a desktop program keeps: its settings
// and score files, the folders they live in, and the pictures of Print Screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "app/options.h"
#include "hosts/window/picture_saver.h"
#include "hosts/window/score_keeper.h"
#include "hosts/window/settings.h"
#include "process/folders.h"
#include "tests/window/window_support.h"

namespace rovenda {
namespace {

using namespace window_testing;

// --- Settings and scores ------------------------------------------------------------------

TEST(SettingsFile, ReadsWhatItWrites) {
    // Each field gets a value of its own, so a field that the writer drops or the reader mixes up
    // makes the two structs differ. The negative x of -20 and the fractional repeat rate of 10.9
    // are the values that a careless number format would lose.
    Settings s;
    s.window = WindowPlace{-20, 35, 1280, 960};
    s.fullscreen = true;
    s.maximized = false;
    s.aspect = AspectMode::square;
    s.integerScale = true;
    s.volume = 40;
    s.keyRepeat = KeyRepeat{true, 500, 10.9};
    std::string bad;
    EXPECT_EQ(parseSettings(formatSettings(s), bad), s);
    EXPECT_EQ(bad, "");
    s.keyRepeat = KeyRepeat{false, 250, 30};
    // The arrow matters here: a repeat switched off must come back as a setting that is present
    // and says off, not as one missing from the file.
    EXPECT_EQ(parseSettings(formatSettings(s), bad).keyRepeat->on, false);
}

// The file keeps the options whose row of the table names a setting, under that name, and
// no other option; what it writes for each, the command line takes too (a switch is "yes"
// or "no" in the file).
TEST(SettingsFile, KeepsTheOptionsTheTableNamesAsTheCommandLineWritesThem) {
    // Only the window's place is filled in. The loop over the option table still demands a line
    // for every setting named there, so the writer must also put out settings that were left as
    // they start.
    Settings all;
    all.window = WindowPlace{0, 0, 960, 720};
    std::string bad;
    const std::string text = formatSettings(all);
    // Compares parsed values, not text: reading, writing and reading again must arrive at the same
    // settings.
    EXPECT_EQ(parseSettings(text, bad),
              parseSettings(formatSettings(parseSettings(text, bad)), bad));
    EXPECT_EQ(bad, "");
    std::map<std::string, std::string> written;
    std::istringstream lines(text);
    // The text is split at the first " = ": "volume = 40" has it at 6, which gives the name
    // "volume" and, from 6 + 3, the value "40". An empty line is harmless, since line[0] of an
    // empty std::string is the null character and the search then finds nothing.
    for (std::string line; std::getline(lines, line);)
        if (const auto eq = line.find(" = "); line[0] != '#' && eq != std::string::npos)
            written[line.substr(0, eq)] = line.substr(eq + 3);
    // The window's own state, which no option sets.
    written.erase("window");
    written.erase("maximized");
    // Filled from the table in the first loop and used by the second, so the check runs both ways:
    // no named setting lacks a line, and no line lacks an option.
    std::set<std::string> kept;
    for (const OptionRow& row : optionTable()) {
        // A row with no setting name belongs to the command line alone and is not expected in the
        // file.
        if (row.setting.empty()) continue;
        kept.insert(std::string(row.setting));
        const auto value = written.find(std::string(row.setting));
        ASSERT_NE(value, written.end()) << "the settings file keeps no " << row.setting;
        // A row without a value is a switch, which the command line gives by name only, so there
        // is no text to hand to take().
        if (row.value.empty()) {
            EXPECT_TRUE(value->second == "yes" || value->second == "no") << value->second;
        } else {
            // A fresh Options for each row, so that no row is judged on what an earlier one
            // stored.
            Options options;
            EXPECT_TRUE(row.take(value->second, options)) << row.name << " " << value->second;
        }
    }
    for (const auto& [name, value] : written)
        EXPECT_TRUE(kept.count(name))
            << "the settings file keeps " << name << ", which no option of the table names";
}

TEST(SettingsFile, ALineThatCannotBeReadIsLeftOutAndNamed) {
    std::string bad;
    // Good and bad lines are mixed on purpose: the readable ones must still count, whatever stands
    // before or after them.
    const Settings s = parseSettings(
        "# comment\n\n  volume = 30  \nvolume2 = 1\naspect = wide\nkey-repeat = 100,30\n"
        "window = 640x480+10+-5\nwindow = 0x480+1+1\ninteger-scale = yes\n",
        bad);
    // The blanks around "  volume = 30  " are trimmed before the line is read.
    EXPECT_EQ(s.volume, 30);
    EXPECT_FALSE(s.aspect);
    EXPECT_FALSE(s.keyRepeat);
    EXPECT_FALSE(s.window);  // the last window line was damaged
    // This line comes after all the refused ones, so it shows that reading goes on past them.
    EXPECT_EQ(s.integerScale, true);
    // Several lines are refused, but bad holds just the first of them; the later aspect,
    // key-repeat and window lines do not replace it.
    EXPECT_EQ(bad, "volume2 = 1");
    // Each text is one faulty line by itself: a number out of range, a word for a number, a switch
    // neither yes nor no, an incomplete place, trailing characters, and a line without an equals
    // sign. The result must equal untouched settings, and the whole line must come back in b.
    for (const char* text : {"volume = 101", "volume = x", "fullscreen = maybe", "window = 9x9",
                             "window = 640x480+1+1junk", "nonsense"}) {
        SCOPED_TRACE(text);
        std::string b;
        EXPECT_EQ(parseSettings(text, b), Settings{});
        EXPECT_EQ(b, text);
    }
}

// A line the program cannot read is told of once: the file the program writes back keeps
// it, marked, and the mark keeps it from being told of again; a line mended loses it.
TEST(SettingsFile, ALineKeptUnreadIsToldOfOnce) {
    const std::string text = "volume = 30\nfuture-setting = on\n";
    std::string bad;
    parseSettings(text, bad);
    EXPECT_EQ(bad, "future-setting = on");
    Settings s;
    s.volume = 40;
    const std::string written = updateSettings(text, s);
    EXPECT_NE(written.find("\nfuture-setting = on\n"), std::string::npos) << written;
    parseSettings(written, bad);
    EXPECT_EQ(bad, "");
    // Written again: one mark, not two; another unread line is still told of.
    const std::string again = updateSettings(written, s);
    EXPECT_EQ(again, written);
    parseSettings(again + "other = 1\n", bad);
    EXPECT_EQ(bad, "other = 1");
    // The line mended by hand (a setting this version reads): the mark goes.
    std::string mended = written;
    mended.replace(mended.find("future-setting = on"), 19, "fullscreen = yes");
    const std::string fixed = updateSettings(mended, s);
    EXPECT_EQ(fixed.find("kept as it is"), std::string::npos) << fixed;
}

TEST(SettingsFile, TheCommandLineWinsForWhatItGives) {
    Settings s;
    s.aspect = AspectMode::square;
    s.integerScale = true;
    s.volume = 20;
    s.keyRepeat = KeyRepeat{false, 250, 30};
    s.fullscreen = true;
    // Nothing is marked as given here, so every value of the file passes through.
    const HostSettings fromFile = withSettings(HostSettings{}, s);
    EXPECT_EQ(fromFile.aspect, AspectMode::square);
    EXPECT_TRUE(fromFile.integerScale);
    EXPECT_EQ(fromFile.volume, 20);
    EXPECT_FALSE(fromFile.keyRepeat.on);
    EXPECT_TRUE(fromFile.fullscreen);

    HostSettings given;
    given.aspect = AspectMode::classic;
    given.volume = 90;
    given.keyRepeat = KeyRepeat{true, 750, 5};
    given.scale = 2;
    // The merge needs these marks because a value alone does not show whether the player typed it
    // or it is the default. Integer scale and fullscreen stay unmarked, and the two differ below.
    given.given.aspect = given.given.volume = given.given.keyRepeat = given.given.scale = true;
    const HostSettings o = withSettings(given, s);
    EXPECT_EQ(o.aspect, AspectMode::classic);
    EXPECT_EQ(o.volume, 90);
    EXPECT_EQ(o.keyRepeat, (KeyRepeat{true, 750, 5}));
    EXPECT_TRUE(o.integerScale);  // not given: the file's
    EXPECT_FALSE(o.fullscreen);   // a size on the command line is a window of that size
}

TEST(ScoresFile, ReadsWhatItWritesAndRefusesDamage) {
    EXPECT_EQ(parseScores(formatScores({750, 6800})), (Scores{750, 6800}));
    // In turn: an empty file, a missing best, a best below the last (700 under 750), a negative
    // score, a best that is too high (7000, where 6800 passes above), a word for a number, and an
    // extra line. One fault makes the whole file unreadable; no half of it is kept.
    for (const char* damaged :
         {"", "last 750\n", "last 750\nbest 700\n", "last -10\nbest 0\n", "last 10\nbest 7000\n",
          "last x\nbest 10\n", "last 10\nbest 10\ngarbage\n"}) {
        SCOPED_TRACE(damaged);
        EXPECT_FALSE(parseScores(damaged));
    }
}

// When a game ends is the game's to tell (GameEnded); its score is then the last, and
// the best when it beats it.
TEST(ScoresFile, AGameEndedIsTheLastScoreAndTheBestWhenItBeatsIt) {
    ScoreKeeper k(Scores{100, 2000});
    GameState st{};
    k.gameStarted(st);
    EXPECT_TRUE(k.inGame());
    st.score = 120;
    k.stepDone(st, FlightOutcome::ballLost);
    EXPECT_FALSE(k.takeEnded());
    st.score = 750;
    k.gameEnded(st);
    EXPECT_TRUE(k.takeEnded());
    EXPECT_FALSE(k.takeEnded());
    EXPECT_FALSE(k.inGame());
    EXPECT_EQ(k.scores(), (Scores{750, 2000}));
    k.gameStarted(st);
    st.score = 6800;
    k.gameEnded(st);
    EXPECT_TRUE(k.takeEnded());
    EXPECT_EQ(k.scores(), (Scores{6800, 6800}));
    // A first game ever.
    ScoreKeeper first(std::nullopt);
    st.score = 170;
    first.gameEnded(st);
    EXPECT_EQ(first.scores(), (Scores{170, 170}));
}

// The settings and scores files of WindowFiles, in a folder of the test's own, with what
// it tells kept to be looked at.
class WindowFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"})
            if (const char* s = std::getenv(v)) saved_.emplace_back(v, s);
        ::setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", dir_.file("state").c_str(), 1);
    }
    void TearDown() override {
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"}) ::unsetenv(v);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    // A window's files, as a window opens them.
    std::unique_ptr<WindowFiles> window(bool withScores = true) {
        auto files =
            std::make_unique<WindowFiles>([this](const std::string& m) { told_.push_back(m); });
        files->load(withScores);
        return files;
    }
    std::string settings() const { return dir_.file("config/rovenda/settings"); }
    std::string scores() const { return dir_.file("state/rovenda/scores"); }

    TempDir dir_;
    std::vector<std::string> told_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Whether every folder above `path` lets others through (nobody can reach it).
bool reachableByOthers(const std::string& path) {
    // Climbs from the parent of the path to the root, whose parent is itself, hence the stop at
    // root_path(). The last component is not checked; the caller has to open that one up. Expects
    // an absolute path.
    for (std::filesystem::path above = std::filesystem::path(path).parent_path();;
         above = above.parent_path()) {
        if ((std::filesystem::status(above).permissions() & std::filesystem::perms::others_exec) ==
            std::filesystem::perms::none)
            return false;
        if (above == above.root_path()) return true;
    }
}

TEST_F(WindowFilesTest, TwoWindowsEndingInEitherOrderKeepTheHigherBest) {
    for (const bool higherFirst : {true, false}) {
        SCOPED_TRACE(higherFirst ? "800 ends first" : "590 ends first");
        std::filesystem::remove_all(dir_.file("state"));
        // Both open before either game ends.
        auto a = window();
        auto b = window();
        if (higherFirst) {
            EXPECT_EQ(a->keepScores({800, 800}), (Scores{800, 800}));
            EXPECT_EQ(b->keepScores({590, 590}), (Scores{590, 800}));
            EXPECT_EQ(readFile(scores()), "last 590\nbest 800\n");
        } else {
            EXPECT_EQ(b->keepScores({590, 590}), (Scores{590, 590}));
            EXPECT_EQ(a->keepScores({800, 800}), (Scores{800, 800}));
            EXPECT_EQ(readFile(scores()), "last 800\nbest 800\n");
        }
        // The next window starts from what both kept.
        EXPECT_EQ(window()->scores()->best, 800);
    }
    // Nothing left beside the file; the folders were made on the way.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("state/rovenda")), {}),
              1);
    EXPECT_TRUE(told_.empty()) << told_.front();
}

// The administrator playing with a user's HOME (sudo keeping it) leaves the user's files
// the user's: the folders and files it makes belong to the owner of the folder they are
// made in, and a file it replaces keeps its owner and its mode.
TEST_F(WindowFilesTest, TheAdministratorLeavesAUsersFilesTheUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root";
    ASSERT_EQ(::chown(dir_.path().c_str(), 65534, 65534), 0);
    const auto owner = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return std::pair{st.st_uid, st.st_mode & 07777};
    };
    window()->keepScores({100, 100});
    window()->keepWindow(WindowState{});
    for (const std::string& made : {dir_.file("state"), dir_.file("state/rovenda"),
                                    dir_.file("config"), dir_.file("config/rovenda")})
        EXPECT_EQ(owner(made), (std::pair{65534u, 0700u})) << made;
    EXPECT_EQ(owner(scores()).first, 65534u);
    EXPECT_EQ(owner(settings()).first, 65534u);
    ASSERT_EQ(::chmod(scores().c_str(), 0600), 0);
    window()->keepScores({50, 50});
    EXPECT_EQ(owner(scores()), (std::pair{65534u, 0600u}));
    EXPECT_EQ(readFile(scores()), "last 50\nbest 100\n");
    EXPECT_TRUE(told_.empty()) << told_.front();
}

TEST_F(WindowFilesTest, AScoresFileHeldLockedIsNotWrittenOver) {
    {
        auto first = window();
        first->keepScores({100, 100});
    }
    auto files = window();
    const int folder = ::open(dir_.file("state/rovenda").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    // Another window in the middle of its merge (held here for longer than any takes).
    EXPECT_EQ(files->keepScores({50, 50}), (Scores{50, 100}));
    EXPECT_EQ(readFile(scores()), "last 100\nbest 100\n");
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_NE(told_[0].find(scores()), std::string::npos) << told_[0];
    ::close(folder);
    EXPECT_EQ(files->keepScores({60, 60}), (Scores{60, 100}));
    EXPECT_EQ(readFile(scores()), "last 60\nbest 100\n");
}

TEST_F(WindowFilesTest, ASymlinkedSettingsFileKeepsItsLinkModeAndComments) {
    std::filesystem::create_directories(dir_.file("config/rovenda"));
    std::filesystem::create_directories(dir_.file("dotfiles"));
    const std::string target = dir_.file("dotfiles/rovenda-settings");
    writeFile(target,
              "# mine: keep the window small\n"
              "volume = 40\n"
              "\n"
              "window = 640x480+10+20\n"
              "colour = red   # a setting of some later version\n");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    std::filesystem::create_symlink("../../dotfiles/rovenda-settings", settings());

    auto files = window();
    EXPECT_EQ(files->settings().volume, 40);
    files->keepWindow(WindowState{WindowPlace{-5, 30, 800, 600}, false, true});

    EXPECT_TRUE(std::filesystem::is_symlink(settings()));
    EXPECT_EQ(std::filesystem::read_symlink(settings()), "../../dotfiles/rovenda-settings");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string text = readFile(target);
    // Each line where it was; what the file lacked at its end.
    // The line of a later version is kept, marked as told of once.
    EXPECT_EQ(text.rfind("# mine: keep the window small\nvolume = 40\n\nwindow = 800x600-5+30\n"
                         "# The line below is not one this version reads; it is kept as it is.\n"
                         "colour = red   # a setting of some later version\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\nfullscreen = yes\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nmaximized = no\n"), std::string::npos) << text;
    // Read back, it is what was kept; and nothing beside the target or the link.
    std::string bad;
    const Settings again = parseSettings(text, bad);
    EXPECT_EQ(again.window, (WindowPlace{-5, 30, 800, 600}));
    EXPECT_EQ(again.fullscreen, true);
    EXPECT_EQ(bad, "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("dotfiles")), {}), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.file("config/rovenda")), {}),
              1);
}

TEST_F(WindowFilesTest, AFileThatCannotBeReadIsToldOnceAndLeftAlone) {
    std::filesystem::create_directories(dir_.file("config/rovenda"));
    std::filesystem::create_directories(dir_.file("state/rovenda"));
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* told;
    } cases[] = {
        {"a pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); },
         "not a regular file"},
        {"a file of 2 MiB on one line",
         [](const std::string& p) { writeFile(p, std::string(2 << 20, 'x')); },
         "larger than 1 MiB"},
        {"a file closed to the player",
         [](const std::string& p) {
             writeFile(p, "volume = 30\n");
             ASSERT_EQ(::chmod(p.c_str(), 0), 0);
         },
         "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Root reads any file: the player is then nobody, in a child process.
        const bool asNobody =
            std::string(c.what) == "a file closed to the player" && ::geteuid() == 0;
        if (asNobody && !reachableByOthers(dir_.path())) {
            std::cout << "(" << c.what << " left out: nobody cannot reach " << dir_.path() << ")\n";
            continue;
        }
        std::vector<struct stat> before(2);
        std::vector<std::string> contents;
        for (const std::string& path : {settings(), scores()}) {
            std::filesystem::remove_all(path);
            c.make(path);
            ASSERT_EQ(::lstat(path.c_str(), &before[contents.size()]), 0);
            contents.push_back(S_ISREG(before[contents.size()].st_mode) ? readFile(path) : "");
        }
        told_.clear();
        // Read (without blocking on the pipe), and written at the end: both left alone.
        const auto play = [&] {
            auto files = window();
            files->keepWindow(WindowState{WindowPlace{0, 0, 640, 480}, false, false});
            files->keepScores({10, 10});
            return told_.size() == 2 && told_[0].find(c.told) != std::string::npos &&
                   told_[1].find(c.told) != std::string::npos &&
                   told_[0].find(settings()) != std::string::npos &&
                   told_[1].find(scores()) != std::string::npos;
        };
        if (asNobody) {
            // Folders nobody may write: a file replaced there would be replaced.
            for (const std::string& folder :
                 {dir_.path(), dir_.file("config"), dir_.file("config/rovenda"), dir_.file("state"),
                  dir_.file("state/rovenda")})
                ::chmod(folder.c_str(), 0777);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
                ::_exit(play() ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "told otherwise than once for each file, naming it: " << status;
            ::chmod(dir_.path().c_str(), 0700);
        } else {
            EXPECT_TRUE(play()) << ::testing::PrintToString(told_);
        }
        // Each the very file it was, as it was.
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string path = i == 0 ? settings() : scores();
            struct stat st {};
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_ino, before[i].st_ino) << path << " was replaced";
            EXPECT_EQ(st.st_mode, before[i].st_mode) << path;
            if (S_ISREG(st.st_mode)) {
                EXPECT_TRUE(readFile(path) == contents[i]) << path;
            }
            ::chmod(path.c_str(), 0600);
        }
    }
}

TEST_F(WindowFilesTest, ADamagedFileIsNamedAndItsBytesQuoted) {
    std::filesystem::create_directories(dir_.file("config/rovenda"));
    std::filesystem::create_directories(dir_.file("state/rovenda"));
    writeFile(settings(), "volume = 40\n\x1b[2Jaspect = \xff" + std::string(500, 'w') + "\n");
    writeFile(scores(), "last 10\nbest 5\n");
    auto files = window();
    ASSERT_EQ(told_.size(), 2u);
    EXPECT_EQ(files->settings().volume, 40);
    EXPECT_NE(told_[0].find(settings() + ": cannot read \"\\x1b[2Jaspect = \\xffwww"),
              std::string::npos)
        << told_[0];
    EXPECT_LT(told_[0].size(), 200u);
    EXPECT_NE(told_[1].find(scores() + ": damaged"), std::string::npos) << told_[1];
    EXPECT_FALSE(files->scores());
    // The next game's scores replace it.
    EXPECT_EQ(files->keepScores({30, 30}), (Scores{30, 30}));
    EXPECT_EQ(readFile(scores()), "last 30\nbest 30\n");
}

TEST_F(WindowFilesTest, FoldersMadeOnTheWayOrTold) {
    auto files = window();
    files->keepWindow(WindowState{std::nullopt, false, true});
    EXPECT_NE(readFile(settings()).find("fullscreen = yes"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(dir_.file("config/rovenda").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A fullscreen window that was never a plain one writes no window line.
    EXPECT_EQ(readFile(settings()).find("\nwindow ="), std::string::npos);
    // A folder that cannot be made: told, with its name, and nothing thrown.
    std::filesystem::remove_all(dir_.file("state"));
    writeFile(dir_.file("state"), "a file");
    files->keepScores({1, 1});
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_NE(told_[0].find(dir_.file("state")), std::string::npos) << told_[0];
    std::string error;
    EXPECT_FALSE(readTextFile(dir_.file("none"), error));
    EXPECT_EQ(error, "");
}

// --- Folders ------------------------------------------------------------------------------

class Folders : public ::testing::Test {
protected:
    // Starts from a known home with the other variables unset, so the defaults show whatever the
    // desktop running the tests has set.
    void SetUp() override {
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_PICTURES_DIR"})
            if (const char* s = std::getenv(v)) saved_.emplace_back(v, s);
        ::setenv("HOME", "/home/player", 1);
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_PICTURES_DIR"})
            ::unsetenv(v);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(Folders, FollowTheBaseDirectoryRules) {
    EXPECT_EQ(configFolder(), "/home/player/.config");
    EXPECT_EQ(stateFolder(), "/home/player/.local/state");
    EXPECT_EQ(picturesFolder(), "/home/player/Pictures");
    ::setenv("XDG_CONFIG_HOME", "/c", 1);
    ::setenv("XDG_STATE_HOME", "relative/not/allowed", 1);
    EXPECT_EQ(configFolder(), "/c");
    // A relative path in the variable is ignored and the default under the home folder is used, as
    // the base directory rules ask.
    EXPECT_EQ(stateFolder(), "/home/player/.local/state");
    ::setenv("XDG_PICTURES_DIR", "/p", 1);
    EXPECT_EQ(picturesFolder(), "/p");
}

TEST_F(Folders, PicturesFromUserDirs) {
    TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    // The file is looked for in the config folder, and the $HOME in it is replaced by the home set
    // for the test.
    writeFile(dir.file("user-dirs.dirs"),
              "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
              "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(picturesFolder(), "/home/player/Bilder");
    writeFile(dir.file("user-dirs.dirs"), "XDG_PICTURES_DIR=\"$HOME/\"\n");
    // An entry that names only the home folder does not count as a pictures folder, so the default
    // comes back.
    EXPECT_EQ(picturesFolder(), "/home/player/Pictures");
}

// --- Print Screen -------------------------------------------------------------------------

TEST(Pictures, TheFrameAsShownNamedByTheTimeNeverOverAnother) {
    TempDir dir;
    Frame frame{320, 200, std::vector<std::uint32_t>(320 * 200, 0x0000AA)};
    // One corner pixel differs from the rest, which shows where the picture starts and how far a
    // pixel is stretched.
    frame.pixels[0] = 0xFFFF55;
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 24;
    t.tm_hour = 18;
    t.tm_min = 30;
    t.tm_sec = 5;
    // Lets mktime find out about summer time itself. The time is built as local time, so the
    // expected name holds in any time zone.
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    std::string error;
    const std::string folder = dir.file("Pictures");
    EXPECT_EQ(savePicture(frame, 640, 480, folder, when, error), "rovenda-2026-12-24-183005.png")
        << error;
    // The same second asked for again gets "-2" rather than replacing the first picture.
    EXPECT_EQ(savePicture(frame, 640, 480, folder, when, error), "rovenda-2026-12-24-183005-2.png");
    const auto image = readPng(folder + "/rovenda-2026-12-24-183005.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 480);
    EXPECT_EQ(image->at(0, 0), 0xFFFF55u);
    EXPECT_EQ(image->at(1, 1), 0xFFFF55u);  // one screen pixel is 2 x 2.4 picture pixels
    // The far corner comes from the frame's last pixel: 639 / 2 gives column 319 and 479 / 2.4
    // gives row 199.
    EXPECT_EQ(image->at(639, 479), 0x0000AAu);
    // A folder that cannot be made: nothing, and why.
    writeFile(dir.file("file"), "x");
    EXPECT_EQ(savePicture(frame, 640, 480, dir.file("file/sub"), when, error), "");
    EXPECT_NE(error, "");
}

TEST(Pictures, SavedInTheOrderAskedAndAllBeforeTheSaverGoes) {
    TempDir dir;
    const Frame frame{320, 200, std::vector<std::uint32_t>(320 * 200, 0x00AA00)};
    // All four pictures share this time, so the numbers added to their names tell the order in
    // which they were written.
    const std::time_t when = 1'800'000'000;
    const std::string folder = dir.file("Pictures");
    writeFile(dir.file("file"), "x");
    std::vector<PictureSaver::Outcome> outcomes;
    {
        PictureSaver saver;
        saver.save(frame, 640, 480, folder, when);
        // Cannot succeed, as its parent is a plain file. It stands in the middle to show that a
        // failure takes its place in the order and does not stop the next picture.
        saver.save(frame, 640, 480, dir.file("file/sub"), when);
        saver.save(frame, 320, 240, folder, when);
        EXPECT_TRUE(saver.busy());
        // A limit, so that a saver that never answers fails the test instead of hanging it.
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (outcomes.size() < 3 && std::chrono::steady_clock::now() < end) {
            // Does not wait: it gives nothing while no outcome is ready, hence the short sleep
            // between tries.
            if (auto o = saver.takeOutcome())
                outcomes.push_back(*o);
            else
                std::this_thread::sleep_for(5ms);
        }
        EXPECT_FALSE(saver.busy());
        // Asked for and left to the saver's end.
        saver.save(frame, 320, 240, folder, when);
    }
    ASSERT_EQ(outcomes.size(), 3u);
    // Cuts off the four characters of ".png". The stamp is taken from the first name, because its
    // hour depends on the local time zone.
    const std::string stamp = outcomes[0].name.substr(0, outcomes[0].name.size() - 4);
    EXPECT_EQ(outcomes[0].folder, folder);
    EXPECT_EQ(outcomes[1].name, "");
    EXPECT_NE(outcomes[1].error, "");
    // The failed picture used up no number.
    EXPECT_EQ(outcomes[2].name, stamp + "-2.png");
    // Nobody took this picture's outcome, so only the file on disk can prove that the saver's
    // destructor waited for it.
    const auto last = readPng(folder + "/" + stamp + "-3.png");
    ASSERT_TRUE(last) << "the picture asked for last was not saved";
    EXPECT_EQ(last->width, 320);
    EXPECT_EQ(last->at(100, 100), 0x00AA00u);
}

}  // namespace
}  // namespace rovenda
