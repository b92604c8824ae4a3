// The mask field of the "fields" section: mask pass, two-pass blur and temporal smoothing.
#include "framework/DrawPass.h"

#include "framework/TextureUnits.h"

using fx::PassUniform;

void FXBase::runMaskField(float maskMode, float lumaKey, float edgeSmooth) {
    const float texelX = 1.0f / float(fx::kFieldWidth), texelY = 1.0f / float(fieldH_);
    const GLuint input = currentInput_;
    drawPass(Pass::Mask, fieldRaw_, [&](fx::PassDraw& d) {
        d.texture(PassUniform::InputTexture, fx::unit::kPassFirst, input);
        d.set(PassUniform::MaxUV, maxU_, maxV_);
        d.set(PassUniform::FieldTexel, texelX, texelY);
        d.set(PassUniform::MaskMode, maskMode);
        d.set(PassUniform::LumaKey, lumaKey);
    });
    drawPass(Pass::Blur, fieldBlur_, [&](fx::PassDraw& d) {
        d.texture(PassUniform::Src, fx::unit::kPassFirst, fieldRaw_.texture());
        d.set(PassUniform::Dir, 1.0f, 0.0f);
        d.set(PassUniform::PassIndex, 0.0f);
    });
    drawPass(Pass::Blur, fieldRaw_, [&](fx::PassDraw& d) {
        d.texture(PassUniform::Src, fx::unit::kPassFirst, fieldBlur_.texture());
        d.set(PassUniform::Dir, 0.0f, 1.0f);
        d.set(PassUniform::PassIndex, 1.0f);
    });
    const float amin = edgeSmooth > 0.001f ? fx::smoothingFloor(edgeSmooth, interval_.dt()) : 1.0f;
    const float maskWarm = warmMask_ == 0 ? 1.0f : 0.0f;
    drawPass(Pass::Smooth, maskFieldTargets_.write(), [&](fx::PassDraw& d) {
        d.texture(PassUniform::CurTex, fx::unit::kPassFirst, fieldRaw_.texture());
        d.texture(PassUniform::PrevTex, fx::unit::kPassSecond, maskFieldTargets_.newest().texture());
        d.set(PassUniform::Amin, amin);
        d.set(PassUniform::Warm, maskWarm);
    });
    maskFieldTargets_.flip();
    if (warmMask_ > 0) --warmMask_;
}
