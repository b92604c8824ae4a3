#include "brand/Logo.h"

#include "brand/FileJobs.h"
#include "brand/LogoDecoder.h"

#include "framework/ContextRegistry.h"
#include "framework/TextureUnits.h"
#include "framework/UserData.h"
#include "host/GLHelpers.h"
#include "host/Log.h"
#include "host/ProcessWide.h"
#include "platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace brand {
namespace {

// Logo images keyed by GL context, file and stamp; instances may be made on other threads.
using LogoRegistry = fx::ContextRegistry<LogoImage, std::mutex>;

// The placeholder (no logo, or one that cannot be read): transparent, 3 x 3 with its mipmaps, so
// that the variants drawn ahead with it bound sample as with most logos (a side that is not a
// power of two, several levels) and a driver that generates code for that state does not again
// when such a logo arrives.
constexpr int kPlaceholderSide = 3;
const uint8_t kTransparent[kPlaceholderSide * kPlaceholderSide * 4] = {};

// The JPEG decoder takes a Huffman table's code counts on trust: more than 256 codes in one table
// write past its arrays. Every table a decoder could find (at any 0xFF 0xC4 in the file) is checked.
// The decoder takes any file that starts with 0xFF for a JPEG (fill bytes may come before the
// start marker), so every such file is checked.
bool jpegTablesFit(const uint8_t* b, size_t n) {
    if (n < 2 || b[0] != 0xFF) return true;  // not a JPEG
    auto at = [&](size_t i) { return i < n ? int(b[i]) : 0; };  // the decoder reads zeros past the end
    for (size_t i = 2; i + 1 < n; ++i) {
        if (b[i] != 0xFF || b[i + 1] != 0xC4) continue;
        size_t p = i + 4;
        long left = long((at(i + 2) << 8) | at(i + 3)) - 2;
        while (left > 0 && p < n) {
            long codes = 0;
            for (size_t k = 1; k <= 16; ++k) codes += at(p + k);
            if (codes > 256) return false;
            p += size_t(17 + codes);
            left -= 17 + codes;
        }
    }
    return true;
}

}  // namespace

std::string cleanLogoPath(const std::string& value) {
    std::string s = value;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '"' || s.back() == '\''))
        s.pop_back();
    size_t start = 0;
    while (start < s.size() && (s[start] == ' ' || s[start] == '"' || s[start] == '\'')) ++start;
    s.erase(0, start);
    if (s.compare(0, 7, "file://") == 0) s.erase(0, 7);
    return s;
}

const std::vector<std::string>& defaultLogoNames() {
    static const std::vector<std::string> names = {"logo.png", "Logo.png", "LOGO.png", "logo.jpg", "logo.jpeg", "Logo.jpg"};
    return names;
}

int64_t logoStamp(const std::string& path) { return path.empty() ? 0 : fx::fileStamp(path) + 1; }

bool decodeLogo(const uint8_t* bytes, size_t size, LogoPixels& out) {
    if (!bytes || size == 0 || size > kMaxLogoFileBytes || !jpegTablesFit(bytes, size)) return false;
    int w = 0, h = 0, comp = 0;
    // Refuse a header that promises more pixels than a logo needs before anything is allocated.
    if (!stbi_info_from_memory(bytes, int(size), &w, &h, &comp) || w <= 0 || h <= 0 ||
        uint64_t(w) * uint64_t(h) > kMaxLogoPixels)
        return false;
    unsigned char* px = stbi_load_from_memory(bytes, int(size), &w, &h, &comp, 4);
    if (!px) return false;
    std::unique_ptr<unsigned char, void (*)(void*)> owned(px, stbi_image_free);
    if (w <= 0 || h <= 0) return false;
    int j = 1;
    while (w / j > kMaxLogoSide || h / j > kMaxLogoSide) ++j;
    const int W = std::max(1, w / j), H = std::max(1, h / j);
    out.width = W;
    out.height = H;
    out.aspect = float(w) / float(h);
    out.rgba.assign(size_t(W) * size_t(H) * 4, 0);
    const float n = float(j) * float(j);
    for (int Y = 0; Y < H; ++Y) {
        for (int X = 0; X < W; ++X) {
            float sum[4] = {0, 0, 0, 0};
            for (int y = Y * j; y < Y * j + j && y < h; ++y) {
                for (int x = X * j; x < X * j + j && x < w; ++x) {
                    const unsigned char* p = px + (size_t(y) * size_t(w) + size_t(x)) * 4;
                    const float a = p[3];
                    sum[0] += float(p[0]) * a / 255.0f;
                    sum[1] += float(p[1]) * a / 255.0f;
                    sum[2] += float(p[2]) * a / 255.0f;
                    sum[3] += a;
                }
            }
            uint8_t* o = &out.rgba[(size_t(Y) * size_t(W) + size_t(X)) * 4];
            for (int c = 0; c < 4; ++c) {
                const float v = sum[c] / n + 0.5f;
                o[c] = v < 255.0f ? uint8_t(v) : uint8_t(255);
            }
        }
    }
    return true;
}

