// The mask field of the "fields" section: mask pass, two-pass blur and temporal smoothing.
#include "framework/MaskField.h"

#include "framework/FrameMath.h"
#include "framework/TextureUnits.h"

namespace fx {

bool MaskField::ensure(int w, int h) {
    // The first failed create ends the chain and leaves the later targets untouched.
    const bool ok = raw_.create(w, h, GL_RGBA16F) && blur_.create(w, h, GL_RGBA16F) &&
                    smoothed_.t[0].create(w, h, GL_RGBA16F) && smoothed_.t[1].create(w, h, GL_RGBA16F);
    warm_ = 2;
    h_ = h;
    return ok;
}

void MaskField::release() {
    raw_.release();
    blur_.release();
    smoothed_.release();
}

void MaskField::run(const PassRunner& passes, GLuint input, float maxU, float maxV, float maskMode, float lumaKey,
                    float edgeSmooth, float dt) {
    passes.draw(Pass::Mask, raw_, [&](PassDraw& d) { setMask(d, input, maxU, maxV, maskMode, lumaKey); });
    blurAndSmooth(passes, edgeSmooth, dt);
}

void MaskField::setMask(PassDraw& d, GLuint input, float maxU, float maxV, float maskMode, float lumaKey) const {
    d.texture(PassUniform::InputTexture, unit::kPassFirst, input);
    d.set(PassUniform::MaxUV, maxU, maxV);
    // The horizontal texel assumes ensure() was given kFieldWidth as its width; the vertical one
    // uses the stored height, so ensure() must come first.
    d.set(PassUniform::FieldTexel, 1.0f / float(kFieldWidth), 1.0f / float(h_));
    d.set(PassUniform::MaskMode, maskMode);
    d.set(PassUniform::LumaKey, lumaKey);
}

void MaskField::blurAndSmooth(const PassRunner& passes, float edgeSmooth, float dt) {
    passes.draw(Pass::Blur, blur_, [&](PassDraw& d) {
        d.texture(PassUniform::Src, unit::kPassFirst, raw_.texture());
        d.set(PassUniform::Dir, 1.0f, 0.0f);
        d.set(PassUniform::PassIndex, 0.0f);
    });
    // The vertical blur writes back over the mask pass's result, which blur_ already carries on,
    // so raw() is the blurred field from here on.
    passes.draw(Pass::Blur, raw_, [&](PassDraw& d) {
        d.texture(PassUniform::Src, unit::kPassFirst, blur_.texture());
        d.set(PassUniform::Dir, 0.0f, 1.0f);
        d.set(PassUniform::PassIndex, 1.0f);
    });
    // With edgeSmooth 0.8 and a 1/60 s frame the floor is 1 - 0.72 = 0.28; a control at or near
    // zero gives 1.
    const float amin = edgeSmooth > 0.001f ? smoothingFloor(edgeSmooth, dt) : 1.0f;
    // After ensure() two runs pass 0 and the third passes 1, by when both smoothed targets have
    // been drawn.
    const float maskWarm = warm_ == 0 ? 1.0f : 0.0f;
    passes.draw(Pass::Smooth, smoothed_.write(), [&](PassDraw& d) {
        d.texture(PassUniform::CurTex, unit::kPassFirst, raw_.texture());
        d.texture(PassUniform::PrevTex, unit::kPassSecond, newest().texture());
        d.set(PassUniform::Amin, amin);
        d.set(PassUniform::Warm, maskWarm);
    });
    // Flipped only after the draw, because newest() must still name the previous result while the
    // pass reads it.
    smoothed_.flip();
    if (warm_ > 0) --warm_;
}

}  // namespace fx
