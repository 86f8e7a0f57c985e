// The program's files and paths on Windows (run under wine): what differs from POSIX.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/kept_games.h"
#include "process/folders.h"
#include "process/output_file.h"
#include "process/system.h"

namespace rovenda {
namespace {

namespace fs = std::filesystem;

// A folder of its own for a test, removed with it.
class Folder {
public:
    Folder() {
        // The process id keeps test programs running at once apart, and the count keeps apart two
        // folders made in one process.
        path_ = sys::temporaryFolder() + "\\rovenda-test-" + std::to_string(sys::processId()) +
                "-" + std::to_string(count_++);
        // A process id can come round again, so a folder left by a run that was cut short is
        // cleared first; otherwise its files would show up in names().
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() {
        // With an error code the removal doesn't throw, which out of a destructor would end the
        // whole test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would remove the folder while the first object still uses it.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string file(const std::string& name) const { return path_ + "\\" + name; }
    const std::string& path() const { return path_; }
    // Bare file names, in whatever order the system lists them; a test expecting more than one
    // name would have to sort them first.
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(path_))
            all.push_back(entry.path().filename().string());
        return all;
    }

private:
    static inline int count_ = 0;
    std::string path_;
};

// Reads in binary, so that carriage returns and a 1A byte come back as stored. A file that cannot
// be opened reads as empty.
std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeWhole(const std::string& path, const std::string& text) {
    // The stream is a temporary, closed at the end of this statement, so the text is on file and
    // no handle is left open when the next step looks at it.
    std::ofstream(path, std::ios::binary) << text;
}

// Writes `text` to `path` as the program writes an output; the error, empty when it took.
std::string writeOutput(const std::string& path, const std::string& text) {
    OutputFile out;
    std::string error;
    if (!out.open(path, false, error)) return error;
    std::fwrite(text.data(), 1, text.size(), out.file());
    OutputFile* const outputs[] = {&out};
    // The target is replaced here, not at the writes above, so a target that cannot be replaced
    // may be reported from this call.
    if (!commitTogether(outputs, error)) return error;
    return "";
}

TEST(WindowsPaths, SeparatorsDrivesAndSharesSplitAsTheSystemReadsThem) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        bool absolute;
    };
    // The split comes at the last separator of either kind. A root keeps its separator, since "C:"
    // alone would mean the drive's current folder, and a path counts as absolute when it has both
    // a drive or share and a root: "C:x.rec" lacks the root, "\x.rec" the drive.
    const Case cases[] = {
        {"C:\\games\\x.rec", "C:\\games", "x.rec", true},
        {"C:/games/x.rec", "C:/games", "x.rec", true},
        {"C:\\games/sub\\x.rec", "C:\\games/sub", "x.rec", true},
        {"C:\\x.rec", "C:\\", "x.rec", true},
        {"C:x.rec", "C:", "x.rec", false},  // the drive's current folder
        {"\\\\server\\share\\x.rec", "\\\\server\\share\\", "x.rec", true},
        {"sub\\x.rec", "sub", "x.rec", false},
        {"\\x.rec", "\\", "x.rec", false},  // the current drive's root
        {"x.rec", ".", "x.rec", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(sys::folderOf(c.path), c.folder);
        EXPECT_EQ(sys::nameOf(c.path), c.name);
        EXPECT_EQ(sys::absolutePath(c.path), c.absolute);
    }
}

TEST(WindowsPaths, ANameNotYetMadeIsOneFileWhateverItsCaseAndSeparators) {
    const Folder dir;
    // The folder exists but the file does not, so the two spellings have to match without a file
    // to ask the system about.
    fs::create_directory(dir.file("sub"));
    const std::string lower = dir.path() + "\\sub\\x.out";
    const std::string upper = dir.path() + "/SUB/X.OUT";
    EXPECT_FALSE(identifyFile(lower).exists);
    EXPECT_TRUE(sameFile(identifyFile(lower), identifyFile(upper)));
    // A second name in the same folder must differ, or a match on the folder alone would pass the
    // check above.
    EXPECT_FALSE(sameFile(identifyFile(lower), identifyFile(dir.path() + "\\sub\\y.out")));
    // Made: the same by its volume and index.
    writeWhole(lower, "x");
    EXPECT_TRUE(identifyFile(upper).exists);
    EXPECT_TRUE(sameFile(identifyFile(lower), identifyFile(upper)));
    // The same content in another file, to show that identity does not come from what a file
    // holds.
    writeWhole(dir.file("other"), "x");
    EXPECT_FALSE(sameFile(identifyFile(lower), identifyFile(dir.file("other"))));
}

TEST(WindowsPaths, NulIsTheNullDeviceWrittenDirectly) {
    EXPECT_TRUE(OutputFile::writesDirectly("NUL"));
    EXPECT_TRUE(identifyFile("NUL").characterDevice);
    EXPECT_EQ(writeOutput("NUL", "nothing kept"), "");
    const Folder dir;
    EXPECT_FALSE(OutputFile::writesDirectly(dir.file("x.out")));
}

TEST(WindowsFiles, OutputsReplaceTheirFileWholeAndByteForByte) {
    const Folder dir;
    const std::string path = dir.file("x.trace");
    // Old content, shorter than the new, so the commit has a file to replace.
    writeWhole(path, "old\n");
    // Line ends and every byte as written: no text mode anywhere.
    const std::string text = std::string("a\nb\r\nc\n\x1a") + '\0' + "end\n";
    // Text mode would turn the lone line feeds into pairs and could take 1A for the end of the
    // file. The null is joined on as a character because a string built from a literal stops at
    // its first null.
    EXPECT_EQ(writeOutput(path, text), "");
    EXPECT_EQ(contentOf(path), text);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"x.trace"});
}

