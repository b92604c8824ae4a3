/*
 * Implements the platform interface with POSIX calls, plus EGL and GLX for the current context.
 * File functions report failure through their return value. The library's lifetime is the delicate
 * part: startLibraryThread first makes a thread-specific key, then starts a detached thread that
 * takes its own handle of the library and stores it under that key. The handle is closed when the
 * thread ends, so the code stays mapped while the thread's work runs.
 */
#include "platform/Platform.h"

#include <EGL/egl.h>
#include <GL/glx.h>
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

void* currentGLContext() {
    // EGL is asked first because the context may come from either API; GLX answers only when EGL
    // has none current, and gives null when it has none either.
    EGLContext egl = eglGetCurrentContext();
    if (egl != EGL_NO_CONTEXT) return egl;
    return reinterpret_cast<void*>(glXGetCurrentContext());
}

double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A variable set to nothing returns true with an empty value, so callers that need text also test
// for empty. When it is unset, value keeps what it held.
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
    // localtime_r fills the caller's struct, so threads do not share the static buffer that
    // localtime uses.
    return now != time_t(-1) && localtime_r(&now, &out) != nullptr;
}

void debugOutput(const char* text) {
    std::fprintf(stderr, "%s\n", text ? text : "");
}

char pathSeparator() { return '/'; }

// Appends to out without clearing it, so entries already there stay.
bool readFolder(const std::string& folder, std::vector<FolderEntry>& out) {
    DIR* d = opendir(folder.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = e->d_type == DT_DIR;
        // Some file systems report no type, and a link reports itself rather than its target. Both
        // are settled by stat, which follows links: a link to a folder counts as a folder, a
        // dangling one does not.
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

bool fileWatchStatus(const std::string& path, int64_t& modified, uint64_t& size, FileKind& kind) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return false;
#if defined(__APPLE__)
    const struct timespec& t = st.st_mtimespec;
#else
    const struct timespec& t = st.st_mtim;
#endif
    // Whole seconds are scaled to nanoseconds before the fraction is added: 2 s and 5 ns give
    // 2000000005. Two writes within one second can thus still differ.
    modified = int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec);
    size = uint64_t(st.st_size);
    kind = S_ISREG(st.st_mode) ? FileKind::Regular : S_ISDIR(st.st_mode) ? FileKind::Folder : FileKind::Other;
    return true;
}

OpenResult openRegularFile(const std::string& path, std::FILE*& out, uint64_t& size) {
    out = nullptr;
    size = 0;
    if (path.empty()) return OpenResult::Missing;
    // Looked at first: what is not a regular file is never opened (opening a pipe for reading
    // would let a writer waiting for a reader go on, to find none).
    struct stat before;
    if (stat(path.c_str(), &before) != 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP ? OpenResult::Missing
                                                                                              : OpenResult::Unreadable;
    if (S_ISDIR(before.st_mode)) return OpenResult::Folder;
    if (!S_ISREG(before.st_mode)) return OpenResult::NotAFile;
    // O_NONBLOCK: a file swapped for a pipe since opens at once (and is refused below) instead of
    // waiting for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ? OpenResult::Missing
               : errno == EISDIR                                          ? OpenResult::Folder
                                                                          : OpenResult::Unreadable;
    // The path may name something else by now, so the type is checked again on the descriptor
    // itself, and the size comes from that same open file.
    struct stat st;
    OpenResult result = OpenResult::Opened;
    if (fstat(fd, &st) != 0) result = OpenResult::Unreadable;
    else if (S_ISDIR(st.st_mode)) result = OpenResult::Folder;
    else if (!S_ISREG(st.st_mode)) result = OpenResult::NotAFile;
    if (result == OpenResult::Opened) {
        // The flag was only needed for the open; it is cleared so the caller gets an ordinary
        // blocking stream. Once fdopen succeeds the stream owns the descriptor, and the caller's
        // fclose closes both.
        const int flags = fcntl(fd, F_GETFL);
        if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 || !(out = fdopen(fd, "rb")))
            result = OpenResult::Unreadable;
    }
    if (result != OpenResult::Opened) {
        // Reached only when no stream took over the descriptor, so it is still ours to close.
        close(fd);
        return result;
    }
    size = uint64_t(st.st_size);
    return result;
}

std::FILE* openForReading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

namespace {

// The key whose destructor is dlclose itself: a library thread's handle of the library is given
// back by the C library as the thread ends, after the last of the library's code on it has returned.
pthread_key_t gReleaseKey;
bool gReleaseKeyMade = false;
pthread_once_t gReleaseKeyOnce = PTHREAD_ONCE_INIT;

// Runs once, through pthread_once. A key's destructor is called only for non-null values, so
// threads that never stored a handle close nothing.
void makeReleaseKey() {
    gReleaseKeyMade = pthread_key_create(&gReleaseKey, reinterpret_cast<void (*)(void*)>(reinterpret_cast<void (*)()>(&dlclose))) == 0;
}

// Given back with the library: no thread that holds its handle is left when it is unloaded.
struct ReleaseKeyOwner {
    ~ReleaseKeyOwner() {
        if (gReleaseKeyMade) pthread_key_delete(gReleaseKey);
    }
} gReleaseKeyOwner;

void* libraryThreadMain(void* p) {
    const LibraryThread* t = static_cast<const LibraryThread*>(p);
    void (*const run)(void*) = t->run;
    void* const arg = t->arg;
    if (void* library = holdLibrary()) {
        if (!gReleaseKeyMade || pthread_setspecific(gReleaseKey, library) != 0)
            dlclose(library);  // cannot be given back at the end: the starter's hold covers the run no more
    }
    run(arg);
    return nullptr;
}

}  // namespace

// Finds the library's file from the address of a function inside it. RTLD_NOLOAD yields a handle
// only if that file is already loaded, so no second copy is ever mapped. Each non-null result adds
// a reference and must be given back once.
void* holdLibrary() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&libraryThreadMain), &info) || !info.dli_fname) return nullptr;
    return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
}

void releaseLibrary(void* library) {
    if (library) dlclose(library);
}

bool startLibraryThread(LibraryThread& t) {
    // Must come before pthread_create, since the new thread reads gReleaseKeyMade and the key
    // without further checks on whether they were set up.
    pthread_once(&gReleaseKeyOnce, makeReleaseKey);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    // Passes the address of t, not a copy: the record must stay alive until the new thread has
    // read its fields.
    const bool started = pthread_create(&id, &attr, libraryThreadMain, &t) == 0;
    pthread_attr_destroy(&attr);
    return started;
}

bool appendToFile(const std::string& path, const char* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    // fclose runs whether or not the write succeeded, so the file is not left open. Its result
    // counts too, because buffered bytes may reach the file only here and fail then.
    return std::fclose(f) == 0 && written;
}

const std::string& documentsFolder() {
    // Worked out on the first call and kept, so later changes to the environment are not seen.
    // With only HOME=/home/u set, the result is /home/u/Documents; whether the folder exists is
    // not checked.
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
    // Without a usable HOME only the system-wide folders are returned, rather than paths that
    // would start at the root.
    if (getEnv("HOME", home) && !home.empty()) {
        folders.push_back(home + "/.local/share/fonts");
        folders.push_back(home + "/.fonts");
    }
    return folders;
}

}  // namespace platform
