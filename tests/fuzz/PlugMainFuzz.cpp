// Fuzz target: the product's whole plugMain surface on a live GL context. Each input is a sequence
// of calls: any function code (or a random one), with a null, live, closed, never-issued or small
// instance id, and an input that is null, a number, a structure with chosen or garbage fields, or a
// text (non-finite numbers, invalid UTF-8, huge texts, odd paths). Frames are small. Every input
// ends with its instances closed.
//
// Input bytes, read front to back (a missing byte reads as 0 and ends the sequence):
//   op:     code selector, id selector, input form, then the bytes that form reads
//   code:   selector % (number of codes + 1); the extra one reads a 32-bit code
//   id:     0-3 a live instance, 4 null, 5 a closed one, 6 a random 64-bit value, 7 a small number
//   input:  0 null, 1 a 32-bit number, 2 the code's structure with chosen fields,
//           3 the code's structure with random fields (pointers in it stay valid or null)
#include "host/FFGL.h"
#include "tools/HeadlessGL.h"
#include "tools/HostSession.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// Linked directly into the fuzzer, so each call reaches the plugin's entry point without a library
// lookup.
extern "C" FFMixed FF_CALL plugMain(uint32_t functionCode, FFMixed inputValue, void* instanceID);

namespace {

// A forward-only cursor over the input. It does not copy the bytes, so the buffer has to outlive
// it. Past the end it yields zeros and stays put, so decoding is always defined and the same input
// gives the same calls.
class Reader {
public:
    Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    bool more() const { return i_ < n_; }
    uint8_t u8() { return i_ < n_ ? d_[i_++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        // Lowest byte first: 01 02 00 00 gives 0x0201, or 513.
        for (int k = 0; k < 4; ++k) v |= uint32_t(u8()) << (8 * k);
        return v;
    }
    uint64_t u64() { return uint64_t(u32()) | (uint64_t(u32()) << 32); }
    // Stops early at the end of the input, so the result may be shorter than n, even empty; text()
    // relies on checking for that.
    std::string bytes(size_t n) {
        std::string s;
        while (n-- && more()) s.push_back(char(u8()));
        return s;
    }

private:
    const uint8_t* d_;
    size_t n_, i_ = 0;
};

// op() picks by position among these 50 entries, so inserting, removing or reordering one changes
// what saved inputs mean. A code listed more than once is drawn proportionally more often.
const uint32_t kCodes[] = {
    FF_GET_INFO, FF_INITIALISE, FF_DEINITIALISE, FF_PROCESSFRAME, FF_GET_NUM_PARAMETERS, FF_GET_PARAMETER_NAME,
    FF_GET_PARAMETER_DEFAULT, FF_GET_PARAMETER_DISPLAY, FF_SET_PARAMETER, FF_GET_PARAMETER, FF_GET_PLUGIN_CAPS,
    FF_INSTANTIATE, FF_DEINSTANTIATE, FF_GET_EXTENDED_INFO, FF_PROCESSFRAMECOPY, FF_GET_PARAMETER_TYPE,
    FF_GET_INPUT_STATUS, FF_PROCESS_OPENGL, FF_INSTANTIATE_GL, FF_DEINSTANTIATE_GL, FF_SET_TIME, FF_CONNECT,
    FF_DISCONNECT, FF_RESIZE, FF_GET_NUM_PARAMETER_ELEMENTS, FF_GET_PARAMETER_USAGE, FF_GET_PLUGIN_SHORT_NAME,
    FF_INITIALISE_V2, FF_GET_PARAMETER_ELEMENT_NAME, FF_GET_PARAMETER_ELEMENT_VALUE, FF_SET_PARAMETER_ELEMENT_VALUE,
    FF_SET_BEATINFO, FF_SET_HOSTINFO, FF_SET_SAMPLERATE, FF_GET_RANGE, FF_GET_THUMBNAIL,
    FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, FF_GET_FILE_PARAMETER_EXTENSION, FF_GET_PARAMETER_VISIBILITY,
    FF_GET_PARAMETER_EVENTS, FF_GET_NUM_ELEMENT_SEPARATORS, FF_GET_SEPARATOR_ELEMENT_INDEX, FF_ENABLE_PLUGIN_CAP,
    FF_GET_PARAM_GROUP, FF_GET_PARAM_DISPLAY_NAME,
    // the frame and the setters again, so that sequences reach them often
    FF_PROCESS_OPENGL, FF_PROCESS_OPENGL, FF_SET_PARAMETER, FF_SET_PARAMETER, FF_SET_TIME};
constexpr size_t kCodeCount = sizeof(kCodes) / sizeof(kCodes[0]);

// number() indexes this with k % 16, so it needs at least 16 entries; entries past the sixteenth
// would not be drawn.
const float kSpecialFloats[] = {0.0f, -0.0f, 1.0f, 0.5f, -1.0f, 2.0f, 1e-45f, 1e30f, -1e30f,
                                std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 3.0f, 7.0f, 0.999f, 100.0f};
// Indexed with k % 12 in op(), so the modulus there and the length here have to change together.
const double kSpecialTimes[] = {0.0, 1.0 / 60.0, -1.0, 1e9, -6e66, 6e66, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                4.9e-324, 86400.0 * 365.0, 0.5};
// Sixteen entries, matching the modulus in size(). They include both sides of the signed 32-bit
// limit, where a conversion to int turns negative.
const uint32_t kSpecialSizes[] = {0, 1, 2, 3, 16, 17, 64, 600, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 65536, 8, 900, 5, 32};

#ifndef QVX_FUZZ_LOGO
// Keeps the table below at 16 entries, the modulus text() uses, when the build does not define the
// macro.
#define QVX_FUZZ_LOGO ""
#endif
const char* const kSpecialTexts[] = {
    "", "ZUNO PELK", "{TIME} {DATE}", "A|B|C|D|E|F|G|H|I|J|K|L|M|N|O|P|Q|R|S", "\xC3\x89t\xC3\xA9 \xF0\x9F\x98\x80",
    "\xF0\x9F", "\xFF\xFE\xC0\x80\xED\xA0\x80", "/", "/dev/zero", "/proc/self/maps", "/nonexistent/logo.png",
    "file:///nonexistent", "  \"'\r\n", QVX_FUZZ_LOGO, "||||||||", "{TIME}{TIME}{DATE}{"};

// Half of the first-byte values pick a special float, the other half take the next four bytes as a
// raw bit pattern, which reaches denormals and NaN payloads. Byte 9 gives NaN; 80 00 00 80 3F
// gives 1.0.
float number(Reader& r) {
    const uint8_t k = r.u8();
    if (k < 128) return kSpecialFloats[k % 16];
    const uint32_t bits = r.u32();
    float f;
    // Copying the bits keeps the value exact and avoids reading an integer through a float
    // pointer, which is undefined.
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// A quarter of the selectors give a special size, half give one byte (0 to 255) and the last
// quarter any 32-bit value. Small sizes dominate, so many calls get past a size check.
uint32_t size(Reader& r) {
    const uint8_t k = r.u8();
    if (k < 64) return kSpecialSizes[k % 16];
    if (k < 192) return r.u8();
    return r.u32();
}

// A text: null, from the input, a special one, or a huge repetition of a piece of the input.
struct Text {
    // Separate from an empty string, because the plugin sees a null pointer in one case and a
    // pointer to a terminator in the other.
    bool null = false;
    std::string s;
    // Points into s, so the Text has to stay alive and unchanged until the call that uses the
    // pointer has returned.
    const char* ptr() const { return null ? nullptr : s.c_str(); }
};
// The selector splits into 16 values for null, 80 for the special texts (five each), 128 for up to
// 255 input bytes, and 32 for a huge text. A few input bytes are thus enough to reach the large
// sizes.
Text text(Reader& r) {
    Text t;
    const uint8_t k = r.u8();
    if (k < 16) {
        t.null = true;
    } else if (k < 96) {
        t.s = kSpecialTexts[k % 16];
    } else if (k < 224) {
        t.s = r.bytes(r.u8());
    } else {
        const std::string piece = r.bytes(1 + r.u8() % 16);
        // Runs from 1024 to 262144 bytes. Whole pieces are appended, so the text can end up to 15
        // bytes longer. An empty piece, possible once the input has run out, is replaced by "x",
        // or the loop would not end.
        const size_t n = (size_t(r.u8()) + 1) * 1024;  // up to 256 KiB
        while (t.s.size() < n) t.s += piece.empty() ? std::string("x") : piece;
    }
    // Cuts at the first zero byte, where a C string ends anyway: "ab\0cd" becomes "ab". The stored
    // string then equals what the plugin can read.
    t.s.erase(std::find(t.s.begin(), t.s.end(), '\0'), t.s.end());
    return t;
}

// What the host owns on the GL side: a target to draw into and textures to hand in.
struct HostGL {
    fxhost::HostTarget target;
    GLuint input = 0, small = 0, dead = 0;
    int w = 0, h = 0;
    // Needs a current GL context. Its result reports only whether the first 16 x 16 target could
    // be created.
    bool make() {
        glGenTextures(1, &input);
        glBindTexture(GL_TEXTURE_2D, input);
        std::vector<uint8_t> px(32 * 32 * 4);
        // A fixed pattern rather than random data, so a failing input draws the same thing when
        // replayed. The 2 x 2 texture below reuses the first 16 bytes.
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 37) >> 3);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        // The default minifying filter expects mipmaps. With level 0 alone the texture would be
        // incomplete and sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glGenTextures(1, &small);
        glBindTexture(GL_TEXTURE_2D, small);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glGenTextures(1, &dead);
        glDeleteTextures(1, &dead);  // a name that was a texture once
        glBindTexture(GL_TEXTURE_2D, 0);
        return resize(16, 16);
    }
    // Frames often repeat a size, so the target is rebuilt only when the width or height differs
    // from the last request.
    bool resize(int width, int height) {
        if (width == w && height == h) return true;
        w = width;
        h = height;
        return target.create(width, height);
    }
};

// State kept for the whole process, because creating a context and initialising the plugin for
// each input would be too slow. run() resets what belongs to one input: the instance lists and the
// two counters.
struct Fuzzer {
    std::unique_ptr<fxhost::HeadlessGL> gl;
    HostGL host;
    std::vector<uint32_t> types;  // of every parameter, as the host learns them
    // Ids the plugin handed out. call() adds to live on a successful instantiation and moves an id
    // to closed on a successful close; id() draws from both.
    std::vector<void*> live, closed;
    // The last time sent with FF_SET_TIME; the relative steps in op() build on it.
    double time = 0.0;
    bool trace = std::getenv("QVX_FUZZ_TRACE") != nullptr;  // each call, its answer and its time
    int instantiations = 0, frames = 0;  // per input: each instance compiles its programs

