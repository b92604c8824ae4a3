/*
 * Loads a plug-in's shared library, looks up its entry points and sets the environment variables
 * that plug-in code can read in this process. The Windows and POSIX branches each supply the same
 * small helpers, and PluginLibrary is written once on top of them. load drops the previous library
 * before opening the next, and unload clears the function pointers along with the handle, so they
 * never outlast the code they point into.
 */
#include "tools/PluginLibrary.h"

#if defined(_WIN32)
#include <windows.h>

#include <stdlib.h>
#else
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include <vector>

namespace fxhost {

#if defined(_WIN32)
static std::wstring widen(const std::string& s) {
    // A length of -1 makes the count include the terminator: "ab" gives 3, and the resize below
    // trims the string back to 2. A failed conversion gives an empty string.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? size_t(n) : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, &w[0], n);
    w.resize(wcslen(w.c_str()));
    return w;
}

// The platform's pieces: open a library (nullptr and `error` set on failure), find a symbol, close it.
static void* openLibrary(const std::string& path, std::string& error) {
    HMODULE m = LoadLibraryW(widen(path).c_str());
    if (!m) error = "LoadLibrary failed with error " + std::to_string(GetLastError()) + " for " + path;
    return m;
}

static void* findSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

static void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

void useHostTime(bool host) {
    _putenv_s("FX_DEMO_CLOCK", host ? "1" : "");  // an empty value removes the variable
}

void waitForText(bool wait) { _putenv_s("FX_WAIT_FOR_TEXT", wait ? "1" : ""); }

std::string besideExecutable(const std::string& fileName) {
    std::vector<wchar_t> buf(32768);
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    // On failure n is 0, the name is empty, no slash is found and the directory falls back to ".".
    std::wstring exe(buf.data(), n);
    size_t slash = exe.find_last_of(L"\\/");
    std::wstring dir = slash == std::wstring::npos ? L"." : exe.substr(0, slash);
    // The explicit length leaves the terminator out of the count, so out needs no trimming, unlike
    // in widen.
    int len = WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), int(dir.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(len > 0 ? len : 0), '\0');
    if (len > 0) WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), int(dir.size()), &out[0], len, nullptr, nullptr);
    return out + "\\" + fileName;
}
#else
static void* openLibrary(const std::string& path, std::string& error) {
    // RTLD_NOW makes unresolved functions fail here, with a message, instead of at their first
    // call. RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded later.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // Read once and kept, as dlerror clears its message when called.
        const char* e = dlerror();
        error = e ? e : ("cannot load " + path);
    }
    return h;
}

static void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

static void closeLibrary(void* library) { dlclose(library); }

void useHostTime(bool host) {
    if (host) setenv("FX_DEMO_CLOCK", "1", 1);
    else unsetenv("FX_DEMO_CLOCK");
}

void waitForText(bool wait) {
    if (wait) setenv("FX_WAIT_FOR_TEXT", "1", 1);
    else unsetenv("FX_WAIT_FOR_TEXT");
}

std::string besideExecutable(const std::string& fileName) {
    std::vector<char> buf(4096);
    // readlink adds no terminator, so the string is built from the returned length: "/opt/fx/host"
    // with "a.png" gives "/opt/fx/a.png". On failure "./x" leads to ".".
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    std::string exe = n > 0 ? std::string(buf.data(), size_t(n)) : std::string("./x");
    size_t slash = exe.find_last_of('/');
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/" + fileName;
}
#endif

bool PluginLibrary::load(const std::string& path, std::string& error) {
    unload();
    handle_ = openLibrary(path, error);
    if (!handle_) return false;
    main_ = reinterpret_cast<FF_Main_FuncPtr>(findSymbol(handle_, "plugMain"));
    setLog_ = reinterpret_cast<FF_SetLogCallback_FuncPtr>(findSymbol(handle_, "SetLogCallback"));
    // Only plugMain is required; setLog_ may stay null after a successful load.
    if (!main_) {
        error = "no plugMain in " + path;
        unload();
        return false;
    }
    return true;
}

// Can be called repeatedly, as a null handle is skipped. Instances have to be gone by now, since
// their code may be unmapped with the library.
void PluginLibrary::unload() {
    if (handle_) closeLibrary(handle_);
    handle_ = nullptr;
    main_ = nullptr;
    setLog_ = nullptr;
}

}  // namespace fxhost
