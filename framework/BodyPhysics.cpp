// Body physics of the "fields" section: the two spring stages and, for big outputs, the inertia field.
#include "framework/DrawPass.h"

#include "framework/TextureUnits.h"

#include <algorithm>

using fx::PassUniform;

void FXBase::runBodyPhysics(const GLint hostViewport[4]) {
    const float dt = interval_.dt();
    const float inertia = param(c_.inertia);
    const float texelX = 1.0f / float(fx::kFieldWidth), texelY = 1.0f / float(fieldH_);
    const float physWarm = warmPhys_ == 0 ? 1.0f : 0.0f;
    const GLuint maskNewest = maskFieldTargets_.newest().texture();
    const GLuint physRead = physTargets_.newest().texture(), physVRead = physVTargets_.newest().texture();
    const auto setUniforms = [&](fx::PassDraw& d) {
        d.texture(PassUniform::FieldTex, fx::unit::kPassFirst, maskNewest);
        d.texture(PassUniform::PhysTex, fx::unit::kPassSecond, physRead);
        d.texture(PassUniform::PhysVTex, fx::unit::kPassThird, physVRead);
        d.set(PassUniform::FieldTexel, texelX, texelY);
        d.set(PassUniform::Dt, dt);
        d.set(PassUniform::Warm, physWarm);
        d.set(PassUniform::Inertia, inertia);
    };
    if (straightforward_ && ensurePass(Pass::Phys)) {
        // Stage 0 into the spring targets, stage 1 into the body targets: two draws.
        for (int stage = 0; stage < 2; ++stage) {
            const fx::RenderTarget& out = stage == 0 ? physVTargets_.write() : physTargets_.write();
            drawPass(Pass::Phys, out, [&](fx::PassDraw& d) {
                setUniforms(d);
                d.set(PassUniform::Stage, float(stage));
            });
        }
    } else {
        // The window's sums in steps: its terms once per half-texel point, summed along x, then
        // along y inside the draw that writes both stages. Every point of the grid is in 25
        // windows; summed in place, each of them reads it again. The same bits either way.
        drawPass(Pass::PhysTerms, physTerms_, [&](fx::PassDraw& d) {
            d.texture(PassUniform::FieldTex, fx::unit::kPassFirst, maskNewest);
            d.texture(PassUniform::PhysVTex, fx::unit::kPassSecond, physVRead);
            d.set(PassUniform::FieldTexel, texelX, texelY);
            d.set(PassUniform::Dt, dt);
        });
        drawPass(Pass::PhysRows, physRowsPair_, [&](fx::PassDraw& d) {
            d.texture(PassUniform::TermsTex, fx::unit::kPassFirst, physTerms_.texture());
        });
        drawPass(Pass::PhysSums, physPairs_[physTargets_.index ^ 1], [&](fx::PassDraw& d) {
            setUniforms(d);
            d.texture(PassUniform::RowsTex, fx::unit::kPassFourth, physRows_[0].texture());
            d.texture(PassUniform::RowsTex1, fx::unit::kPassFifth, physRows_[1].texture());
        });
    }
    physTargets_.flip();
    physVTargets_.index = physTargets_.index;
    if (warmPhys_ > 0) --warmPhys_;
    if (bigOutput_ && inertia > 0.0f && inertiaTarget_.exists()) {
        const float aspYX = float(hostViewport[3]) / float(std::max(1, int(hostViewport[2])));
        const GLuint physNewest = physTargets_.newest().texture();
        drawPass(Pass::Inertia, inertiaTarget_, [&](fx::PassDraw& d) {
            d.texture(PassUniform::PhysTex, fx::unit::kPassFirst, physNewest);
            d.set(PassUniform::AspYX, aspYX);
        });
    }
}