    // The order matters: the context comes first because the textures need it, and the plugin is
    // initialised before it is asked about its parameters. A false result makes fuzzer() abort.
    bool init() {
        std::string err;
        gl = fxhost::HeadlessGL::create(err);
        if (!gl) {
            std::fprintf(stderr, "no GL context: %s\n", err.c_str());
            return false;
        }
        if (!host.make()) return false;
        if (plugMain(FF_INITIALISE_V2, ffUInt(0), nullptr).UIntValue != FF_SUCCESS) return false;
        const uint32_t n = plugMain(FF_GET_NUM_PARAMETERS, ffUInt(0), nullptr).UIntValue;
        // The cap of 256 bounds the loop if the plugin reports an absurd count. Parameters beyond
        // it count as non-text in textual().
        for (uint32_t i = 0; i < n && i < 256; ++i) types.push_back(plugMain(FF_GET_PARAMETER_TYPE, ffUInt(i), nullptr).UIntValue);
        return true;
    }

    // Decides whether a parameter's value is a string pointer or plain bits, both when it is set
    // and when it is returned. An index out of range counts as plain bits, so such an answer is
    // not dereferenced.
    bool textual(uint32_t index) const {
        return index < types.size() && (types[index] == FF_TYPE_TEXT || types[index] == FF_TYPE_FILE);
    }

