// Drives a loaded plug-in through plugMain only, the way FFGL 2.1 hosts do.
#pragma once

#include "host/FFGL.h"

#include "host/GLHelpers.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fxhost {

struct ParamDesc {
    uint32_t index = 0;
    std::string name;
    std::string displayName;
    std::string group;
    uint32_t type = 0;
    float defaultValue = 0.0f;
    std::string defaultText;
    RangeStruct range = {0.0f, 1.0f};
    std::vector<std::string> options;
    std::vector<std::string> extensions;
    bool visible = true;
    uint32_t usage = 0;     // code 32: 1 for an FFT buffer
    uint32_t elements = 0;  // a buffer's element count (code 31)
};

// A colour texture + frame buffer owned by the host (the "host FBO"), RGBA8 unless another format
// is asked for; not copyable, deleted with the object (the host's context is current for its whole
// life).
class HostTarget : public ffglex::TextureFramebuffer {
public:
    HostTarget() = default;
    ~HostTarget() { release(); }
    HostTarget(const HostTarget&) = delete;
    HostTarget& operator=(const HostTarget&) = delete;
    bool create(int width, int height, GLenum internalFormat = GL_RGBA8) {
        return TextureFramebuffer::create(width, height, internalFormat);
    }
    // RGBA8 rows bottom-up.
    std::vector<uint8_t> read() const;
    // The same into `rgba` (resized to fit; no allocation when it already has the size).
    void read(std::vector<uint8_t>& rgba) const;
    // Float RGBA rows bottom-up (a target of a float format keeps values outside 0 ... 1).
    std::vector<float> readFloats() const;
};

// The host's input texture. Its allocation may be larger than the image (hardware size). Not copyable.
class InputTexture {
public:
    ~InputTexture() { release(); }
    bool create(int width, int height, int hardwareWidth = 0, int hardwareHeight = 0);
    // RGBA8 rows bottom-up, width x height.
    void upload(const uint8_t* rgba);
    void release();
    FFGLTextureStruct desc() const;
    int width() const { return w_; }
    int height() const { return h_; }

private:
    ffglex::TextureName tex_;
    int w_ = 0, h_ = 0, hw_ = 0, hh_ = 0;
};

class HostSession {
public:
    explicit HostSession(FF_Main_FuncPtr plugMain) : main_(plugMain) {}

    FFMixed call(uint32_t code, FFMixed input, void* instance = nullptr) const;
    uint32_t callU(uint32_t code, uint32_t value, void* instance = nullptr) const;
    uint32_t callP(uint32_t code, const void* ptr, void* instance = nullptr) const;

    const PluginInfoStruct* info() const;
    bool initialise() const;
    bool deinitialise() const;
    // Every parameter as the host learns it before instantiating.
    std::vector<ParamDesc> describeParams() const;

    void* instantiate(int width, int height) const;  // nullptr on failure
    bool deinstantiate(void* instance) const;
    bool setFloat(void* instance, uint32_t index, float value) const;
    bool setText(void* instance, uint32_t index, const char* text) const;
    // The current value of a number parameter, and of a text or file parameter.
    float getFloat(void* instance, uint32_t index) const;
    std::string getText(void* instance, uint32_t index) const;
    // The set-time value in the unit the host sends (seconds or milliseconds).
    bool setTime(void* instance, double value) const;
    bool setBeat(void* instance, float bpm, float phase) const;
    // Element `element` of buffer parameter `index` (code 37), and the audio sample rate (code 40).
    bool setElement(void* instance, uint32_t index, uint32_t element, float value) const;
    bool setSampleRate(void* instance, uint32_t hz) const;
    bool resize(void* instance, int width, int height) const;
    // Binds the target and its viewport, then asks the plug-in to draw into it.
    bool process(void* instance, HostTarget& target, const InputTexture* input) const;

private:
    FF_Main_FuncPtr main_;
};

}  // namespace fxhost
