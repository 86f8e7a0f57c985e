#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace rovenda {

// Which file a path names, for telling two names of one file apart from two files: the
// device and inode of what the path leads to (symbolic links followed), or the final path
// it would create when nothing is there yet. "-" names standard output.
struct FileIdentity {
    bool exists = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool characterDevice = false;
    std::string path;  // when it does not exist: the absolute path it would create
};
FileIdentity identifyFile(const std::string& path);
bool sameFile(const FileIdentity& a, const FileIdentity& b);

// A file the program writes. How depends on what its path names:
// - a regular file, or nothing yet: written whole or not at all, into an unnamed
//   temporary file beside it that takes its name on commit (a symbolic link is followed
//   and its target replaced, its owner, group and permissions kept). Where no unnamed
//   file can be made, a named one stands in, removed on every end the program lives
//   through; where the folder cannot be written but the file can, the content waits in
//   an unnamed file elsewhere and is copied in on commit, once the file has room for all
//   of it (when it has not, the file is left as it was);
// - a pipe, a character device, or standard output ("-"): written directly, in order;
// - `live`: the file itself, written as the run goes (for a recording that must survive
//   the program).
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    // Opens for writing; false (with the reason in `error`) when the path cannot be written.
    bool open(const std::string& path, bool live, std::string& error);
    // Whether `path` names something written directly, as open would write it.
    static bool writesDirectly(const std::string& path);
    // Whether a live file (open's `live`) can be made at `path`, found out without leaving
    // or changing anything there: false with the reason, as open would give it, when not.
    // For a program that opens the file only later, and must refuse a path that cannot
    // take it before then.
    static bool canMakeLive(const std::string& path, std::string& error);

    std::FILE* file() const { return file_; }
    bool isOpen() const { return file_ != nullptr; }

    // Everything written reached the file system and the output can take its name. False
    // with the reason when not; then nothing has changed at the path.
    bool prepare(std::string& error);
    // Takes the name (after every output of the run was prepared).
    bool commit(std::string& error);
    // Forgets what was written: the path is left as it was.
    void discard();
    // Whether preparing changes the target already (the folder could not be written).
    bool copiesIn() const { return mode_ == Mode::inPlace; }
    // A file made new belongs to the owner of its folder when the program runs as the
    // administrator: for the files a program keeps in a user's own folders.
    void ownedByFolder() { ownedByFolder_ = true; }

private:
    enum class Mode { replace, named, inPlace, direct };
    void keepOwnerAndMode(int fd) const;

    std::string path_;    // as given, for messages
    std::string target_;  // the file that takes the content
    std::string temp_;    // Mode::named: the temporary file; else the staging name
    Mode mode_ = Mode::direct;
    int targetFd_ = -1;  // Mode::inPlace: the file written on commit
    std::FILE* file_ = nullptr;
    bool ownedByFolder_ = false;
};

// Prepares every output, then commits them: all take their names, or none does.
bool commitTogether(std::span<OutputFile* const> outputs, std::string& error);

// An unnamed file in the temporary folder (sys::temporaryFolder), gone with the program
// however it ends; -1 when none can be made.
int unnamedTemporaryFile();

}  // namespace rovenda
