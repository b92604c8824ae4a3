#include "platform/Platform.h"

#include <windows.h>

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

std::vector<std::string> fontFolders() {
    std::string windir, local;
    std::vector<std::string> folders;
    folders.push_back((getEnv("WINDIR", windir) ? windir : std::string("C:\\Windows")) + "\\Fonts");
    if (getEnv("LOCALAPPDATA", local)) folders.push_back(local + "\\Microsoft\\Windows\\Fonts");
    return folders;
}

}  // namespace platform
