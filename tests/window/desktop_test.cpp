// The window's SDL-free parts that a desktop program keeps: its settings
// and score files, the folders they live in, and the pictures of Print Screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "app/options.h"
#include "hosts/window/picture.h"
#include "hosts/window/score_keeper.h"
#include "hosts/window/settings.h"
#include "tests/window/window_support.h"

namespace rovenda {
namespace {

using namespace window_testing;

// --- Settings and scores ------------------------------------------------------------------

TEST(SettingsFile, ReadsWhatItWrites) {
    Settings s;
    s.window = WindowPlace{-20, 35, 1280, 960};
    s.fullscreen = true;
    s.aspect = AspectMode::square;
    s.integerScale = true;
    s.volume = 40;
    s.keyRepeat = KeyRepeat{true, 500, 10.9};
    std::string bad;
    EXPECT_EQ(parseSettings(formatSettings(s), bad), s);
    EXPECT_EQ(bad, "");
    s.keyRepeat = KeyRepeat{false, 250, 30};
    EXPECT_EQ(parseSettings(formatSettings(s), bad).keyRepeat->on, false);
}

// The file keeps the options whose row of the table names a setting, under that name, and
// no other option; what it writes for each, the command line takes too (a switch is "yes"
// or "no" in the file).
TEST(SettingsFile, KeepsTheOptionsTheTableNamesAsTheCommandLineWritesThem) {
    Settings all;
    all.window = WindowPlace{0, 0, 960, 720};
    std::string bad;
    const std::string text = formatSettings(all);
    EXPECT_EQ(parseSettings(text, bad),
              parseSettings(formatSettings(parseSettings(text, bad)), bad));
    EXPECT_EQ(bad, "");
    std::map<std::string, std::string> written;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (const auto eq = line.find(" = "); line[0] != '#' && eq != std::string::npos)
            written[line.substr(0, eq)] = line.substr(eq + 3);
    // The window's own state, which no option sets.
    written.erase("window");
    written.erase("maximized");
    std::set<std::string> kept;
    for (const OptionRow& row : optionTable()) {
        if (row.setting.empty()) continue;
        kept.insert(std::string(row.setting));
        const auto value = written.find(std::string(row.setting));
        ASSERT_NE(value, written.end()) << "the settings file keeps no " << row.setting;
        if (row.value.empty()) {
            EXPECT_TRUE(value->second == "yes" || value->second == "no") << value->second;
        } else {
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
    const Settings s = parseSettings(
        "# comment\n\n  volume = 30  \nvolume2 = 1\naspect = wide\nkey-repeat = 100,30\n"
        "window = 640x480+10+-5\nwindow = 0x480+1+1\ninteger-scale = yes\n",
        bad);
    EXPECT_EQ(s.volume, 30);
    EXPECT_FALSE(s.aspect);
    EXPECT_FALSE(s.keyRepeat);
    EXPECT_FALSE(s.window);  // the last window line was damaged
    EXPECT_EQ(s.integerScale, true);
    EXPECT_EQ(bad, "volume2 = 1");
    for (const char* text : {"volume = 101", "volume = x", "fullscreen = maybe", "window = 9x9",
                             "window = 640x480+1+1junk", "nonsense"}) {
        SCOPED_TRACE(text);
        std::string b;
        EXPECT_EQ(parseSettings(text, b), Settings{});
        EXPECT_EQ(b, text);
    }
}

TEST(SettingsFile, TheCommandLineWinsForWhatItGives) {
    Settings s;
    s.aspect = AspectMode::square;
    s.integerScale = true;
    s.volume = 20;
    s.keyRepeat = KeyRepeat{false, 250, 30};
    s.fullscreen = true;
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
    for (const char* damaged :
         {"", "last 750\n", "last 750\nbest 700\n", "last -10\nbest 0\n", "last 10\nbest 7000\n",
          "last x\nbest 10\n", "last 10\nbest 10\ngarbage\n"}) {
        SCOPED_TRACE(damaged);
        EXPECT_FALSE(parseScores(damaged));
    }
}

TEST(ScoresFile, AGameEndsWonOrWithItsFourthBall) {
    ScoreKeeper k(Scores{100, 2000});
    GameState st{};
    k.gameStarted(st);
    EXPECT_TRUE(k.inGame());
    for (st.ballNumber = 1; st.ballNumber <= 3; ++st.ballNumber) {
        st.score = 60;
        k.stepDone(st, FlightOutcome::keepFlying);
        st.score = 120;
        k.stepDone(st, FlightOutcome::ballLost);
        EXPECT_FALSE(k.takeEnded());
    }
    st.score = 750;
    k.stepDone(st, FlightOutcome::ballLost);
    EXPECT_TRUE(k.takeEnded());
    EXPECT_FALSE(k.takeEnded());
    EXPECT_FALSE(k.inGame());
    EXPECT_EQ(k.scores(), (Scores{750, 2000}));
    k.gameStarted(st);
    st.ballNumber = 2;
    st.score = 6800;
    k.stepDone(st, FlightOutcome::gameWon);
    EXPECT_TRUE(k.takeEnded());
    EXPECT_EQ(k.scores(), (Scores{6800, 6800}));
    // A first game ever.
    ScoreKeeper first(std::nullopt);
    st.ballNumber = 4;
    st.score = 170;
    first.stepDone(st, FlightOutcome::ballLost);
    EXPECT_EQ(first.scores(), (Scores{170, 170}));
}

TEST(FilesKept, WrittenWholeIntoFoldersMadeOnTheWay) {
    TempDir dir;
    const std::string path = dir.file("a/b/scores");
    std::string error;
    ASSERT_TRUE(writeFileAtomically(path, "last 1\nbest 2\n", error)) << error;
    ASSERT_TRUE(writeFileAtomically(path, "last 3\nbest 4\n", error)) << error;
    EXPECT_EQ(readTextFile(path, error), "last 3\nbest 4\n");
    // Nothing left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("a/b")), {}), 1);
    // A folder that cannot be made: false, with the reason, and nothing thrown.
    writeFile(dir.file("file"), "x");
    EXPECT_FALSE(writeFileAtomically(dir.file("file/settings"), "x", error));
    EXPECT_NE(error.find(dir.file("file")), std::string::npos) << error;
    // A missing file is no error; one that cannot be read is.
    EXPECT_FALSE(readTextFile(dir.file("none"), error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(readTextFile(dir.file("a"), error));
}

// --- Folders ------------------------------------------------------------------------------

class Folders : public ::testing::Test {
protected:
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
    EXPECT_EQ(stateFolder(), "/home/player/.local/state");
    ::setenv("XDG_PICTURES_DIR", "/p", 1);
    EXPECT_EQ(picturesFolder(), "/p");
}

TEST_F(Folders, PicturesFromUserDirs) {
    TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    writeFile(dir.file("user-dirs.dirs"),
              "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
              "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(picturesFolder(), "/home/player/Bilder");
    writeFile(dir.file("user-dirs.dirs"), "XDG_PICTURES_DIR=\"$HOME/\"\n");
    EXPECT_EQ(picturesFolder(), "/home/player/Pictures");
}

// --- Print Screen -------------------------------------------------------------------------

TEST(Pictures, TheFrameAsShownNamedByTheTimeNeverOverAnother) {
    TempDir dir;
    Frame frame{320, 200, std::vector<std::uint32_t>(320 * 200, 0x0000AA)};
    frame.pixels[0] = 0xFFFF55;
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 24;
    t.tm_hour = 18;
    t.tm_min = 30;
    t.tm_sec = 5;
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    std::string error;
    const std::string folder = dir.file("Pictures");
    EXPECT_EQ(savePicture(frame, 640, 480, folder, when, error), "rovenda-2026-12-24-183005.png")
        << error;
    EXPECT_EQ(savePicture(frame, 640, 480, folder, when, error), "rovenda-2026-12-24-183005-2.png");
    const auto image = readPng(folder + "/rovenda-2026-12-24-183005.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 480);
    EXPECT_EQ(image->at(0, 0), 0xFFFF55u);
    EXPECT_EQ(image->at(1, 1), 0xFFFF55u);  // one screen pixel is 2 x 2.4 picture pixels
    EXPECT_EQ(image->at(639, 479), 0x0000AAu);
    // A folder that cannot be made: nothing, and why.
    writeFile(dir.file("file"), "x");
    EXPECT_EQ(savePicture(frame, 640, 480, dir.file("file/sub"), when, error), "");
    EXPECT_NE(error, "");
}

}  // namespace
}  // namespace rovenda
