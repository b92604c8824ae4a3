/*
 * Plays the host's side of an FFGL plug-in: it packs each request into an FFMixed, sends it
 * through the one entry point and turns the reply into plain C++ values. callU and callP narrow
 * the reply to 32 bits, enough for status codes, counts and float bits, while requests answered
 * with a pointer go through call and keep the full union. For a frame, InputTexture supplies the
 * picture, process binds the HostTarget and asks the plug-in to draw, and HostTarget::read brings
 * the pixels back. The session holds no instance, so the pointer from instantiate is handed to
 * each later call until deinstantiate. The texture, target and process code needs a current GL
 * context.
 */
#include "tools/HostSession.h"

#include <cstring>

namespace fxhost {

std::vector<uint8_t> HostTarget::read() const {
    std::vector<uint8_t> px;
    read(px);
    return px;
}

namespace {
// Reads the target's pixels as `type` into `px` (already sized), the read binding and pack
// alignment given back.
void readTarget(GLuint fbo, int w, int h, GLenum type, void* px) {
    GLint prevRead = 0, prevPack = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
    glGetIntegerv(GL_PACK_ALIGNMENT, &prevPack);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // Rows must follow each other without gaps, as callers size the buffer to exactly w x h x 4
    // components. Under an alignment of 8, a 3 pixel wide RGBA8 row of 12 bytes would be padded to
    // 16 and the read would run past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, type, px);
    glPixelStorei(GL_PACK_ALIGNMENT, prevPack);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prevRead));
}
}  // namespace

void HostTarget::read(std::vector<uint8_t>& px) const {
    // Widened before multiplying, so a large target can't overflow int.
    px.resize(size_t(width()) * size_t(height()) * 4);
    readTarget(fbo(), width(), height(), GL_UNSIGNED_BYTE, px.data());
}

std::vector<float> HostTarget::readFloats() const {
    std::vector<float> px(size_t(width()) * size_t(height()) * 4);
    readTarget(fbo(), width(), height(), GL_FLOAT, px.data());
    return px;
}

bool InputTexture::create(int width, int height, int hardwareWidth, int hardwareHeight) {
    release();
    w_ = width;
    h_ = height;
    // The allocation is never smaller than the image: 640 with the default 0 stays 640, 640 with
    // 1024 becomes 1024.
    hw_ = hardwareWidth > width ? hardwareWidth : width;
    hh_ = hardwareHeight > height ? hardwareHeight : height;
    tex_.create();
    glBindTexture(GL_TEXTURE_2D, tex_.get());
    // Texels outside the image start as transparent black. upload never writes them, so without
    // this the padding would hold undefined data that linear filtering could blend in at the
    // image's edge.
    std::vector<uint8_t> zero(size_t(hw_) * size_t(hh_) * 4, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hw_, hh_, 0, GL_RGBA, GL_UNSIGNED_BYTE, zero.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return bool(tex_);
}

void InputTexture::upload(const uint8_t* rgba) {
    GLint prevUnpack = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &prevUnpack);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, tex_.get());
    // Replaces only the w_ x h_ corner at the origin and leaves the padding alone. The storage
    // must already exist, so create comes first.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, prevUnpack);
}

void InputTexture::release() {
    tex_.reset();
}

FFGLTextureStruct InputTexture::desc() const {
    return FFGLTextureStruct{uint32_t(w_), uint32_t(h_), uint32_t(hw_), uint32_t(hh_), tex_.get()};
}

FFMixed HostSession::call(uint32_t code, FFMixed input, void* instance) const {
    return main_(code, input, instance);
}

uint32_t HostSession::callU(uint32_t code, uint32_t value, void* instance) const {
    FFMixed in;
    std::memset(&in, 0xAB, sizeof(in));  // hosts leave the upper half undefined
    in.UIntValue = value;
    return main_(code, in, instance).UIntValue;
}

uint32_t HostSession::callP(uint32_t code, const void* ptr, void* instance) const {
    return main_(code, ffPtr(ptr), instance).UIntValue;
}

