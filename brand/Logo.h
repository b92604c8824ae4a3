// The logo picture: resolved from the "Logo" control or the user data folder, decoded, shrunk to
// at most 2048 texels a side while premultiplying, and kept as a mipmapped texture shared by the
// instances of one GL context. The file is read and decoded on the decode worker
// (brand/LogoDecoder.h); the render thread uploads the picture in slices over a few frames and
// shows it once it is complete, the previous logo (or none) until then.
#pragma once

#include "brand/FileJobs.h"
#include "host/GL.h"
#include "platform/Platform.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brand {

struct LogoJob;
struct LogoCheck;

struct LogoImage {
    void* context = nullptr;
    std::string path;
    int64_t stamp = 0;
    GLuint texture = 0;
    int32_t logoHeight = 1;
    float logoAspect = 1.0f;
    bool loaded = false;
    int32_t refCount = 1;
    // While the file is decoded or uploaded: the decode's job and the rows of level 0 uploaded.
    // The record is complete (and shown) once `job` is gone.
    std::shared_ptr<LogoJob> job;
    int32_t rowsUploaded = 0;
};

// What an instance holds of its logo (members of the branding layer).
struct LogoState {
    LogoImage* logo = nullptr;     // shown
    LogoImage* pending = nullptr;  // asked for, still being decoded or uploaded
    bool hasLogo = false;
    float logoAspect = 1.0f;
    int32_t logoHeight = 1;
    std::string requestedLogoPath;
    std::string lastValue;  // the "Logo" value as last received, before cleaning
    std::string logoPath;
    int64_t logoStamp = -1;
    double nextLogoCheck = 0.0;
    // The look at the file (its path resolved, its stamp) on a thread of its own; reused while it
    // is done. `checkTaken`: its result was taken.
    std::shared_ptr<LogoCheck> check;
    bool checkTaken = true;
    FileJobsPin pin;  // the library stays loaded until the jobs' threads hold it themselves
};

constexpr double kLogoRecheckSeconds = 2.0;
constexpr uint64_t kMaxLogoFileBytes = 67108863;
constexpr uint64_t kMaxLogoPixels = 40000000;  // decoded pixels (160 MB of RGBA) before shrinking
constexpr int kMaxLogoSide = 2048;
// What the render thread uploads of a decoded logo in one frame (the mipmaps get a frame of their own).
constexpr size_t kLogoSliceBytes = size_t(2) << 20;

// Trailing line ends, blanks and quotes, leading blanks and quotes, and a "file://" prefix removed.
std::string cleanLogoPath(const std::string& value);

// The default logo file names, in the order they are tried in each folder.
const std::vector<std::string>& defaultLogoNames();

// fileStamp + 1: 0 for a missing path.
int64_t logoStamp(const std::string& path);

struct LogoPixels {
    int width = 0, height = 0;   // after shrinking
    float aspect = 1.0f;         // of the decoded picture
    std::vector<uint8_t> rgba;   // premultiplied, top row first
};
// Decodes a picture held in memory and shrinks it by the smallest whole factor that fits 2048.
bool decodeLogo(const uint8_t* bytes, size_t size, LogoPixels& out);
// Reads and decodes a regular file (at most kMaxLogoFileBytes; platform::openRegularFile, whose
// result goes to `opened` when given).
bool loadLogoFile(const std::string& utf8Path, LogoPixels& out, platform::OpenResult* opened = nullptr);

// A mipmapped GL_RGBA8 texture made on unit 13; leaves unit 1 active.
GLuint uploadLogoTexture(const uint8_t* rgba, int width, int height);
// The same texture in steps: storage and filters, rows of level 0, then the mipmaps. Each leaves
// unit 1 active.
GLuint createLogoTexture(int width, int height);
void uploadLogoRows(GLuint texture, const uint8_t* rgba, int width, int firstRow, int rows);
void finishLogoTexture(GLuint texture);

// The file a cleaned "Logo" value means: the value itself, or else the first default name found
// in the folders (folders first, then names). Empty path and stamp 0 when nothing is found.
void resolveLogoPath(const std::string& cleaned, const std::vector<std::string>& folders, std::string& path,
                     int64_t& stamp, std::string* scratch = nullptr);

// The per-frame step: `requested` is the "Logo" value as the host sent it; `now` in seconds.
// Opens, reads and looks at no file: a new value, and the same one every kLogoRecheckSeconds, is
// looked at (path resolved, stamp) on a thread of its own; a new file is decoded on another; a
// decoded one is uploaded a slice a frame. A newer value supersedes a look or decode under way.
void updateLogo(LogoState& state, const std::string& requested, double now);
// A logo on its way whose texture is made (every level, level 0 still arriving or the mipmaps still
// to make): the programs that will show it can be drawn with it bound ahead of its arrival.
bool logoArriving(const LogoState& state);
// Drops the shown and the pending logo.
void releaseLogo(LogoState& state);

// Test hook: while set, updateLogo waits (a bounded while) for the look and the decode it asks for and uploads the whole picture
// in the same frame, as before the worker, so a test sees the logo on the frame that asks for it.
void setLogoWaitForTests(bool wait);

// Test hook: waits (a bounded while) for the look under way, if any; the next updateLogo takes it.
void waitForLogoCheck(const LogoState& state);

// Records in the process-wide registry (for tests).
int logoRegistrySize();

}  // namespace brand
