// The process room's calls of Windows (process/system.h).
//
// Descriptors are the C runtime's, each over a handle opened here: every file is opened
// with delete sharing (so that a file the program holds can still be renamed or removed,
// as on POSIX) and in binary mode (no byte of an output is changed, standard output
// included). Paths are UTF-8, turned into the system's wide strings at each call.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which they need.
#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "process/system.h"

namespace rovenda::sys {

namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), w.data(), n);
    return w;
}

std::string narrow(const wchar_t* text, std::size_t size) {
    if (size == 0) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0,
                                        nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), s.data(), n, nullptr, nullptr);
    return s;
}

std::string narrow(const std::wstring& text) { return narrow(text.data(), text.size()); }

// errno for the system's last error.
int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return EACCES;
    // Held open by another program that shares it with nobody.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE: return EINVAL;
    case ERROR_NOT_SUPPORTED: return ENOTSUP;
    default: return EIO;
    }
}

void setErrno() { errno = errnoOf(::GetLastError()); }

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A descriptor over a handle, which it takes; -1 (and the handle closed) when none is made.
int descriptorOver(HANDLE h, int flags) {
    if (h == INVALID_HANDLE_VALUE) {
        setErrno();
        return -1;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

Status statusOfHandle(HANDLE h) {
    Status s;
    const DWORD type = ::GetFileType(h);
    if (type == FILE_TYPE_CHAR) {
        s.exists = true;
        s.characterDevice = true;
        return s;
    }
    if (type == FILE_TYPE_PIPE) {
        s.exists = true;
        return s;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        setErrno();
        return s;
    }
    s.exists = true;
    s.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    s.regular = !s.folder;
    // The identity of a file: its volume and its index on it.
    s.device = info.dwVolumeSerialNumber;
    s.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    if (s.regular)
        s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    s.names = info.nNumberOfLinks;
    // When it was last written: hundreds of nanoseconds since 1601, as nanoseconds.
    s.modified = static_cast<std::int64_t>(
                     (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                     info.ftLastWriteTime.dwLowDateTime) *
                 100;
    // A removed file that is still open keeps its name until it is closed, marked for
    // deletion: it has none left.
    FILE_STANDARD_INFO standard{};
    if (::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) &&
        standard.DeletePending)
        s.names = 0;
    return s;
}

HANDLE openHandle(const std::string& path, DWORD access, DWORD disposition, DWORD flags = 0) {
    return ::CreateFileW(wide(path).c_str(), access, shareAll, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

std::size_t lastSeparator(const std::string& path) {
    const std::size_t at = path.find_last_of("/\\");
    return at;
}

// The length of the root a path starts with: "C:\", "C:", "\\server\share\", "\" or none.
std::size_t rootLength(const std::string& path) {
    if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        std::size_t at = path.find_first_of("/\\", 2);
        if (at != std::string::npos) at = path.find_first_of("/\\", at + 1);
        return at == std::string::npos ? path.size() : at + 1;
    }
    return !path.empty() && isSeparator(path[0]) ? 1 : 0;
}

}  // namespace

unsigned openMissingStandardDescriptors(bool& ok) {
    ok = true;
    // A program of the window subsystem started from a console has no standard handles of
    // its own: it prints to that console (one started from the Start menu has none).
    const bool noneGiven =
        ::GetStdHandle(STD_OUTPUT_HANDLE) == nullptr && ::GetStdHandle(STD_ERROR_HANDLE) == nullptr;
    bool console = false;
    if (noneGiven && ::AttachConsole(ATTACH_PARENT_PROCESS)) console = true;
    unsigned missing = 0;
    static std::FILE* const streams[] = {stdin, stdout, stderr};
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) >= 0) {
            ::_setmode(fd, _O_BINARY);
            continue;
        }
        const char* device = "NUL";
        if (console)
            device = fd == 0 ? "CONIN$" : "CONOUT$";
        else
            missing |= 1u << fd;
        std::FILE* reopened = std::freopen(device, fd == 0 ? "rb" : "wb", streams[fd]);
        if (reopened == nullptr) {
            ok = false;
            continue;
        }
        // The stream takes the lowest free descriptor: make it this one.
        const int took = ::_fileno(reopened);
        if (took != fd && (took < 0 || ::_dup2(took, fd) != 0)) ok = false;
        ::_setmode(fd, _O_BINARY);
    }
    return missing;
}