const PluginInfoStruct* HostSession::info() const {
    FFMixed r = call(FF_GET_INFO, ffUInt(0));
    // The reply is one union, so a failure can arrive as a null pointer or as FF_FAIL in its
    // integer member; both are ruled out before the pointer is used.
    if (!r.PointerValue || r.UIntValue == FF_FAIL) return nullptr;
    return static_cast<const PluginInfoStruct*>(r.PointerValue);
}

bool HostSession::initialise() const { return callU(FF_INITIALISE_V2, 0) == FF_SUCCESS; }
bool HostSession::deinitialise() const { return callU(FF_DEINITIALISE, 0) == FF_SUCCESS; }

static std::string readString(FFMixed r) {
    // The text is copied into a std::string here, so the result doesn't depend on how long the
    // plug-in keeps its buffer.
    if (!r.PointerValue || r.UIntValue == FF_FAIL) return std::string();
    return static_cast<const char*>(r.PointerValue);
}

static std::string stringQuery(const HostSession& s, uint32_t code, uint32_t index) {
    char buf[256] = {0};
    GetStringStruct g{};
    g.parameterNumber = index;
    g.stringBuffer.address = buf;
    // One byte less than the buffer, which starts zeroed: a plug-in that writes all 255 characters
    // without a terminator still leaves a terminated string.
    g.stringBuffer.maxToWrite = sizeof(buf) - 1;
    if (s.callP(code, &g) != FF_SUCCESS) return std::string();
    return buf;
}

std::vector<ParamDesc> HostSession::describeParams() const {
    std::vector<ParamDesc> out;
    uint32_t n = callU(FF_GET_NUM_PARAMETERS, 0);
    // FF_FAIL read as a count would be a huge number, so it has to be caught before the loop.
    if (n == FF_FAIL) return out;
    for (uint32_t i = 0; i < n; ++i) {
        ParamDesc d;
        d.index = i;
        d.name = readString(call(FF_GET_PARAMETER_NAME, ffUInt(i)));
        d.type = callU(FF_GET_PARAMETER_TYPE, i);
        FFMixed def = call(FF_GET_PARAMETER_DEFAULT, ffUInt(i));
        // The same request answers in two forms: a pointer to characters for text and file
        // parameters, the bits of a float in the integer member for the others. The type therefore
        // has to be known first.
        if (d.type == FF_TYPE_TEXT || d.type == FF_TYPE_FILE)
            d.defaultText = readString(def);
        else
            d.defaultValue = ffBitsFloat(def.UIntValue);
        GetRangeStruct r{};
        r.parameterNumber = i;
        // A plug-in that doesn't answer leaves the range at ParamDesc's 0 to 1.
        if (callP(FF_GET_RANGE, &r) == FF_SUCCESS) d.range = r.range;
        d.group = stringQuery(*this, FF_GET_PARAM_GROUP, i);
        d.displayName = stringQuery(*this, FF_GET_PARAM_DISPLAY_NAME, i);
        d.visible = callU(FF_GET_PARAMETER_VISIBILITY, i) == 1;
        if (d.type == FF_TYPE_OPTION) {
            uint32_t count = callU(FF_GET_NUM_PARAMETER_ELEMENTS, i);
            // A failed count gives an empty list, as the test for FF_FAIL stops the loop before
            // its first pass.
            for (uint32_t e = 0; count != FF_FAIL && e < count; ++e) {
                GetParameterElementNameStruct q{i, e};
                d.options.push_back(readString(call(FF_GET_PARAMETER_ELEMENT_NAME, ffPtr(&q))));
            }
        }
        d.usage = callU(FF_GET_PARAMETER_USAGE, i);
        if (d.type == FF_TYPE_BUFFER) {
            const uint32_t count = callU(FF_GET_NUM_PARAMETER_ELEMENTS, i);
            d.elements = count == FF_FAIL ? 0 : count;
        }
        if (d.type == FF_TYPE_FILE) {
            uint32_t count = callU(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, i);
            for (uint32_t e = 0; count != FF_FAIL && e < count; ++e) {
                GetFileParameterExtensionStruct q{i, e};
                d.extensions.push_back(readString(call(FF_GET_FILE_PARAMETER_EXTENSION, ffPtr(&q))));
            }
        }
        out.push_back(d);
    }
    return out;
}

