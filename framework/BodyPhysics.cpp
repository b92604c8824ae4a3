// Body physics of the "fields" section: the two spring stages and the inertia field.
#include "framework/BodyPhysics.h"

#include "framework/FrameMath.h"
#include "framework/TextureUnits.h"

namespace fx {

bool BodyPhysics::ensure(int w, int h, bool withInertiaField) {
    bool ok = true;
    for (int k = 0; ok && k < 2; ++k) {
        ok = phys_.t[k].create(w, h, GL_RGBA16F) && physV_.t[k].create(w, h, GL_RGBA16F);
        if (ok && k == 0 && withInertiaField) {
            ok = inertiaRows_.create((w + 1) / 2, (h + 1) / 2, GL_RGBA16F) &&
                 inertia_.create((w + 1) / 2, (h + 1) / 2, GL_RGBA16F);
        }
        if (ok) {
            phys_.t[k].clear();
            physV_.t[k].clear();
        }
        ok = ok && pairs_[k].create(physV_.t[k], phys_.t[k]);
    }
    ok = ok && ring_.create(w, h, GL_RGBA16F);
    for (RenderTarget& t : terms_) ok = ok && t.create(w + 6, h + 6, GL_RGBA32F);
    ok = ok && termsQuad_.create(terms_);
    for (int k = 0; ok && k < 2; ++k) {
        ok = rows_[k][0].create(w, h + 6, GL_RGBA32F) && rows_[k][1].create(w, h + 6, GL_R32F) &&
             rowsPairs_[k].create(rows_[k][0], rows_[k][1]);
    }
    warm_ = 2;
    h_ = h;
    return ok;
}

void BodyPhysics::release() {
    inertiaRows_.release();
    inertia_.release();
    phys_.release();
    physV_.release();
    for (TargetPair& pair : pairs_) pair.release();
    ring_.release();
    for (RenderTarget& t : terms_) t.release();
    termsQuad_.release();
    for (int k = 0; k < 2; ++k) {
        rows_[k][0].release();
        rows_[k][1].release();
        rowsPairs_[k].release();
    }
}

void BodyPhysics::run(PassRunner& passes, GLuint maskField, float dt, float inertia, bool straightforward,
                      float aspYX) {
    const float texelX = 1.0f / float(kFieldWidth), texelY = 1.0f / float(h_);
    const float physWarm = warm_ == 0 ? 1.0f : 0.0f;
    const GLuint physRead = field().texture(), physVRead = velocityField().texture();
    const auto setUniforms = [&](PassDraw& d) {
        d.texture(PassUniform::FieldTex, unit::kPassFirst, maskField);
        d.texture(PassUniform::PhysTex, unit::kPassSecond, physRead);
        d.texture(PassUniform::PhysVTex, unit::kPassThird, physVRead);
        d.set(PassUniform::FieldTexel, texelX, texelY);
        d.set(PassUniform::Dt, dt);
        d.set(PassUniform::Warm, physWarm);
        d.set(PassUniform::Inertia, inertia);
    };
    if (straightforward && passes.ensure(Pass::Phys)) {
        // Stage 0 into the spring targets, stage 1 into the body targets: two draws.
        for (int stage = 0; stage < 2; ++stage) {
            const RenderTarget& out = stage == 0 ? physV_.write() : phys_.write();
            passes.draw(Pass::Phys, out, [&](PassDraw& d) {
                setUniforms(d);
                d.set(PassUniform::Stage, float(stage));
            });
        }
    } else {
        // The window's sums in steps: its terms once per half-texel point, summed along x, then
        // along y inside the draw that writes both stages. Every point of the grid is in 25
        // windows; summed in place, each of them reads it again. The same bits either way. The
        // points of each parity have a target of their own; one fragment writes the four points of
        // a texel from the texels they share.
        // The ring's two fields first: drawn from what the terms read too, it waits for nothing more.
        passes.draw(Pass::PhysRing, ring_, [&](PassDraw& d) {
            d.texture(PassUniform::FieldTex, unit::kPassFirst, maskField);
            d.texture(PassUniform::PhysTex, unit::kPassSecond, physRead);
        });
        passes.draw(Pass::PhysTerms, termsQuad_, [&](PassDraw& d) {
            d.texture(PassUniform::FieldTex, unit::kPassFirst, maskField);
            d.texture(PassUniform::PhysVTex, unit::kPassSecond, physVRead);
            d.set(PassUniform::FieldTexel, texelX, texelY);
            d.set(PassUniform::Dt, dt);
        });
        for (int row = 0; row < 2; ++row) {  // the rows at even Y, then odd: terms_[2 row + x parity]
            passes.draw(Pass::PhysRows, rowsPairs_[row], [&](PassDraw& d) {
                d.texture(PassUniform::TermsTex, unit::kPassFirst, terms_[2 * row].texture());
                d.texture(PassUniform::TermsOddTex, unit::kPassSecond, terms_[2 * row + 1].texture());
            });
        }
        passes.draw(Pass::PhysSums, pairs_[phys_.index ^ 1], [&](PassDraw& d) {
            setUniforms(d);
            d.texture(PassUniform::RowsTex, unit::kPassFourth, rows_[0][0].texture());
            d.texture(PassUniform::RowsTex1, unit::kPassFifth, rows_[0][1].texture());
            d.texture(PassUniform::RowsOddTex, unit::kPassSixth, rows_[1][0].texture());
            d.texture(PassUniform::RowsOddTex1, unit::kPassSeventh, rows_[1][1].texture());
            d.texture(PassUniform::RingTex, unit::kPassEighth, ring_.texture());
        });
    }
    phys_.flip();
    physV_.index = phys_.index;
    if (warm_ > 0) --warm_;
    if (inertia > 0.0f && inertia_.exists()) {
        // The low-pass along x, then along y: each draw reads what the one before wrote.
        const GLuint from[2] = {field().texture(), inertiaRows_.texture()};
        const RenderTarget* to[2] = {&inertiaRows_, &inertia_};
        for (int stage = 0; stage < 2; ++stage) {
            passes.draw(Pass::Inertia, *to[stage], [&](PassDraw& d) {
                d.texture(PassUniform::PhysTex, unit::kPassFirst, from[stage]);
                d.set(PassUniform::AspYX, aspYX);
                d.set(PassUniform::Stage, float(stage));
            });
        }
    }
}

}  // namespace fx