bool loadLogoFile(const std::string& path, LogoPixels& out, platform::OpenResult* opened) {
    std::FILE* f = nullptr;
    uint64_t size = 0;
    const platform::OpenResult result = platform::openRegularFile(path, f, size);
    if (opened) *opened = result;
    if (result != platform::OpenResult::Opened) return false;
    std::vector<uint8_t> bytes;
    bool ok = size >= 1 && size <= kMaxLogoFileBytes;
    if (ok) {
        bytes.resize(size_t(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    return ok && decodeLogo(bytes.data(), bytes.size(), out);
}

GLuint createLogoTexture(int width, int height) {
    GLuint tex = ffglex::createGLName(ffglex::GLKind::Texture);
    {
        ffglex::ScopedPass scope;
        scope.texture(fx::unit::kBrandLogo, tex).unpackAlignment(1);
        // Every level made now: the texture is complete (and samples with the state it will be
        // drawn with) while level 0 still arrives; the mipmaps fill levels 1 and on at the end.
        for (int level = 0, w = width, h = height;; ++level, w = std::max(1, w / 2), h = std::max(1, h / 2)) {
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            if (w == 1 && h == 1) break;
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glActiveTexture(GL_TEXTURE0 + fx::unit::kResting);
    return tex;
}

void uploadLogoRows(GLuint texture, const uint8_t* rgba, int width, int firstRow, int rows) {
    {
        ffglex::ScopedPass scope;
        scope.texture(fx::unit::kBrandLogo, texture).unpackAlignment(1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, firstRow, width, rows, GL_RGBA, GL_UNSIGNED_BYTE,
                        rgba + size_t(firstRow) * size_t(width) * 4);
    }
    glActiveTexture(GL_TEXTURE0 + fx::unit::kResting);
}

void finishLogoTexture(GLuint texture) {
    {
        ffglex::ScopedPass scope;
        scope.texture(fx::unit::kBrandLogo, texture);
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    glActiveTexture(GL_TEXTURE0 + fx::unit::kResting);
}

GLuint uploadLogoTexture(const uint8_t* rgba, int width, int height) {
    const GLuint tex = createLogoTexture(width, height);
    uploadLogoRows(tex, rgba, width, 0, height);
    finishLogoTexture(tex);
    return tex;
}

void resolveLogoPath(const std::string& cleaned, const std::vector<std::string>& folders, std::string& path,
                     int64_t& stamp, std::string* scratch) {
    path.clear();
    stamp = 0;
    if (!cleaned.empty()) {
        path = cleaned;
        stamp = logoStamp(path);
        return;
    }
    std::string local;
    std::string& candidate = scratch ? *scratch : local;
    for (const auto& folder : folders) {
        for (const auto& name : defaultLogoNames()) {
            candidate.assign(folder).append(name);
            if (fx::fileStamp(candidate) != -1) {
                path = candidate;
                stamp = logoStamp(path);
                return;
            }
        }
    }
}

// The look at a "Logo" value, on its own thread: the file it means and its stamp.
struct LogoCheck : FileJob {
    std::string cleaned;                // input
    std::string path, candidate;        // result, and the search's scratch (kept to reuse its memory)
    int64_t stamp = -1;                 // -1: not looked at (no thread)
    void work() override {
        stallForTests(cleaned);
        static const std::vector<std::string> kNoFolders;
        resolveLogoPath(cleaned, cleaned.empty() ? fx::userDataFolders() : kNoFolders, path, stamp, &candidate);
    }
    void fail() override { stamp = -1; }
};

namespace {

std::atomic<bool> gWaitForTests{false};

// Paths said in the log, once each in the process (a bounded list, for hosts that cycle through
// many); taken only on the way to a message.
struct SaidPaths {
    std::mutex mutex;
    std::vector<std::string> paths;
};

void sayOnce(const std::string& path, const char* what) {
    SaidPaths& said = processWide<SaidPaths>();
    {
        std::lock_guard<std::mutex> lock(said.mutex);
        if (std::find(said.paths.begin(), said.paths.end(), path) != said.paths.end()) return;
        if (said.paths.size() >= 64) said.paths.clear();
        said.paths.push_back(path);
    }
    ffglex::LogToHost("Logo: " + path + what + "; no logo shows");
}

void releaseRecord(LogoImage*& held) {
    LogoImage* rec = held;
    held = nullptr;
    if (!rec || !processWide<LogoRegistry>().release(rec)) return;
    if (rec->job) cancelLogoJob(rec->job);
    if (rec->texture) glDeleteTextures(1, &rec->texture);
    delete rec;
}

// One step of a pending record: nothing while its file decodes, then one slice of rows a frame,
// then the mipmaps. A failed decode gets the placeholder and is reported once (the record is
// shared and kept until the file's stamp changes). True when the record is complete.
bool stepRecord(LogoImage& rec) {
    if (!rec.job) return true;
    LogoJob& job = *rec.job;
    const LogoJobStatus status = job.status.load(std::memory_order_acquire);
    if (status == LogoJobStatus::Queued) return false;
    if (status == LogoJobStatus::Failed) {
        if (rec.texture) glDeleteTextures(1, &rec.texture);
        rec.texture = uploadLogoTexture(kTransparent, kPlaceholderSide, kPlaceholderSide);
        if (!job.stopped)
            sayOnce(rec.path, job.opened == platform::OpenResult::Missing    ? " is missing"
                              : job.opened == platform::OpenResult::Folder   ? " is a folder"
                              : job.opened == platform::OpenResult::NotAFile ? " is not a regular file"
                                                                             : " cannot be read or decoded");
        rec.job.reset();
        return true;
    }
    const LogoPixels& px = job.pixels;
    if (!rec.texture) rec.texture = createLogoTexture(px.width, px.height);
    if (rec.rowsUploaded < px.height) {
        const size_t rowBytes = size_t(px.width) * 4;
        const int rows = int(std::min<size_t>(size_t(px.height - rec.rowsUploaded), std::max<size_t>(1, kLogoSliceBytes / rowBytes)));
        uploadLogoRows(rec.texture, px.rgba.data(), px.width, rec.rowsUploaded, rows);
        rec.rowsUploaded += rows;
        return false;
    }
    finishLogoTexture(rec.texture);
    rec.logoHeight = px.height;
    rec.logoAspect = px.aspect;
    rec.loaded = true;
    rec.job.reset();
    return true;
}

// The pending record becomes the shown one once complete: on the frame after the one that
// completed it (that frame's end may draw the programs that show it once, see FXBase::buildAhead),
// at once when it was complete already (shared, or nothing to read) or `atOnce`.
void advance(LogoState& state, bool atOnce) {
    if (!state.pending) return;
    if (state.pending->job && (!stepRecord(*state.pending) || !atOnce)) return;
    releaseRecord(state.logo);
    state.logo = state.pending;
    state.pending = nullptr;
    state.hasLogo = state.logo->loaded;
    state.logoAspect = state.logo->logoAspect;
    state.logoHeight = state.logo->logoHeight;
}

}  // namespace

void setLogoWaitForTests(bool wait) { gWaitForTests.store(wait); }

void releaseLogo(LogoState& state) {
    releaseRecord(state.pending);
    releaseRecord(state.logo);
    if (state.check && !state.check->done()) state.check->cancel();
    state.check.reset();
    state.checkTaken = true;
    state.nextLogoCheck = -std::numeric_limits<double>::infinity();
}

namespace {

constexpr double kTestWaitSeconds = 30.0;

// A finished look: a file other than the one held becomes the pending record (shared by the
// instances of the context), its decode started.
void applyCheck(LogoState& state, const LogoCheck& check, bool atOnce) {
    if (check.stamp < 0) return;
    const std::string& path = check.path;
    const int64_t stamp = check.stamp;
    if ((state.logo || state.pending) && path == state.logoPath && stamp == state.logoStamp) return;
    state.logoPath = path;
    state.logoStamp = stamp;
    // A file asked for while another decodes supersedes it; the shown logo stays until the new
    // one is complete.
    releaseRecord(state.pending);

    void* ctx = platform::currentGLContext();
    LogoRegistry& registry = processWide<LogoRegistry>();
    state.pending = registry.acquire([&](const LogoImage& rec) {
        return rec.context == ctx && rec.path == path && rec.stamp == stamp &&
               (rec.job || (rec.texture && glIsTexture(rec.texture)));
    });
    if (!state.pending) {
        auto rec = std::make_unique<LogoImage>();
        rec->context = ctx;
        rec->path = path;
        rec->stamp = stamp;
        if (stamp != 0) {
            rec->job = std::make_shared<LogoJob>(path);
        } else {
            rec->texture = uploadLogoTexture(kTransparent, kPlaceholderSide, kPlaceholderSide);  // nothing to read: the placeholder now
            if (!check.cleaned.empty()) sayOnce(check.cleaned, " is missing");
        }
        if (!registry.add(rec.get())) {
            if (rec->texture) glDeleteTextures(1, &rec->texture);
            return;
        }
        state.pending = rec.release();
        if (state.pending->job) submitLogoJob(state.pending->job, state.pin);
    }
    if (atOnce && state.pending->job) {
        waitForLogoJob(*state.pending->job);
        while (!stepRecord(*state.pending)) {
        }
    }
    advance(state, atOnce);
}

}  // namespace

void updateLogo(LogoState& state, const std::string& requested, double now) {
    const bool atOnce = gWaitForTests.load();
    if (requested != state.lastValue) {
        state.lastValue = requested;
        std::string cleaned = cleanLogoPath(requested);
        if (cleaned != state.requestedLogoPath) {
            state.requestedLogoPath = std::move(cleaned);
            state.nextLogoCheck = -std::numeric_limits<double>::infinity();  // looked at at once
            if (state.check && !state.check->done()) {  // superseded: its thread keeps it, its result is not taken
                state.check->cancel();
                state.check.reset();
            }
            state.checkTaken = true;
        }
    }
    // A finished look first: a pending record it supersedes is not uploaded any further.
    if (!state.checkTaken && state.check && state.check->done()) {
        state.checkTaken = true;
        applyCheck(state, *state.check, atOnce);
    }
    advance(state, atOnce);
    if (now < state.nextLogoCheck || (state.check && !state.check->done())) return;
    state.nextLogoCheck = now + kLogoRecheckSeconds;
    if (!state.check) state.check = std::make_shared<LogoCheck>();
    state.check->cleaned = state.requestedLogoPath;
    state.checkTaken = false;
    startFileJob(state.check, state.pin);
    if (atOnce && waitForFileJob(*state.check, kTestWaitSeconds)) {
        state.checkTaken = true;
        applyCheck(state, *state.check, atOnce);
    }
}

void waitForLogoCheck(const LogoState& state) {
    if (state.check) waitForFileJob(*state.check, kTestWaitSeconds);
}

bool logoArriving(const LogoState& state) { return state.pending && state.pending->texture; }

int logoRegistrySize() { return processWide<LogoRegistry>().size(); }

}  // namespace brand
