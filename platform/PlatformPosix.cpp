#include "platform/Platform.h"

#include <EGL/egl.h>
#include <GL/glx.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

void* currentGLContext() {
    EGLContext egl = eglGetCurrentContext();
    if (egl != EGL_NO_CONTEXT) return egl;
    return reinterpret_cast<void*>(glXGetCurrentContext());
}

double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

bool getEnv(const char* name, std::string& value) {
    const char* v = std::getenv(name);
    if (!v) return false;
    value = v;
    return true;
}

bool envIsSet(const char* name) { return std::getenv(name) != nullptr; }

void lowerThreadPriority() {
#if defined(__linux__)
    // Linux keeps a nice value per thread.
    (void)setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 5);
#endif
}

bool localTimeNow(std::tm& out) {
    const time_t now = time(nullptr);
    return now != time_t(-1) && localtime_r(&now, &out) != nullptr;
}

void debugOutput(const char* text) {
    std::fprintf(stderr, "%s\n", text ? text : "");
}

char pathSeparator() { return '/'; }

bool readFolder(const std::string& folder, std::vector<FolderEntry>& out) {
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            isFolder = stat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        out.push_back({name, isFolder});
    }
    closedir(d);
    return true;
}

bool fileStatus(const std::string& path, int64_t& modified, uint64_t& size) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return false;
    modified = int64_t(st.st_mtime);
    size = uint64_t(st.st_size);
    return true;
}

bool fileWatchStatus(const std::string& path, int64_t& modified, uint64_t& size, bool& folder) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return false;
#if defined(__APPLE__)
    const struct timespec& t = st.st_mtimespec;
#else
    const struct timespec& t = st.st_mtim;
#endif
    modified = int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec);
    size = uint64_t(st.st_size);
    folder = S_ISDIR(st.st_mode);
    return true;
}

std::FILE* openForReading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

bool appendToFile(const std::string& path, const char* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

const std::string& documentsFolder() {
    static const std::string folder = [] {
        std::string v;
        if (getEnv("XDG_DOCUMENTS_DIR", v) && !v.empty()) return v;
        if (getEnv("HOME", v) && !v.empty()) return v + "/Documents";
        return std::string();
    }();
    return folder;
}

std::vector<std::string> fontFolders() {
    std::vector<std::string> folders = {"/usr/share/fonts", "/usr/local/share/fonts"};
    std::string home;
    if (getEnv("HOME", home) && !home.empty()) {
        folders.push_back(home + "/.local/share/fonts");
        folders.push_back(home + "/.fonts");
    }
    return folders;
}

}  // namespace platform
