// Drives an effect object directly (not through plugMain) the way a host would, on the test
// context: its own frame buffer, an input texture, frames, and read-back helpers.
#pragma once

#include "host/Plugin.h"
#include "tests/support/GLTestContext.h"
#include "tools/HostSession.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qvxtest {

class EffectRig {
public:
    EffectRig(ffglqs::Plugin& effect, int width, int height) : effect_(effect), w_(width), h_(height) {}
    ~EffectRig();

    // Before init: the host's viewport starts at (x, y) of a frame buffer that much larger.
    void setViewportOrigin(int x, int y) {
        ox_ = x;
        oy_ = y;
    }
    // Frames from now on run with the host's scissor test left on, its box (x, y, w, h) in the frame
    // buffer (switched off again after each frame).
    void setHostScissor(int x, int y, int w, int h) { scissor_ = {x, y, w, h}; }
    // InitGL with the host frame buffer bound; false on failure.
    bool init();
    // DeInitGL now (the destructor does it otherwise).
    void deinit();
    // Uploads a w x h RGBA8 image (rows bottom-up) as the input, with an optional larger allocation.
    void setInput(const std::vector<uint8_t>& rgba, int w, int h, int hardwareW = 0, int hardwareH = 0);
    void setInputColour(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // One frame; returns the plug-in's result code.
    uint32_t frame();
    std::vector<uint8_t> output() const { return target_.read(); }
    std::array<int, 4> outputPixel(int x, int y) const;
    void setParam(const char* name, float value);

    fxhost::HostTarget& target() { return target_; }
    int width() const { return w_; }
    int height() const { return h_; }

private:
    ffglqs::Plugin& effect_;
    int w_, h_;
    int ox_ = 0, oy_ = 0;
    std::array<int, 4> scissor_ = {0, 0, 0, 0};  // no width: the test stays off
    bool initialised_ = false;
    fxhost::HostTarget target_;
    fxhost::InputTexture input_;
};

// A texel of a GL texture attached to a frame buffer, as floats.
std::array<float, 4> readTexel(GLuint fbo, int x, int y);
// All w x h texels of a frame buffer's colour, as RGBA floats, rows bottom-up.
std::vector<float> readPixels(GLuint fbo, int w, int h);

}  // namespace qvxtest
