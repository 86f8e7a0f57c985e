#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

// The operating system as the program uses it: descriptors, unnamed temporary files,
// links, renames over open files, reads at a position, the signals that ask the program
// to end, paths and the user's folders, locks, the local time and the environment.
// Nothing outside this header's implementations calls the system's own interface:
// system_posix.cpp holds every such call, and another system's variant stands beside it
// with the same header.
//
// A descriptor is a small int, as POSIX and the C runtime of Windows both hand them out.
// A call that fails returns false, -1 or nothing, with the reason in errno; an
// interrupted call is made again, except where it says otherwise.
namespace rovenda::sys {

constexpr int standardOutput = 1;
constexpr int standardError = 2;

// Opens the null device on each standard descriptor (input, output, error) that is not
// open, in place of the file it lacks. Returns a bit (1 << fd) for each that was missing;
// false in `ok` when one could not be opened.
unsigned openMissingStandardDescriptors(bool& ok);

// What a path or a descriptor names.
struct Status {
    bool exists = false;
    bool regular = false;
    bool folder = false;
    bool characterDevice = false;
    bool link = false;  // only from linkStatus
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;   // of a regular file
    std::uint64_t names = 0;  // the links to it: 0 once an open file was removed
    unsigned mode = 0;        // the permission bits, where the system has them
    std::uint32_t owner = 0;  // the user and the group it belongs to, where the system has them
    std::uint32_t group = 0;
    std::int64_t modified = 0;  // when it was last written, in nanoseconds of the system's clock
};
Status status(const std::string& path);      // symbolic links followed
Status linkStatus(const std::string& path);  // the link itself
Status status(int fd);
// Where a symbolic link points, as written in it; nothing when `path` is no link.
std::optional<std::string> linkTarget(const std::string& path);
// The absolute path of a folder, every link in it resolved.
std::optional<std::string> realFolder(const std::string& path);
// The descriptor the path `start` names when it is one of the process's own
// (/dev/stdout, /dev/fd/N, perhaps behind links of its own); nothing for any other path.
std::optional<int> ownDescriptor(const std::string& start);
int processId();
// Whether the program runs with the rights of the system's administrator, who may write
// any user's files (and whose new files would be its own).
bool privileged();

// Paths as the system writes them. A separator ('/', and '\\' on Windows).
bool isSeparator(char c);
// A path from the root (of a drive, on Windows), not from the current folder.
bool absolutePath(const std::string& path);
// The folder a path is in ("." for a bare name) and its last name.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);
// A name of a file in a folder as the system compares names: itself where names differ
// by case, case-folded where they do not.
std::string comparableName(const std::string& name);

// The folders the system itself names for the user's files; nothing where it leaves them
// to the XDG variables (POSIX), which process/folders.h reads then.
enum class UserFolder { settings, state, pictures };
std::optional<std::string> systemFolder(UserFolder which);
// The folder for temporary files (TMPDIR, else /tmp; on Windows the user's temporary
// folder).
std::string temporaryFolder();
// Makes the folder, private to the user; false with errno EEXIST when something is there.
bool makeFolder(const std::string& path);
// Sets the variable of the environment, unless `replace` is false and it is set already.
bool setEnvironment(const char* name, const char* value, bool replace);

// The local time of a moment, and the moment now with its fraction of a second.
std::tm localTime(std::time_t when);
struct Now {
    std::time_t seconds = 0;
    long nanoseconds = 0;
};
Now now();

// Opens an existing file to read; not made again when interrupted, so that a request to
// end can stop a blocked open of a pipe.
int openToRead(const std::string& path);
// The same without waiting for a writer (of a pipe) to come: for a file that is read
// whole at once, which a pipe cannot stand in for.
int openToReadNow(const std::string& path);
// Opens a file to write, made (empty) when `create`; else as it is.
int openToWrite(const std::string& path, bool create);
// A new file at `path`, which must not exist yet (errno EEXIST when it does).
int createNew(const std::string& path);
// The null device, open to write.
int openNullDevice();
int duplicate(int fd);
// Makes `onto` another descriptor of what `fd` is open on (closing what `onto` was).
bool duplicateOnto(int fd, int onto);
// An unnamed file in `folder`, gone with its last descriptor unless it is named; -1 with
// errno EOPNOTSUPP where the file system has none.
int unnamedFileIn(const std::string& folder, bool readable);
// A new file named from `pattern` (ending in "XXXXXX", replaced by the name taken),
// open to read and write, private to the user.
int namedTemporaryFile(std::string& pattern);
// Gives the unnamed file `fd` the name `name`, which must not exist yet.
bool nameUnnamed(int fd, const std::string& name);
// `from` takes the name `to` in one step, replacing what is there even while it is open.
bool replace(const std::string& from, const std::string& to);
bool removeName(const std::string& path);
// The permissions of a newly made ordinary file, in place of a private one's.
bool makeOrdinary(int fd);
// Gives the file the permission bits `mode` (of Status::mode); true where there are none.
bool setMode(int fd, unsigned mode);
bool truncate(int fd);
// Cuts the file or lengthens it (with zero bytes) to `size` bytes.
bool truncateTo(int fd, std::uint64_t size);
// Makes sure the file has room for `size` bytes (lengthening it with zero bytes when it
// is shorter), so that writing them later cannot fail for want of space; false with
// errno ENOSPC or EFBIG when it cannot have them, EOPNOTSUPP where the file system cannot
// reserve room.
bool reserve(int fd, std::uint64_t size);
// Gives the file or folder the owner and group (`unchanged` leaves one as it is); false
// when the program may not.
constexpr std::uint32_t unchanged = 0xffffffff;
bool setOwner(int fd, std::uint32_t owner, std::uint32_t group);
bool setOwner(const std::string& path, std::uint32_t owner, std::uint32_t group);
// A shared lock on the open file, held until its descriptor closes, taken without
// waiting: false when another holds it exclusively or the file system has no locks.
bool holdLock(int fd);
// Whether another program (or another descriptor) holds a lock on the file at `path`.
bool lockedElsewhere(const std::string& path);
bool close(int fd);
bool syncData(int fd);

// The exclusive lock of a folder among the programs that take it, tried once: a holder of
// it to let go of with unlockFolder; nothing, with `busy` set when another program holds
// it, or clear when the file system has no locks (or the folder cannot be opened).
std::optional<long long> lockFolder(const std::string& folder, bool& busy);
void unlockFolder(long long holder);

// A read of up to `size` bytes: how many came (0 at the end), or -1.
long long readSome(int fd, char* into, std::size_t size);
// The same from byte `at` of a file, leaving its position alone, so that several readers
// can share one descriptor.
long long readAt(int fd, char* into, std::size_t size, std::uint64_t at);
bool writeAll(int fd, const char* data, std::size_t size);
// The same at byte `at` of a file, leaving its position alone.
bool writeAllAt(int fd, const char* data, std::size_t size, std::uint64_t at);
// One write of up to `size` bytes: how many the file took (at least one), or -1.
long long writeSome(int fd, const char* data, std::size_t size);

// A stream whose bytes stay in the program (on Windows, in a temporary file that is gone
// with it), read back whole by memoryStreamText. False when none can be made.
struct MemoryStream {
    std::FILE* file = nullptr;
    char* data = nullptr;
    std::size_t size = 0;
};
bool openMemoryStream(MemoryStream& stream);
std::string memoryStreamText(MemoryStream& stream);
void closeMemoryStream(MemoryStream& stream);

// A stream over the descriptor, which it takes; nullptr when none can be made.
std::FILE* stream(int fd, bool readable);
int descriptorOf(std::FILE* file);

// The requests to end (a hangup, an interrupt, a termination) go to `handler` from now
// on, each held back while it runs; a blocking call they interrupt returns. Writes into a
// closed pipe or past the file size limit fail as errors of their file instead of ending
// the program.
void catchEndRequests(void (*handler)(int signal));
// Writes past the file size limit fail as errors of their file (EFBIG) instead of ending
// the program, for the commands that report on standard output.
void failWritesPastTheSizeLimit();
// A pipe whose ends neither block nor pass to programs started; false when none is made.
bool wakePipe(int& readEnd, int& writeEnd);
// Waits until `first` or `second` (each left out when -1) turns readable, or `left` is
// over: a bit (1 for the first, 2 for the second) for each that is readable, 0 when the
// time is over, -1 on a failure. A signal that comes meanwhile ends the wait with 0 too.
int waitToRead(int first, int second, std::chrono::nanoseconds left);
// A fault (SIGSEGV) goes to `handler`, on a stack of its own that the program holds from
// its start, until the faults are let go again (the action before is put back): the one
// fault the caller expects there is a stack that the system refused to grow.
void catchFaults(void (*handler)(int signal));
void letGoOfFaults();
// A module of the program's own (a shared object the build made beside it) loaded into
// the process: its handle, or nullptr with the system's reason in `error`. It stays loaded
// until the process ends. `symbol` is what the module names `name`, or nullptr.
void* loadModule(const std::string& path, std::string& error);
void* symbol(void* module, const char* name);
// The path of the program's own executable file; nothing where the system cannot tell.
std::optional<std::string> programFile();

// Whether the CPU has ARMv8's SHA2 instructions, as the system tells (false elsewhere
// than on 64-bit ARM).
bool armSha2Instructions();

// What a signal handler may call: one write, errno left as it was; and the end at once.
void writeFromHandler(int fd, const char* data, std::size_t size);
[[noreturn]] void endAtOnce(int status);

}  // namespace rovenda::sys
