#include "platform/Platform.h"

#include <windows.h>

#include <sys/stat.h>
#include <time.h>

#include <cwchar>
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

static std::string wideToUtf8(const wchar_t* w, int len) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, len, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, len, &out[0], n, nullptr, nullptr);
    return out;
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
    value = wideToUtf8(buf.data(), int(got));
    return true;
}

bool envIsSet(const char* name) {
    // The size asked for includes the terminator, so an empty value gives 1; an unset one 0.
    return GetEnvironmentVariableA(name, nullptr, 0) > 0;
}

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
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    do {
        std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        out.push_back({name, (fd.dwFileAttributes & 0x10) != 0});
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return true;
}

std::wstring utf8ToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int len = int(text.size());
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), len, nullptr, 0);
    UINT page = CP_UTF8;
    DWORD flags = MB_ERR_INVALID_CHARS;
    if (n <= 0) {
        page = CP_ACP;
        flags = 0;
        n = MultiByteToWideChar(page, flags, text.data(), len, nullptr, 0);
        if (n <= 0) return std::wstring();
    }
    std::wstring out(size_t(n), L'\0');
    if (MultiByteToWideChar(page, flags, text.data(), len, &out[0], n) != n) return std::wstring();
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

const std::string& documentsFolder() {
    static const std::string folder = [] {
        // shell32 is loaded at run time and kept; hosts that never load it pay nothing.
        typedef HRESULT(WINAPI * GetFolderPathW)(HWND, int, HANDLE, DWORD, LPWSTR);
        HMODULE shell = LoadLibraryW(L"shell32.dll");
        if (!shell) return std::string();
        auto fn = reinterpret_cast<GetFolderPathW>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
        wchar_t buf[260] = {0};
        if (!fn || fn(nullptr, 5 /* CSIDL_PERSONAL */, nullptr, 0 /* SHGFP_TYPE_CURRENT */, buf) != S_OK)
            return std::string();
        return wideToUtf8(buf, int(wcslen(buf)));
    }();
    return folder;
}

std::vector<std::string> fontFolders() {
    std::string windir, local;
    std::vector<std::string> folders;
    folders.push_back((getEnv("WINDIR", windir) ? windir : std::string("C:\\Windows")) + "\\Fonts");
    if (getEnv("LOCALAPPDATA", local)) folders.push_back(local + "\\Microsoft\\Windows\\Fonts");
    return folders;
}

}  // namespace platform