Status status(const std::string& path) {
    const HANDLE h = openHandle(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) {
        setErrno();
        return {};
    }
    const Status s = statusOfHandle(h);
    ::CloseHandle(h);
    return s;
}

// Links are followed by the system's own calls; a link of the file system is written over
// as a file.
Status linkStatus(const std::string& path) { return status(path); }

Status status(int fd) {
    const HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return {};
    }
    return statusOfHandle(h);
}

std::optional<std::string> linkTarget(const std::string&) { return std::nullopt; }

std::optional<std::string> realFolder(const std::string& path) {
    const HANDLE h =
        openHandle(path.empty() ? "." : path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (h == INVALID_HANDLE_VALUE) {
        setErrno();
        return std::nullopt;
    }
    std::wstring name(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= name.size()) {
        name.resize(n + 1);
        n = ::GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    ::CloseHandle(h);
    if (n == 0 || n >= name.size()) {
        errno = ENOENT;
        return std::nullopt;
    }
    name.resize(n);
    // "\\?\C:\folder" and "\\?\UNC\server\share": the plain forms.
    if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        name = L"\\\\" + name.substr(8);
    } else if (name.rfind(L"\\\\?\\", 0) == 0) {
        name = name.substr(4);
    }
    return narrow(name);
}

std::optional<int> ownDescriptor(const std::string& start) {
    if (start == "-") return standardOutput;
    return std::nullopt;
}

int processId() { return static_cast<int>(::GetCurrentProcessId()); }

// The files a program makes take the permissions their folder hands down, whoever runs
// it: there is no one else's ownership to keep.
bool privileged() { return false; }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool absolutePath(const std::string& path) {
    const std::size_t root = rootLength(path);
    // "C:x" is relative to the drive's current folder, "\x" to the current drive.
    return root > 2 || (root == 2 && isSeparator(path[0]));
}

std::string folderOf(const std::string& path) {
    const std::size_t root = rootLength(path);
    const std::size_t at = lastSeparator(path);
    if (at == std::string::npos || at < root) return root > 0 ? path.substr(0, root) : ".";
    return at + 1 <= root ? path.substr(0, root) : path.substr(0, at);
}

std::string nameOf(const std::string& path) {
    const std::size_t at = lastSeparator(path);
    if (at != std::string::npos) return path.substr(at + 1);
    return rootLength(path) == 2 ? path.substr(2) : path;
}

std::string comparableName(const std::string& name) {
    std::wstring w = wide(name);
    if (w.empty()) return name;
    // The file systems of Windows compare names by their upper case.
    std::wstring upper(w.size() * 2, L'\0');
    const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w.data(),
                                  static_cast<int>(w.size()), upper.data(),
                                  static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (n <= 0) return name;
    upper.resize(static_cast<std::size_t>(n));
    return narrow(upper);
}

std::optional<std::string> systemFolder(UserFolder which) {
    const KNOWNFOLDERID* id = &FOLDERID_RoamingAppData;
    if (which == UserFolder::state) id = &FOLDERID_LocalAppData;
    if (which == UserFolder::pictures) id = &FOLDERID_Pictures;
    PWSTR path = nullptr;
    std::optional<std::string> folder;
    if (::SHGetKnownFolderPath(*id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK && path != nullptr)
        folder = narrow(path, std::wcslen(path));
    ::CoTaskMemFree(path);
    // No folder is the XDG rule's to find: none at all.
    return folder ? folder : std::optional<std::string>(std::string());
}

std::string temporaryFolder() {
    wchar_t path[MAX_PATH + 2];
    const DWORD n = ::GetTempPathW(MAX_PATH + 2, path);
    if (n == 0 || n > MAX_PATH + 1) return ".";
    std::string folder = narrow(path, n);
    if (folder.size() > 1 && isSeparator(folder.back()) && rootLength(folder) < folder.size())
        folder.pop_back();
    return folder;
}

bool makeFolder(const std::string& path) {
    if (::CreateDirectoryW(wide(path).c_str(), nullptr)) return true;
    setErrno();
    return false;
}

bool setEnvironment(const char* name, const char* value, bool replace) {
    if (!replace && std::getenv(name) != nullptr) return true;
    // The C runtime's copy and the process's own, which SDL reads.
    return ::_putenv_s(name, value) == 0 && ::SetEnvironmentVariableA(name, value);
}

std::tm localTime(std::time_t when) {
    std::tm local{};
    ::localtime_s(&local, &when);
    return local;
}

Now now() {
    FILETIME ft{};
    ::GetSystemTimePreciseAsFileTime(&ft);
    // 100-nanosecond steps since 1601.
    const std::uint64_t steps =
        (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    constexpr std::uint64_t from1601To1970 = 116444736000000000ULL;
    const std::uint64_t since1970 = steps - from1601To1970;
    return Now{static_cast<std::time_t>(since1970 / 10'000'000),
               static_cast<long>(since1970 % 10'000'000) * 100};
}

int openToRead(const std::string& path) {
    return descriptorOver(openHandle(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS),
                          _O_RDONLY);
}

int openToReadNow(const std::string& path) { return openToRead(path); }

int openToWrite(const std::string& path, bool create) {
    return descriptorOver(openHandle(path, GENERIC_WRITE, create ? CREATE_ALWAYS : OPEN_EXISTING),
                          _O_WRONLY);
}

int createNew(const std::string& path) {
    return descriptorOver(openHandle(path, GENERIC_WRITE, CREATE_NEW), _O_WRONLY);
}

int openNullDevice() { return openToWrite("NUL", false); }

int duplicate(int fd) { return ::_dup(fd); }

bool duplicateOnto(int fd, int onto) { return ::_dup2(fd, onto) == 0; }

// No file of Windows' file systems is without a name: the caller makes a named one.
int unnamedFileIn(const std::string&, bool) {
    errno = EOPNOTSUPP;
    return -1;
}

int namedTemporaryFile(std::string& pattern) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed() ^ static_cast<unsigned>(::GetCurrentProcessId()));
    const std::size_t at = pattern.size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = at; i < pattern.size(); ++i)
            pattern[i] = letters[random() % (sizeof letters - 1)];
        const HANDLE h = openHandle(pattern, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
        if (h != INVALID_HANDLE_VALUE) return descriptorOver(h, _O_RDWR);
        if (::GetLastError() != ERROR_FILE_EXISTS) {
            setErrno();
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

bool nameUnnamed(int, const std::string&) {
    errno = EOPNOTSUPP;
    return false;
}

bool replace(const std::string& from, const std::string& to) {
    const std::wstring target = wide(to);
    // Written through: the name is the new file's once this returns.
    if (::MoveFileExW(wide(from).c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD error = ::GetLastError();
    errno = errnoOf(error);
    if (error == ERROR_ACCESS_DENIED) {
        // The target may be open in another program that lets no one remove it: busy,
        // not forbidden.
        const HANDLE h = ::CreateFileW(target.c_str(), DELETE, shareAll, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION) errno = EBUSY;
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
    return false;
}

bool removeName(const std::string& path) {
    if (::DeleteFileW(wide(path).c_str())) return true;
    setErrno();
    return false;
}

// Files have no permission bits here: the folders they are in decide.
bool makeOrdinary(int) { return true; }
bool setMode(int, unsigned) { return true; }

bool truncate(int fd) { return ::_chsize_s(fd, 0) == 0; }

bool truncateTo(int fd, std::uint64_t size) {
    return ::_chsize_s(fd, static_cast<long long>(size)) == 0;
}

// A file lengthened is given its clusters at once (NTFS has no sparse file unless asked):
// a disk without the room refuses here.
bool reserve(int fd, std::uint64_t size) {
    const Status st = status(fd);
    if (!st.exists) return false;
    if (st.size >= size) return true;
    return truncateTo(fd, size);
}

// Owners are the folders' to hand down here (see privileged).
bool setOwner(int, std::uint32_t, std::uint32_t) { return true; }
bool setOwner(const std::string&, std::uint32_t, std::uint32_t) { return true; }

namespace {

// The lock of a file is on one byte far past any end it can have: a lock of Windows on
// the bytes written would forbid writing them, even to its holder.
bool lockByte(HANDLE h, bool exclusive) {
    OVERLAPPED at{};
    at.Offset = 0xffffffff;
    at.OffsetHigh = 0x7fffffff;
    return ::LockFileEx(h, LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0), 0,
                        1, 0, &at) != 0;
}

}  // namespace

bool holdLock(int fd) { return lockByte(handleOf(fd), false); }

bool lockedElsewhere(const std::string& path) {
    const HANDLE h = openHandle(path, GENERIC_READ, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool held = false;
    if (lockByte(h, true)) {
        OVERLAPPED at{};
        at.Offset = 0xffffffff;
        at.OffsetHigh = 0x7fffffff;
        ::UnlockFileEx(h, 0, 1, 0, &at);
    } else {
        held = ::GetLastError() == ERROR_LOCK_VIOLATION;
    }
    ::CloseHandle(h);
    return held;
}

bool close(int fd) { return ::_close(fd) == 0; }

bool syncData(int fd) {
    if (::FlushFileBuffers(handleOf(fd))) return true;
    // A console or a pipe has nothing to flush to a disk.
    const DWORD error = ::GetLastError();
    if (error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION) return true;
    errno = errnoOf(error);
    return false;
}

namespace {

// The name of a folder's lock: a mutex of the session, named by the folder's real path
// in upper case (FNV-1a), since a name may hold no backslash.
std::wstring lockName(const std::string& folder) {
    const std::string path = comparableName(realFolder(folder).value_or(folder));
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    wchar_t name[64];
    std::swprintf(name, 64, L"Local\\rovenda-folder-%016llx",
                  static_cast<unsigned long long>(hash));
    return name;
}

}  // namespace

std::optional<long long> lockFolder(const std::string& folder, bool& busy) {
    busy = false;
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, lockName(folder).c_str());
    if (mutex == nullptr) return std::nullopt;
    const DWORD got = ::WaitForSingleObject(mutex, 0);
    // Abandoned: its holder ended without letting go; it is this program's now.
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED)
        return static_cast<long long>(reinterpret_cast<intptr_t>(mutex));
    busy = got == WAIT_TIMEOUT;
    ::CloseHandle(mutex);
    return std::nullopt;
}

void unlockFolder(long long holder) {
    const auto mutex = reinterpret_cast<HANDLE>(static_cast<intptr_t>(holder));
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
}

long long readSome(int fd, char* into, std::size_t size) {
    const unsigned n = size > 1u << 30 ? 1u << 30 : static_cast<unsigned>(size);
    const int got = ::_read(fd, into, n);
    // The writing end of a pipe closed: the end of what it gives.
    if (got < 0 && ::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return got;
}

long long readAt(int fd, char* into, std::size_t size, std::uint64_t at) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    const DWORD n = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
    if (::ReadFile(handleOf(fd), into, n, &got, &where)) return got;
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    errno = errnoOf(error);
    return -1;
}

long long writeSome(int fd, const char* data, std::size_t size) {
    const unsigned n = size > 1u << 30 ? 1u << 30 : static_cast<unsigned>(size);
    const int wrote = ::_write(fd, data, n);
    if (wrote == 0 && size > 0) {
        errno = ENOSPC;
        return -1;
    }
    return wrote;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const long long n = writeSome(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAllAt(int fd, const char* data, std::size_t size, std::uint64_t at) {
    while (size > 0) {
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        const DWORD n = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
        DWORD wrote = 0;
        if (!::WriteFile(handleOf(fd), data, n, &wrote, &where)) {
            setErrno();
            return false;
        }
        if (wrote == 0) {
            errno = ENOSPC;
            return false;
        }
        data += wrote;
        size -= wrote;
        at += wrote;
    }
    return true;
}

bool openMemoryStream(MemoryStream& stream) {
    std::string pattern = temporaryFolder() + "\\rovenda-XXXXXX";
    const int fd = namedTemporaryFile(pattern);
    if (fd < 0) return false;
    // Gone once closed, however the program ends.
    removeName(pattern);
    stream.file = ::_fdopen(fd, "w+b");
    if (stream.file == nullptr) ::_close(fd);
    return stream.file != nullptr;
}

std::string memoryStreamText(MemoryStream& stream) {
    std::fflush(stream.file);
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const long long n = readAt(::_fileno(stream.file), buffer, sizeof buffer, text.size());
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

void closeMemoryStream(MemoryStream& stream) {
    if (stream.file != nullptr) std::fclose(stream.file);
    stream = MemoryStream{};
}

std::FILE* stream(int fd, bool readable) { return ::_fdopen(fd, readable ? "w+b" : "wb"); }

int descriptorOf(std::FILE* file) { return ::_fileno(file); }

namespace {

void (*endRequestHandler)(int) = nullptr;
std::mutex endRequestHeld;

// The console's events as the requests to end: Ctrl+C an interrupt, Ctrl+Break, and the
// console closed (or the user logging off, the system shutting down) a termination. Each
// comes on a thread of its own; the system ends the program soon after the last three
// return, so their thread waits for the run to end first.
BOOL WINAPI onConsoleEvent(DWORD event) {
    int signal = SIGTERM;
    if (event == CTRL_C_EVENT) signal = SIGINT;
    if (event == CTRL_BREAK_EVENT) signal = SIGBREAK;
    {
        const std::lock_guard held(endRequestHeld);
        if (endRequestHandler != nullptr) endRequestHandler(signal);
    }
    if (signal == SIGTERM) ::Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void catchEndRequests(void (*handler)(int signal)) {
    endRequestHandler = handler;
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

// No limit of a file's size ends a program here: a write past what the file system takes
// fails as any other.
void failWritesPastTheSizeLimit() {}

bool wakePipe(int& readEnd, int& writeEnd) {
    int ends[2];
    if (::_pipe(ends, 4096, _O_BINARY | _O_NOINHERIT) != 0) return false;
    readEnd = ends[0];
    writeEnd = ends[1];
    return true;
}

int waitToRead(int first, int second, std::chrono::nanoseconds left) {
    // Pipes and files cannot be waited on together here: looked at until the time is over.
    const auto until = std::chrono::steady_clock::now() + left;
    for (;;) {
        int ready = 0;
        const int fds[2] = {first, second};
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0) continue;
            const HANDLE h = handleOf(fds[i]);
            DWORD waiting = 0;
            if (::GetFileType(h) != FILE_TYPE_PIPE ||
                !::PeekNamedPipe(h, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0)
                ready |= 1 << i;
        }
        if (ready != 0) return ready;
        if (std::chrono::steady_clock::now() >= until) return 0;
        ::Sleep(1);
    }
}

// The main thread's stack is reserved whole when the program starts and committed as it
// is touched: no growth can be refused later the way a POSIX stack's can, nothing to
// catch.
void catchFaults(void (*)(int)) {}
void letGoOfFaults() {}

void* loadModule(const std::string& path, std::string& error) {
    // The libraries it needs are looked for beside it first.
    HMODULE module = ::LoadLibraryExW(wide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        const DWORD code = ::GetLastError();
        wchar_t* text = nullptr;
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                             FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        error = text != nullptr ? narrow(text, std::wcslen(text)) : "error " + std::to_string(code);
        ::LocalFree(text);
        while (!error.empty() &&
               (error.back() == '\n' || error.back() == '\r' || error.back() == '.'))
            error.pop_back();
    }
    return module;
}

void* symbol(void* module, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

std::optional<std::string> programFile() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::nullopt;
        if (n < path.size()) return narrow(path.data(), n);
        path.resize(path.size() * 2);
    }
}

void writeFromHandler(int fd, const char* data, std::size_t size) {
    const int saved = errno;
    [[maybe_unused]] const int n = ::_write(fd, data, static_cast<unsigned>(size));
    errno = saved;
}

void endAtOnce(int status) {
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status);
}

}  // namespace rovenda::sys
