#include "platform/Platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <time.h>

#include <cwchar>
#include <cwctype>
#include <vector>

namespace platform {

void* currentGLContext() {
    return reinterpret_cast<void*>(wglGetCurrentContext());
}

double monotonicSeconds() {
    static const double period = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return 1.0 / double(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) * period;
}

// UTF-16 to UTF-8; false for text that is not valid UTF-16 (an unpaired surrogate), which no
// UTF-8 string could name again.
static bool wideToUtf8(const wchar_t* w, int len, std::string& out) {
    out.clear();
    if (len == 0) return true;
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, len, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return false;
    out.assign(size_t(n), '\0');
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, len, &out[0], n, nullptr, nullptr) == n;
}

bool getEnv(const char* name, std::string& value) {
    int nlen = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    if (nlen <= 0) return false;
    std::vector<wchar_t> wname(static_cast<size_t>(nlen));
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wname.data(), nlen);
    DWORD need = GetEnvironmentVariableW(wname.data(), nullptr, 0);
    if (need == 0) return false;
    std::vector<wchar_t> buf(need);
    DWORD got = GetEnvironmentVariableW(wname.data(), buf.data(), need);
    if (got >= need) return false;
    return wideToUtf8(buf.data(), int(got), value);
}

bool envIsSet(const char* name) {
    // The size asked for includes the terminator, so an empty value gives 1; an unset one 0.
    return GetEnvironmentVariableA(name, nullptr, 0) > 0;
}

void lowerThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

bool localTimeNow(std::tm& out) {
    __time64_t now = _time64(nullptr);
    const std::tm* t = now == -1 ? nullptr : _localtime64(&now);
    if (!t) return false;
    out = *t;
    return true;
}

void debugOutput(const char* text) {
    OutputDebugStringA(text ? text : "");
    OutputDebugStringA("\n");
}

char pathSeparator() { return '\\'; }

bool readFolder(const std::string& folder, std::vector<FolderEntry>& out) {
    const std::wstring pattern = utf8ToWide(folder + "\\*");
    if (pattern.empty()) return false;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    std::string name;
    do {
        // A name that is not valid UTF-16 cannot be opened through a UTF-8 path: left out.
        if (!wideToUtf8(fd.cFileName, int(wcslen(fd.cFileName)), name) || name == "." || name == "..") continue;
        out.push_back({name, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return true;
}

std::wstring utf8ToWide(const std::string& text) {
    // A NUL inside would cut the path short at the API and name another file.
    if (text.empty() || text.find('\0') != std::string::npos) return std::wstring();
    const int len = int(text.size());
    // Paths of this library are UTF-8; bytes that are not (a host's text in the ANSI code page)
    // are read in that code page. Either reading must be valid throughout: a byte neither page
    // defines gives nothing rather than a substituted character (which may name another file).
    UINT page = CP_UTF8;
    int n = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(), len, nullptr, 0);
    if (n <= 0) {
        page = CP_ACP;
        n = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(), len, nullptr, 0);
        if (n <= 0) return std::wstring();
    }
    std::wstring out(size_t(n), L'\0');
    if (MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, text.data(), len, &out[0], n) != n) return std::wstring();
    return out;
}

bool fileStatus(const std::string& path, int64_t& modified, uint64_t& size) {
    struct _stat64 st;
    const std::wstring w = utf8ToWide(path);
    if (w.empty() || _wstat64(w.c_str(), &st) != 0) return false;
    modified = int64_t(st.st_mtime);
    size = uint64_t(st.st_size);
    return true;
}

// A path no file can be read from without opening a device: a `\\.\` or `\\?\GLOBALROOT` path, or a
// reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$) as the last part, with
// any extension (`C:\x\con.txt` is the console).
static bool namesADevice(const std::wstring& w) {
    const auto sep = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (w.size() >= 4 && sep(w[0]) && sep(w[1]) && (w[2] == L'.' || w[2] == L'?') && sep(w[3])) {
        if (w[2] == L'.') return true;
        // `\\?\C:\...` and `\\?\UNC\...` name files; `\\?\GLOBALROOT\...`, `\\?\pipe\...` and the like do not.
        return !(w.size() >= 6 && w[5] == L':') && w.compare(4, 4, L"UNC\\") != 0;
    }
    size_t start = w.size();
    while (start > 0 && !sep(w[start - 1]) && w[start - 1] != L':') --start;
    std::wstring base;
    for (size_t i = start; i < w.size() && w[i] != L'.' && w[i] != L' '; ++i) base += wchar_t(towupper(w[i]));
    static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"};
    for (const wchar_t* d : kDevices)
        if (base == d) return true;
    if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
        base[3] >= L'0' && base[3] <= L'9')
        return true;
    return false;
}