    void* id(Reader& r) {
        const uint8_t k = r.u8() % 8;
        // The selector wraps around the live list: with three instances, 3 picks the first again.
        // Before any instantiation this gives null.
        if (k < 4) return live.empty() ? nullptr : live[k % live.size()];
        if (k == 4) return nullptr;
        // Until something has been closed, the never-issued id 1 takes the place of a closed one.
        if (k == 5) return closed.empty() ? reinterpret_cast<void*>(uintptr_t(1)) : closed[r.u8() % closed.size()];
        if (k == 6) return reinterpret_cast<void*>(uintptr_t(r.u64()));
        return reinterpret_cast<void*>(uintptr_t(r.u8()));
    }

    // The + 2 reaches just past the end: with 10 parameters the result is 0 to 11, and 10 and 11
    // do not exist. Selectors from 240 up give any 32-bit index.
    uint32_t paramIndex(Reader& r) {
        const uint8_t k = r.u8();
        return k < 240 ? uint32_t(k % (types.size() + 2)) : r.u32();
    }

    // Reads a returned string to its end (an invalid pointer shows under the sanitizer).
    static void touch(FFMixed m) {
        // The answer is a union, so a failure code occupies the same bytes as a pointer and has to
        // be ruled out before the string is read.
        if (m.PointerValue && m.UIntValue != FF_FAIL) {
            // volatile keeps the compiler from dropping strlen as unused, which would remove the
            // very read this function exists for.
            volatile size_t n = std::strlen(static_cast<const char*>(m.PointerValue));
            (void)n;
        }
    }

