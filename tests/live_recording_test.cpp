// The window's live recording when its file system fails it: a full disk, and the file
// removed while the game goes on. Nothing the game did may be lost while the program
// lives, and the player is told at once.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "formats/recording.h"
#include "formats/recording_writer.h"
#include "tests/support/process.h"
#include "tests/support/small_disk.h"

namespace rovenda {
namespace {

using namespace std::chrono_literals;
using testing::readFile;
using testing::SmallDisk;

// The lines a writer gets for keys 0..count-1 at reads 0..count-1, as written.
std::string keyLines(int from, int count) {
    std::string text;
    for (int i = from; i < from + count; ++i) text += "key " + std::to_string(i) + " 61\n";
    return text;
}

void writeKeys(RecordingWriter& writer, int from, int count) {
    for (int i = from; i < from + count; ++i) writer.keyEntered(static_cast<std::uint64_t>(i), "a");
}

// Waits for the writer's trouble to be `wanted` (empty: all well).
bool troubleBecomes(const RecordingWriter& writer, bool wanted, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (writer.trouble().empty() != wanted) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(LiveRecording, AFullDiskIsToldAtOnceAndTheLinesFollowWhenThereIsRoom) {
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string path = disk.file("game.rec");
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    {
        RecordingWriter writer(out, true, path);
        writeKeys(writer, 0, 10);
        EXPECT_EQ(writer.trouble(), "");
        EXPECT_EQ(liveRecordingTrouble(), "");

        // A file takes its room a page at a time: enough lines to need the next one.
        disk.fill();
        writeKeys(writer, 10, 1000);
        // Told at the line that could not be written, not at the end.
        EXPECT_EQ(writer.trouble(), "recording not saved: No space left on device");
        EXPECT_EQ(liveRecordingTrouble(), writer.trouble());
        const std::string all = "rovenda-recording 1\n" + keyLines(0, 1010);
        const std::string onDisk = readFile(path);
        EXPECT_LT(onDisk.size(), all.size());
        EXPECT_EQ(all.substr(0, onDisk.size()), onDisk);

        // Room again: the writer tries every second by itself, with no new line to write.
        disk.free();
        EXPECT_TRUE(troubleBecomes(writer, false, 10s)) << writer.trouble();
        EXPECT_EQ(readFile(path), all);

        writeKeys(writer, 1010, 5);
        std::string error;
        EXPECT_TRUE(writer.finish(1020, &error)) << error;
        EXPECT_EQ(readFile(path), all + keyLines(1010, 5) + "end 1020\n");
    }
    std::fclose(out);
}

TEST(LiveRecording, ADiskStillFullAtTheEndLeavesTheGameSoFarAndSaysWhatWasLost) {
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.reason();
    const std::string path = disk.file("game.rec");
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    {
        RecordingWriter writer(out, true, path);
        writer.timeRead("12:00:07");
        writeKeys(writer, 0, 10);
        disk.fill();
        writeKeys(writer, 10, 1000);
        std::string error;
        EXPECT_FALSE(writer.finish(2000, &error));
        EXPECT_NE(error.find(path + ": recording not saved: No space left on device: the last "),
                  std::string::npos)
            << error;
    }
    std::fclose(out);
    // What is on the disk replays as the game so far, up to its last whole line.
    RecordingLimits limits;
    limits.takeCutShort = true;
    const Recording kept = Recording::open(path, limits);
    EXPECT_NE(kept.cutLine(), 0u);
    const RecordingContent content = contentOf(kept);
    ASSERT_GE(content.keys.size(), 10u);
    EXPECT_EQ(kept.end(), content.keys.back().read + 1);
    for (std::size_t i = 0; i < content.keys.size(); ++i) EXPECT_EQ(content.keys[i].read, i);
}

TEST(LiveRecording, ARemovedFileIsWrittenAgainWholeAtItsPath) {
    testing::TempDir dir;
    const std::string path = dir.file("game.rec");
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    {
        RecordingWriter writer(out, true, path);
        writeKeys(writer, 0, 3);
        ASSERT_EQ(std::remove(path.c_str()), 0);
        writeKeys(writer, 3, 1);
        EXPECT_EQ(readFile(path), "rovenda-recording 1\n" + keyLines(0, 4));
        EXPECT_EQ(writer.trouble(), "recording was removed: written again");
        EXPECT_TRUE(writer.finish(9));
        EXPECT_EQ(readFile(path), "rovenda-recording 1\n" + keyLines(0, 4) + "end 9\n");
    }
    std::fclose(out);
}

}  // namespace
}  // namespace rovenda