bool fileWatchStatus(const std::string& path, int64_t& modified, uint64_t& size, FileKind& kind) {
    const std::wstring w = utf8ToWide(path);
    if (w.empty()) return false;
    if (namesADevice(w)) {
        modified = 0;
        size = 0;
        kind = FileKind::Other;
        return true;
    }
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &d)) return false;
    modified = int64_t((uint64_t(d.ftLastWriteTime.dwHighDateTime) << 32) | uint64_t(d.ftLastWriteTime.dwLowDateTime));
    size = (uint64_t(d.nFileSizeHigh) << 32) | uint64_t(d.nFileSizeLow);
    kind = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Folder : FileKind::Regular;
    return true;
}

OpenResult openRegularFile(const std::string& path, std::FILE*& out, uint64_t& size) {
    out = nullptr;
    size = 0;
    const std::wstring w = utf8ToWide(path);
    if (w.empty()) return OpenResult::Missing;
    if (namesADevice(w)) return OpenResult::NotAFile;
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that it is told apart from a file it
    // cannot read.
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME ||
                       e == ERROR_BAD_NETPATH || e == ERROR_BAD_NET_NAME || e == ERROR_FILENAME_EXCED_RANGE
                   ? OpenResult::Missing
                   : OpenResult::Unreadable;
    }
    OpenResult result = OpenResult::Opened;
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER bytes;
    if (GetFileType(h) != FILE_TYPE_DISK) result = OpenResult::NotAFile;
    else if (!GetFileInformationByHandle(h, &info)) result = OpenResult::Unreadable;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) result = OpenResult::Folder;
    else if (!GetFileSizeEx(h, &bytes)) result = OpenResult::Unreadable;
    if (result != OpenResult::Opened) {
        CloseHandle(h);
        return result;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd == -1) {
        CloseHandle(h);
        return OpenResult::Unreadable;
    }
    out = _fdopen(fd, "rb");
    if (!out) {
        _close(fd);  // closes the handle too
        return OpenResult::Unreadable;
    }
    size = uint64_t(bytes.QuadPart);
    return OpenResult::Opened;
}

void* holdLibrary() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&holdLibrary)), &module))
        return nullptr;
    return module;
}

void releaseLibrary(void* library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

// Gives the library's reference back as the thread's very last act: FreeLibraryAndExitThread does
// not return into the library, which it may unload.
static DWORD WINAPI libraryThreadMain(LPVOID p) {
    const LibraryThread* t = static_cast<const LibraryThread*>(p);
    void (*const run)(void*) = t->run;
    void* const arg = t->arg;
    HMODULE const module = static_cast<HMODULE>(holdLibrary());
    run(arg);
    if (module) FreeLibraryAndExitThread(module, 0);
    return 0;
}

bool startLibraryThread(LibraryThread& t) {
    HANDLE h = CreateThread(nullptr, 0, libraryThreadMain, &t, 0, nullptr);
    if (!h) return false;
    CloseHandle(h);
    return true;
}

std::FILE* openForReading(const std::string& path) {
    const std::wstring w = utf8ToWide(path);
    return w.empty() ? nullptr : _wfopen(w.c_str(), L"rb");
}

bool appendToFile(const std::string& path, const char* data, size_t size) {
    const std::wstring w = utf8ToWide(path);
    std::FILE* f = w.empty() ? nullptr : _wfopen(w.c_str(), L"ab");
    if (!f) return false;
    const bool written = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && written;
}

// A folder the shell knows by its CSIDL number (UTF-8; empty when it cannot tell). shell32 is
// loaded at run time and kept; hosts that never ask pay nothing.
static std::string shellFolder(int csidl) {
    typedef HRESULT(WINAPI * GetFolderPathW)(HWND, int, HANDLE, DWORD, LPWSTR);
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (!shell) return std::string();
    auto fn = reinterpret_cast<GetFolderPathW>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
    wchar_t buf[MAX_PATH] = {0};
    std::string folder;
    if (!fn || fn(nullptr, csidl, nullptr, 0 /* SHGFP_TYPE_CURRENT */, buf) != S_OK ||
        !wideToUtf8(buf, int(wcslen(buf)), folder))
        return std::string();
    return folder;
}

const std::string& documentsFolder() {
    static const std::string folder = shellFolder(5 /* CSIDL_PERSONAL */);
    return folder;
}

std::vector<std::string> fontFolders() {
    // Read wide and kept in UTF-8 up to the wide calls that search and open them.
    std::string windows, local;
    if (!getEnv("WINDIR", windows) || windows.empty()) {
        wchar_t buf[MAX_PATH] = {0};
        const UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
        if (n == 0 || n >= MAX_PATH || !wideToUtf8(buf, int(n), windows)) windows = "C:\\Windows";
    }
    std::vector<std::string> folders;
    folders.push_back(windows + "\\Fonts");
    // Where a plain "Install" for one user puts fonts.
    if (!getEnv("LOCALAPPDATA", local) || local.empty()) local = shellFolder(0x1C /* CSIDL_LOCAL_APPDATA */);
    if (!local.empty()) folders.push_back(local + "\\Microsoft\\Windows\\Fonts");
    return folders;
}

}  // namespace platform
