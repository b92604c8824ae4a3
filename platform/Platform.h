// Everything this library asks of the operating system, behind one small interface.
// One implementation per system: PlatformWin.cpp and PlatformPosix.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace platform {

// Handle of the GL context current on the calling thread (nullptr when none). It keys the
// resources that instances in one context share.
void* currentGLContext();

// Seconds on a monotonic clock with an arbitrary origin.
double monotonicSeconds();

// An environment variable's value as UTF-8; false when it is not set.
bool getEnv(const char* name, std::string& value);
// Whether an environment variable is set at all (an empty value counts). Allocates nothing.
bool envIsSet(const char* name);

// Lowers the calling thread's scheduling priority a step below normal (a worker that must not take
// the host's render thread's time on a machine with few cores). Best effort.
void lowerThreadPriority();

// The local wall-clock time now; false when the system cannot tell.
bool localTimeNow(std::tm& out);

// A line for a debugger or the console when the host gave no log callback.
void debugOutput(const char* text);

// The separator between a folder and a name in paths of this system.
char pathSeparator();

// Calls `visit(name, isFolder)` for each entry of a folder ("." and ".." excluded), in the order
// the system lists them. False when the folder cannot be listed. Folder and names are UTF-8 on
// Windows (searched with the wide calls; a name that is not valid UTF-16 is left out), the
// system's bytes elsewhere.
template <class Visit>
bool listFolder(const std::string& folder, Visit&& visit);

// The folders that hold the installed fonts of this machine, system-wide first (UTF-8 on Windows,
// read wide from the environment, else from the system).
std::vector<std::string> fontFolders();

// Status of a file or folder: false when it cannot be read.
bool fileStatus(const std::string& utf8Path, int64_t& modifiedSeconds, uint64_t& size);
// What a path names, for the readers of files a host chooses: only a regular file is ever opened.
// `Other` is anything else a path may name (a pipe, a device, a socket; on Windows also the
// reserved device names such as CON, NUL or COM1 in any folder, and `\\.\` paths).
enum class FileKind { Regular, Folder, Other };
// Status for watching a file: its modification time in the system's finest unit (nanoseconds
// here, 100 ns on Windows), its size, and what it is. False when it cannot be read. Looks at the
// path only (stat); opens nothing, so a pipe's writer is never disturbed.
bool fileWatchStatus(const std::string& utf8Path, int64_t& modifiedTicks, uint64_t& size, FileKind& kind);
// What openRegularFile found.
enum class OpenResult { Opened, Missing, Folder, NotAFile, Unreadable };
// Opens a regular file for binary reading without waiting on anything else: POSIX looks at the
// path (stat; anything but a regular file is not opened), then opens with O_NONBLOCK and checks the
// open file (fstat, S_ISREG) before anything is read; Windows opens with
// CreateFileW and checks GetFileType is FILE_TYPE_DISK (the reserved names and `\\.\` paths are
// refused before anything is opened). `size` is the open file's size. `out` is set only on Opened.
// A path on a share that does not answer can still take long: call it on a worker thread.
OpenResult openRegularFile(const std::string& utf8Path, std::FILE*& out, uint64_t& size);
// Opens a file for binary reading (UTF-8 path; wide file calls on Windows). nullptr on failure.
std::FILE* openForReading(const std::string& utf8Path);
// A reference that keeps the library's code loaded while it is held: POSIX dlopen of the library's
// own file (found with dladdr), Windows GetModuleHandleExW. nullptr when this code is part of the
// program itself (never unloaded). Takes the system's loader lock: not for a frame.
void* holdLibrary();
// Gives a holdLibrary reference back, from a call into the library by a host that holds its own.
void releaseLibrary(void* library);
// A thread of the library's own that nobody joins: `run(arg)` runs on it, and the library's code
// stays loaded until it has ended, whenever the host unloads the library: the thread takes a
// reference as it starts (holdLibrary, on the new thread: the starting thread touches no loader
// lock) and gives it back as its very last act — on POSIX by dlclose as the destructor of a
// thread-specific key, called by the C library after the thread's code has returned; on Windows
// by FreeLibraryAndExitThread. Whoever starts one keeps the library loaded until `run` has begun
// (brand::FileJobsPin). The fields are read before `run` starts, so `run` may free the record
// that holds them. False when no thread could be started.
struct LibraryThread {
    void (*run)(void*) = nullptr;
    void* arg = nullptr;
};
bool startLibraryThread(LibraryThread& thread);

// Appends bytes to a file in one write, creating it when missing, and closes it again
// (UTF-8 path; no newline translation). False when it cannot be opened or written.
bool appendToFile(const std::string& utf8Path, const char* data, size_t size);
// The user's documents folder as the system reports it (UTF-8, may be empty); looked up once.
const std::string& documentsFolder();

#if defined(_WIN32)
// UTF-8 to UTF-16 for the wide file calls; text that is not valid UTF-8 is read in the system
// ANSI code page instead (a host's path), and must be valid there. Empty (no file) when neither
// reading is valid or the text holds a NUL.
std::wstring utf8ToWide(const std::string& text);
#endif

// One entry of a folder listing (used by listFolder).
struct FolderEntry {
    std::string name;
    bool isFolder;
};
bool readFolder(const std::string& folder, std::vector<FolderEntry>& out);

template <class Visit>
bool listFolder(const std::string& folder, Visit&& visit) {
    std::vector<FolderEntry> entries;
    if (!readFolder(folder, entries)) return false;
    for (const auto& e : entries) visit(e.name, e.isFolder);
    return true;
}

}  // namespace platform
