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
// Status for watching a file: its modification time in the system's finest unit (nanoseconds
// here, 100 ns on Windows), its size, and whether it is a folder. False when it cannot be read.
bool fileWatchStatus(const std::string& utf8Path, int64_t& modifiedTicks, uint64_t& size, bool& folder);
// Opens a file for binary reading (UTF-8 path; wide file calls on Windows). nullptr on failure.
std::FILE* openForReading(const std::string& utf8Path);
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