    // The path from op() and frame() into the plugin. Besides forwarding, it reads returned
    // strings and keeps live and closed in step with what the plugin accepted. Whatever the input
    // points to belongs to the caller and has to last until this returns.
    void call(uint32_t code, FFMixed in, void* inst) {
        const auto start = std::chrono::steady_clock::now();
        const FFMixed out = plugMain(code, in, inst);
        if (trace)
            std::fprintf(stderr, "code %u id %p -> %#x (%.0f ms)\n", code, inst, out.UIntValue,
                         std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        switch (code) {
        case FF_GET_PARAMETER_NAME:
        case FF_GET_PARAMETER_DISPLAY:
        case FF_GET_PARAMETER_ELEMENT_NAME:
        case FF_GET_FILE_PARAMETER_EXTENSION:
            touch(out);
            break;
        case FF_GET_PARAMETER_DEFAULT:
        case FF_GET_PARAMETER:
            // For other parameters the answer holds a number, and reading it as an address would
            // crash the fuzzer itself.
            if (textual(in.UIntValue)) touch(out);
            break;
        case FF_INSTANTIATE_GL:
            if (out.PointerValue && out.UIntValue != FF_FAIL) live.push_back(out.PointerValue);
            break;
        case FF_DEINSTANTIATE_GL:
            // An id that is not in live, such as a random one, changes nothing here, and a refused
            // close leaves the instance live so that run() still closes it. The loop stops after
            // the erase, which shifts the later entries.
            for (size_t i = 0; i < live.size(); ++i)
                if (live[i] == inst && out.UIntValue == FF_SUCCESS) {
                    closed.push_back(inst);
                    live.erase(live.begin() + long(i));
                    break;
                }
            break;
        default:
            break;
        }
    }

    void frame(Reader& r, void* inst, uint8_t form) {
        // Bounds drawing time per input. A frame over the limit reads none of its own bytes, so
        // they are decoded as the next operations.
        if (++frames > 12) return;
        const int w = 1 + r.u8() % 40, h = 1 + r.u8() % 40;
        if (!host.resize(w, h)) return;
        FFGLTextureStruct tex{};
        const uint8_t which = r.u8() % 6;
        // Cases 0 and 1 are the same 32 x 32 texture, but case 1 claims a hardware size of 64, as
        // for a padded texture. Then come the small one, no texture, a deleted name and, as case
        // 5, an arbitrary name below 4096.
        const GLuint handles[] = {host.input, host.input, host.small, 0, host.dead, 0};
        tex.Handle = which == 5 ? r.u32() % 4096 : handles[which];
        const bool matching = which < 2;
        tex.Width = matching ? 32u : size(r);
        tex.Height = matching ? 32u : size(r);
        tex.HardwareWidth = matching ? (which == 0 ? 32u : 64u) : size(r);
        tex.HardwareHeight = matching ? (which == 0 ? 32u : 64u) : size(r);
        if (tex.HardwareWidth > 4096) tex.HardwareWidth = 0;  // a texture no host could hand in
        if (tex.HardwareHeight > 4096) tex.HardwareHeight = 0;
        // Overrides the sizes chosen above, even for a matching texture. The modulus keeps the
        // hardware size within 0 to 4096, the same limit as before.
        if (form == 3) {  // garbage fields, memory still valid
            tex.Width = r.u32();
            tex.Height = r.u32();
            tex.HardwareWidth = r.u32() % 4097;
            tex.HardwareHeight = r.u32() % 4097;
        }
        // The second slot is null, so a frame claiming two inputs offers one usable texture and
        // one missing.
        FFGLTextureStruct* list[4] = {&tex, nullptr, &tex, &tex};
        if (r.u8() % 8 == 0) list[0] = nullptr;
        ProcessOpenGLStruct p{};
        const uint8_t n = r.u8();
        // Mostly 0, 1 or 2 inputs; selectors from 200 up claim an arbitrary count.
        p.numInputTextures = n < 200 ? n % 3 : r.u32();
        p.inputTextures = r.u8() % 10 == 0 ? nullptr : list;
        const uint8_t f = r.u8() % 8;
        p.HostFBO = f == 0 ? 0 : f == 1 ? r.u32() : host.target.fbo();
        // Binds the real target only when the structure names it. Otherwise the default
        // framebuffer is bound, as binding a made-up name would itself be a GL error.
        glBindFramebuffer(GL_FRAMEBUFFER, p.HostFBO == host.target.fbo() ? host.target.fbo() : 0);
        glViewport(0, 0, w, h);
        call(FF_PROCESS_OPENGL, ffPtr(form == 0 ? nullptr : &p), inst);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    void op(Reader& r) {
        const uint8_t c = r.u8();
        // With 50 codes the selector is taken modulo 51: 0 gives FF_GET_INFO, while 50, 101, 152,
        // 203 and 254 read a 32-bit code instead.
        const uint32_t code = c % (kCodeCount + 1) == kCodeCount ? r.u32() : kCodes[c % (kCodeCount + 1)];
        void* inst = id(r);
        const uint8_t form = r.u8() % 4;
        if (form == 1) {
            const uint32_t v = r.u8() < 200 ? r.u8() : r.u32();
            // Compares the code's value, not its table position, so one of these reached through a
            // random 32-bit code is skipped too.
            if (code == FF_SET_PARAMETER || code == FF_SET_TIME || code == FF_PROCESS_OPENGL || code == FF_RESIZE ||
                code == FF_INSTANTIATE_GL || code == FF_SET_BEATINFO || code == FF_SET_HOSTINFO ||
                code == FF_GET_RANGE || code == FF_GET_PARAM_GROUP || code == FF_GET_PARAM_DISPLAY_NAME ||
                code == FF_GET_PARAMETER_EVENTS || code == FF_GET_PARAMETER_ELEMENT_NAME ||
                code == FF_GET_PARAMETER_ELEMENT_VALUE || code == FF_GET_FILE_PARAMETER_EXTENSION ||
                code == FF_GET_THUMBNAIL || code == FF_SET_PARAMETER_ELEMENT_VALUE)
                return;  // these read a pointer: a number there is a pointer no host hands over
            call(code, ffUInt(v), inst);
            return;
        }
        if (form == 0) {
            call(code, ffPtr(nullptr), inst);
            return;
        }
        const bool garbage = form == 3;
        switch (code) {
        case FF_PROCESS_OPENGL:
            frame(r, inst, form);
            break;
        case FF_SET_PARAMETER: {
            SetParameterStruct s{};
            s.ParameterNumber = paramIndex(r);
            // Declared outside the branch because the structure keeps a pointer into it until the
            // call below.
            Text t;
            if (textual(s.ParameterNumber)) {
                t = text(r);
                s.NewParameterValue = ffPtr(t.ptr());
            } else {
                // Numbers travel as the bit pattern of a float in the integer member, so 1.0 is
                // sent as 0x3F800000.
                s.NewParameterValue = ffUInt(garbage ? r.u32() : ffFloatBits(number(r)));
            }
            call(code, ffPtr(&s), inst);
            break;
        }
        case FF_SET_TIME: {
            const uint8_t k = r.u8();
            if (k < 96) time = kSpecialTimes[k % 12];
            else if (k < 224) time += double(int(r.u8()) - 64) / 60.0;  // forwards and backwards
            else {
                const uint64_t bits = r.u64();
                std::memcpy(&time, &bits, sizeof(time));
            }
            call(code, ffPtr(&time), inst);
            break;
        }
        case FF_SET_BEATINFO: {
            // Braced initialisers are evaluated left to right, so the order in which the two
            // numbers consume input is fixed.
            SetBeatinfoStruct b{number(r), number(r)};
            call(code, ffPtr(&b), inst);
            break;
        }
        case FF_RESIZE:
        case FF_INSTANTIATE_GL: {
            FFGLViewportStruct vp{};
            vp.x = garbage ? r.u32() : 0;
            vp.y = garbage ? r.u32() : 0;
            vp.width = size(r);
            vp.height = size(r);
            // Only instantiations count, as FF_RESIZE fails the first test. The fields are read
            // before the limit applies, so a skipped call consumes the same bytes as a made one.
            if (code == FF_INSTANTIATE_GL && ++instantiations > 3) break;
            call(code, ffPtr(&vp), inst);
            break;
        }
        case FF_SET_HOSTINFO: {
            Text a = text(r), b = text(r);
            SetHostinfoStruct h{a.ptr(), b.ptr()};
            call(code, ffPtr(&h), inst);
            break;
        }
        case FF_GET_RANGE: {
            GetRangeStruct g{};
            g.parameterNumber = paramIndex(r);
            call(code, ffPtr(&g), inst);
            break;
        }
        case FF_GET_PARAM_GROUP:
        case FF_GET_PARAM_DISPLAY_NAME: {
            char buf[64] = {};
            GetStringStruct g{};
            g.parameterNumber = paramIndex(r);
            const uint8_t k = r.u8() % 4;
            g.stringBuffer.address = k == 0 ? nullptr : buf;
            // The claimed capacity is 0, 1 or the full 64 bytes and does not exceed the buffer, so
            // a write past it is the plugin's doing.
            g.stringBuffer.maxToWrite = k == 1 ? 0 : k == 2 ? 1 : uint32_t(sizeof(buf));
            call(code, ffPtr(&g), inst);
            break;
        }
        case FF_GET_PARAMETER_ELEMENT_NAME:
        case FF_GET_PARAMETER_ELEMENT_VALUE:
        case FF_GET_FILE_PARAMETER_EXTENSION:
        case FF_GET_SEPARATOR_ELEMENT_INDEX: {
            GetParameterElementNameStruct e{};
            e.ParameterNumber = paramIndex(r);
            e.ElementNumber = garbage ? r.u32() : r.u8();
            call(code, ffPtr(&e), inst);
            break;
        }
        case FF_SET_PARAMETER_ELEMENT_VALUE: {
            SetParameterElementValueStruct s{};
            s.ParameterNumber = paramIndex(r);
            s.ElementNumber = r.u32();
            s.NewParameterValue = ffUInt(r.u32());
            call(code, ffPtr(&s), inst);
            break;
        }
        case FF_GET_PARAMETER_EVENTS: {
            ParamEventStruct ev[4] = {};
            GetParamEventsStruct e{garbage ? r.u32() : 4u, r.u8() % 2 ? ev : nullptr};
            call(code, ffPtr(&e), inst);
            break;
        }
        case FF_GET_THUMBNAIL: {
            // 16 x 16 pixels of four bytes, 1024 in all. The heap buffer is exactly that long, so
            // the sanitizer catches one byte too many.
            std::vector<uint8_t> px(16 * 16 * 4);
            GetThumbnailStruct t{16, 16, px.data()};
            call(code, ffPtr(&t), inst);
            break;
        }
        default: {
            // Codes that take a number: the number as its own bytes, or a pointer to zeros.
            alignas(8) uint8_t zeros[64] = {};
            call(code, r.u8() % 2 ? ffUInt(paramIndex(r)) : ffPtr(zeros), inst);
            break;
        }
        }
    }

    void run(const uint8_t* data, size_t size) {
        gl->makeCurrent();
        Reader r(data, size);
        instantiations = frames = 0;
        // An operation that starts with bytes left runs to its end on zeros, so a truncated input
        // still makes complete calls.
        for (int n = 0; n < 1024 && r.more(); ++n) op(r);
        // Calls plugMain directly, because call() would erase from live while this loop walks it.
        for (void* inst : live) plugMain(FF_DEINSTANTIATE_GL, ffUInt(0), inst);
        live.clear();
        closed.clear();
        // GL errors stay set until they are read; draining them keeps one input from affecting the
        // next.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
};

// Built on the first input and deliberately never deleted, so no GL teardown runs during static
// destruction. A failed setup aborts, since continuing would test nothing.
Fuzzer* fuzzer() {
    static Fuzzer* f = [] {
        auto* made = new Fuzzer;
        if (!made->init()) std::abort();
        return made;
    }();
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzer()->run(data, size);
    return 0;
}
