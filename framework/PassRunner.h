// The framework's pass programs and the one way every draw of the plug-in's own is made: FXBase
// owns the runner and hands it to each analysis subsystem (mask field, motion field, stabiliser,
// body physics) and to the debris system by reference; the main pass and the scale-up draw through
// it too. The runner also brackets the frame's sections for their timing.
#pragma once

#include "framework/Passes.h"
#include "framework/SectionTimer.h"
#include "framework/Sections.h"
#include "host/GLHelpers.h"

namespace fx {

// Where a pass program's fragment text comes from (FXBase: overridable, so tests can exercise
// failed compiles).
class PassSources {
public:
    virtual const char* passSource(Pass pass) const = 0;

protected:
    ~PassSources() = default;
};

// Told when each section of a frame starts and when the frame ends, and around every pass (by
// the pass's name: a pass table name, "main", "debris_…"); used by measuring tools.
class SectionListener {
public:
    virtual ~SectionListener() = default;
    virtual void sectionStart(Section section) = 0;
    virtual void frameEnd() = 0;
    virtual void passStart(const char* name) { (void)name; }
    virtual void passEnd(const char* name) { (void)name; }
};

// Where a pass draws: a target of the plug-in's own (the whole target; a scissor test the host
// left on is off for the pass), or the host's frame buffer, the one bound, at a viewport (the
// host's scissor box, if it left one on, still cuts the draw, as it cuts any draw into its buffer).
struct PassTarget {
    GLuint fbo = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    bool own = false;
    bool clear = false;  // cleared to transparent black first

    PassTarget() = default;
    // A fx::RenderTarget or fx::TargetSet.
    template <class Target>
    PassTarget(const Target& target) : fbo(target.fbo()), viewport{0, 0, target.width(), target.height()}, own(true) {}
    static PassTarget host(const GLint (&viewport)[4]) {
        PassTarget t;
        for (int k = 0; k < 4; ++k) t.viewport[k] = viewport[k];
        return t;
    }
    PassTarget cleared() const {
        PassTarget t = *this;
        t.clear = true;
        return t;
    }
};

// What a pass body is handed: the pass's scope (textures, a program switch, another target of the
// plug-in's own, all given back when the pass ends) and the quad every pass draws.
class PassScope {
public:
    PassScope(ffglex::ScopedPass& scope, const ffglex::FFGLScreenQuad& quad) : scope_(scope), quad_(quad) {}
    ffglex::ScopedPass& state() { return scope_; }
    const ffglex::FFGLScreenQuad& quad() const { return quad_; }
    void draw() const { quad_.Draw(); }
    // Moves the pass to another of the plug-in's own targets (a pass drawing one program into several).
    void into(const PassTarget& target) { scope_.target(target.fbo, target.viewport[2], target.viewport[3]); }

private:
    ffglex::ScopedPass& scope_;
    const ffglex::FFGLScreenQuad& quad_;
};

class PassRunner {
public:
    PassRunner(const PassSources& sources, const ffglex::FFGLScreenQuad& quad) : sources_(sources), quad_(quad) {}
    PassRunner(const PassRunner&) = delete;
    PassRunner& operator=(const PassRunner&) = delete;

    // Builds the programs marked to be built at Init (those of a feature only with it); false
    // when one of them fails.
    bool buildAtInit(bool motionAnalysis, bool genericInertia);
    // Builds a pass program marked "on first need" unless it has failed before; true when ready.
    bool ensure(Pass pass);
    // Not built yet and not failed before: a build ahead may still try it.
    bool pending(Pass pass) const { return !programs_[int(pass)].ready() && !failed_[int(pass)]; }
    bool ready(Pass pass) const { return programs_[int(pass)].ready(); }
    const PassProgram& program(Pass pass) const { return programs_[int(pass)]; }
    // Every program released and every failure forgotten (Clean).
    void release();

    // One pass, `name`d for measuring tools: binds `target` with the plain raster state (no
    // blending, no depth, stencil or face-culling test, every colour channel written; for a target
    // of the plug-in's own also the whole target as the viewport and no scissor test), clears it
    // when it is `cleared()` (the host's clear colour given back), makes `program` current, lets `body`
    // bind its textures, set its uniforms and draw through a fx::PassScope, and gives back
    // everything it touched.
    template <class Body>
    void run(const char* name, const PassTarget& target, GLuint program, Body&& body) const {
        if (listener_) listener_->passStart(name);
        {
            ffglex::ScopedPass scope;
            if (target.own) {
                scope.target(target.fbo, target.viewport[2], target.viewport[3]);
            } else {
                const GLint* v = target.viewport;
                scope.plainRaster().viewport(v[0], v[1], v[2], v[3]);
            }
            if (target.clear) scope.clearTransparent();
            if (program) scope.program(program);
            PassScope pass(scope, quad_);
            body(pass);
        }  // everything given back
        ++frameDraws_[section_];
        if (listener_) listener_->passEnd(name);
    }

    // A pass of the pass table: its program, its declared bindings set by `setUniforms` through a
    // fx::PassDraw, one draw of the quad.
    template <class SetUniforms>
    void draw(Pass pass, const PassTarget& target, SetUniforms&& setUniforms) const {
        const PassProgram& p = program(pass);
        run(passInfo(pass).name, target, p.id(), [&](PassScope& scope) {
            PassDraw d(scope.state(), p);
            setUniforms(d);
            scope.draw();
        });
    }

    // The frame's sections: each starts here (ending the one before it) and the passes run after
    // it belong to it; the time-elapsed report, when it is on, measures them. frameEnd after the
    // last section; releaseTiming in Clean, with the GL context current.
    void section(Section section);
    void frameEnd();
    void releaseTiming();
    void setListener(SectionListener* listener) { listener_ = listener; }
    // The passes each section ran in the last frame ended (for diagnostics and tests); the draws
    // made ahead, after a frame's sections, are counted in none.
    int passesIn(Section section) const { return lastDraws_[int(section)]; }

private:
    const PassSources& sources_;
    const ffglex::FFGLScreenQuad& quad_;
    PassProgram programs_[kPassCount];
    bool failed_[kPassCount] = {};
    int section_ = kSectionCount;  // kSectionCount: outside the frame's sections (drawn ahead)
    mutable int frameDraws_[kSectionCount + 1] = {};
    int lastDraws_[kSectionCount] = {};
    SectionListener* listener_ = nullptr;
    SectionTimer::Queries* timerQueries_ = nullptr;  // the section timer's, of this context
};

}  // namespace fx