void* HostSession::instantiate(int width, int height) const {
    // Lives on the stack, so the pointer passed on is good only during the call.
    FFGLViewportStruct vp{0, 0, uint32_t(width), uint32_t(height)};
    FFMixed r = call(FF_INSTANTIATE_GL, ffPtr(&vp));
    if (!r.PointerValue || r.UIntValue == FF_FAIL) return nullptr;
    return r.PointerValue;
}

bool HostSession::deinstantiate(void* instance) const {
    return callU(FF_DEINSTANTIATE_GL, 0, instance) == FF_SUCCESS;
}

bool HostSession::setFloat(void* instance, uint32_t index, float value) const {
    SetParameterStruct s{};
    s.ParameterNumber = index;
    // The value travels as the float's bit pattern, not converted to an integer; getFloat undoes
    // the same step.
    s.NewParameterValue = ffUInt(ffFloatBits(value));
    return callP(FF_SET_PARAMETER, &s, instance) == FF_SUCCESS;
}

bool HostSession::setText(void* instance, uint32_t index, const char* text) const {
    SetParameterStruct s{};
    s.ParameterNumber = index;
    s.NewParameterValue = ffPtr(text);
    return callP(FF_SET_PARAMETER, &s, instance) == FF_SUCCESS;
}

float HostSession::getFloat(void* instance, uint32_t index) const {
    return ffBitsFloat(callU(FF_GET_PARAMETER, index, instance));
}

std::string HostSession::getText(void* instance, uint32_t index) const {
    FFMixed in;
    std::memset(&in, 0, sizeof(in));
    in.UIntValue = index;
    // Goes through call because the reply is a pointer, which callU would cut to its 32-bit
    // member.
    return readString(call(FF_GET_PARAMETER, in, instance));
}

bool HostSession::setTime(void* instance, double value) const {
    return callP(FF_SET_TIME, &value, instance) == FF_SUCCESS;
}

bool HostSession::setBeat(void* instance, float bpm, float phase) const {
    SetBeatinfoStruct b{bpm, phase};
    return callP(FF_SET_BEATINFO, &b, instance) == FF_SUCCESS;
}

bool HostSession::setElement(void* instance, uint32_t index, uint32_t element, float value) const {
    SetParameterElementValueStruct s{index, element, ffUInt(ffFloatBits(value))};
    return callP(FF_SET_PARAMETER_ELEMENT_VALUE, &s, instance) == FF_SUCCESS;
}

bool HostSession::setSampleRate(void* instance, uint32_t hz) const { return callU(FF_SET_SAMPLERATE, hz, instance) == FF_SUCCESS; }

bool HostSession::resize(void* instance, int width, int height) const {
    FFGLViewportStruct vp{0, 0, uint32_t(width), uint32_t(height)};
    return callP(FF_RESIZE, &vp, instance) == FF_SUCCESS;
}

bool HostSession::process(void* instance, HostTarget& target, const InputTexture* input) const {
    // The plug-in finds the target already bound and the viewport covering it. Neither binding nor
    // viewport is put back afterwards, so the caller sets its own before drawing elsewhere.
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo());
    glViewport(0, 0, target.width(), target.height());
    FFGLTextureStruct tex{};
    // Holds the address of tex, so filling tex below is enough for the plug-in to see it. Both are
    // locals and outlive the call, not process.
    FFGLTextureStruct* texList[1] = {&tex};
    ProcessOpenGLStruct p{};
    p.HostFBO = target.fbo();
    // Without an input, the zeroed struct tells the plug-in there are 0 textures and a null list.
    if (input) {
        tex = input->desc();
        p.numInputTextures = 1;
        p.inputTextures = texList;
    }
    return callP(FF_PROCESS_OPENGL, &p, instance) == FF_SUCCESS;
}

}  // namespace fxhost
