/*
 * Reads whole files up to a size limit and replaces files by writing a temporary one and renaming
 * it. Failures come back as false with a message.
 */
#include "tools/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
#define QVX_GETPID _getpid
#else
#include <unistd.h>
#define QVX_GETPID getpid
#endif

namespace fs = std::filesystem;

namespace fxhost {

// Reads `errno`, so call it straight after the failure, before another library call can change it.
std::string systemError() { return std::strerror(errno); }

bool readWholeFile(const std::string& path, size_t limit, std::string& out, std::string& error) {
    out.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read " + path + ": " + systemError();
        return false;
    }
    char buf[65536];
    size_t n = 0;
    bool tooLarge = false;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
        // Checked before appending, so `out` does not grow past `limit`; a file of exactly `limit`
        // bytes passes. On failure `out` may hold the part read so far.
        if (out.size() + n > limit) {
            tooLarge = true;
            break;
        }
        out.append(buf, n);
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (tooLarge) {
        error = path + " is too large";
        return false;
    }
    if (failed) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

std::string temporaryBeside(const std::string& path) {
    const fs::path p(path);
    // For "out/a.png" in process 42 this gives "out/.a.png.part42". Staying in the same folder
    // lets the rename avoid a copy between file systems.
    const std::string hidden = "." + p.filename().string() + ".part" + std::to_string(QVX_GETPID());
    return (p.parent_path() / hidden).string();
}

bool writeFileAtomically(const std::string& path, const std::string& contents, std::string& error) {
    const std::string tmp = temporaryBeside(path);
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path + ": " + systemError();
        return false;
    }
    bool ok = std::fwrite(contents.data(), 1, contents.size(), f) == contents.size();
    if (!ok) error = "cannot write " + path + ": " + systemError();
    // Closing flushes buffered data, so a full disk may show up only here. An earlier write error
    // keeps its own message.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        error = "cannot write " + path + ": " + systemError();
    }
    std::error_code ec;
    if (ok) {
        fs::rename(tmp, path, ec);
        if (ec) {
            ok = false;
            error = "cannot write " + path + ": " + ec.message();
        }
    }
    // A failed attempt removes its temporary file, and `path` keeps its previous contents if it
    // had any.
    if (!ok) fs::remove(tmp, ec);
    return ok;
}

}  // namespace fxhost
