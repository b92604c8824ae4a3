// Everything this library asks of the operating system, behind one small interface.
// One implementation per system: PlatformWin.cpp and PlatformPosix.cpp.
#pragma once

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

// A line for a debugger or the console when the host gave no log callback.
void debugOutput(const char* text);

// The separator between a folder and a name in paths of this system.
char pathSeparator();

// Calls `visit(name, isFolder)` for each entry of a folder ("." and ".." excluded), in the order
// the system lists them. False when the folder cannot be listed. Names are in the system's
// narrow encoding (the ANSI code page on Windows).
template <class Visit>
bool listFolder(const std::string& folder, Visit&& visit);

// The folders that hold the installed fonts of this machine, system-wide first.
std::vector<std::string> fontFolders();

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