TEST(WindowsFiles, ATargetHeldOpenWithoutSharingIsRefusedAndLeftWhole) {
    const Folder dir;
    const std::string path = dir.file("x.trace");
    writeWhole(path, "kept\n");
    // Opened as another program opens a file it lets nobody replace (no delete sharing).
    const HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string error = writeOutput(path, "new\n");
    // Let go before the checks, as the second write below and the folder's removal both need the
    // file free.
    CloseHandle(held);
    EXPECT_NE(error.find(path + ": cannot be written: "), std::string::npos) << error;
    // Without its first letter the word is found capitalised or not: the message must not blame
    // permissions when another program holds the file.
    EXPECT_EQ(error.find("ermission"), std::string::npos) << error;
    EXPECT_EQ(contentOf(path), "kept\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"x.trace"});  // no temporary file left
    // Let go, it is replaced.
    EXPECT_EQ(writeOutput(path, "new\n"), "");
    EXPECT_EQ(contentOf(path), "new\n");
}

TEST(WindowsFiles, ALiveRecordingIsRenamedAndRemovedWhileItIsWritten) {
    const Folder dir;
    std::FILE* file = nullptr;
    std::string error;
    // The time is fixed so that the second recording below falls in the same second and has to
    // find another name.
    const std::string path = startKeptGame(dir.path(), 1700000000, file, error);
    ASSERT_NE(file, nullptr) << error;
    std::fputs("first\n", file);
    // Puts the first line in the file before the rename; the second is written after it through
    // the same stream, so the content check shows that the stream followed the file.
    std::fflush(file);
    // Held while it is written, so that no other run prunes it; its lock keeps no write out.
    EXPECT_TRUE(sys::lockedElsewhere(path));
    const std::string named = nameKeptGame(path, 1230.0f, error);
    EXPECT_EQ(error, "");
    ASSERT_NE(named, path);
    // The first 17 characters of the old name stay and the number is added: 1230.0f ends the name
    // in "-1230.rec".
    EXPECT_EQ(sys::nameOf(named), sys::nameOf(path).substr(0, 17) + "-1230.rec");
    std::fputs("second\n", file);
    EXPECT_TRUE(sys::lockedElsewhere(named));
    EXPECT_EQ(std::fclose(file), 0);
    // Closing the stream is what ends the lock; no separate call releases it.
    EXPECT_FALSE(sys::lockedElsewhere(named));
    EXPECT_EQ(contentOf(named), "first\nsecond\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{sys::nameOf(named)});

    // A run without a game: its recording goes, open or not.
    const std::string again = startKeptGame(dir.path(), 1700000000, file, error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_NE(again, path);  // the same second: the next letter
    EXPECT_EQ(nameKeptGame(again, std::nullopt, error), "");
    std::fputs("lost\n", file);
    // Closed before the names are listed, since Windows can keep a deleted file's name in its
    // folder until the last handle to it goes.
    std::fclose(file);
    EXPECT_EQ(dir.names(), std::vector<std::string>{sys::nameOf(named)});
}

TEST(WindowsFiles, TheFolderLockIsHeldUntilLetGo) {
    const Folder dir;
    // Starts as true, so that the check below shows the successful call cleared it.
    bool busy = true;
    const auto first = sys::lockFolder(dir.path(), busy);
    ASSERT_TRUE(first);
    EXPECT_FALSE(busy);
    // From another thread, as another program would ask: the same folder by another name.
    std::optional<long long> second;
    // Joined at once, so the captured variables are set before they are read. A lock owned by its
    // thread, as a Windows mutex is, would let the same thread in again and prove nothing.
    std::thread([&] { second = sys::lockFolder(dir.path() + "\\.\\", busy); }).join();
    EXPECT_FALSE(second);
    EXPECT_TRUE(busy);
    sys::unlockFolder(*first);
    std::thread([&] { second = sys::lockFolder(dir.path(), busy); }).join();
    ASSERT_TRUE(second);
    EXPECT_FALSE(busy);
    sys::unlockFolder(*second);
}

TEST(WindowsFolders, SettingsRoamKeptGamesStayOnTheMachinePicturesGoToPictures) {
    const std::string settings = configFolder();
    const std::string state = stateFolder();
    ASSERT_TRUE(sys::absolutePath(settings)) << settings;
    ASSERT_TRUE(sys::absolutePath(state)) << state;
    // The expected names are in capitals because comparableName folds case, so the spelling on the
    // machine doesn't matter.
    EXPECT_EQ(sys::comparableName(sys::nameOf(settings)), "ROAMING");
    EXPECT_EQ(sys::comparableName(sys::nameOf(state)), "LOCAL");
    EXPECT_EQ(keptGamesFolder(), state + "/rovenda/games");
    const std::optional<std::string> pictures = sys::systemFolder(sys::UserFolder::pictures);
    ASSERT_TRUE(pictures && sys::absolutePath(*pictures));
    EXPECT_EQ(sys::comparableName(sys::nameOf(*pictures)), "PICTURES");
}

}  // namespace
}  // namespace rovenda
