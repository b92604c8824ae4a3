/*
 * Clears render targets, joins several of them into one frame buffer, and shares large ones
 * between instances. A TargetSet borrows the textures of existing targets and owns just the frame
 * buffer. The registry hands out entries matched by context, size and format: acquire keeps a slot
 * that still fits, else gives it up, looks for a matching entry and creates one as the last
 * resort.
 */
#include "framework/RenderTarget.h"

#include "host/ProcessWide.h"
#include "platform/Platform.h"

#include <new>

namespace fx {

// Makes `fbo` draw into `count` (1 or 2) textures as colour outputs 0.. in order; the draw buffers
// are the frame buffer's own state, set once here. False when the frame buffer is incomplete.
static bool makeFramebuffer(ffglex::FramebufferName& fbo, const GLuint* textures, int count) {
    static const GLenum kOutputs[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                       GL_COLOR_ATTACHMENT3};
    // Puts the caller's frame buffer binding back on return, on failure too.
    ffglex::ScopedPass scope;
    fbo.create();
    scope.framebuffer(fbo.get());
    for (int i = 0; i < count; ++i) glFramebufferTexture2D(GL_FRAMEBUFFER, kOutputs[i], GL_TEXTURE_2D, textures[i], 0);
    // A new frame buffer object already draws to colour attachment 0, so a single output needs no
    // call.
    if (count > 1) glDrawBuffers(count, kOutputs);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void RenderTarget::clear() const {
    if (!exists()) return;
    ffglex::ScopedPass scope;
    scope.target(fbo(), width(), height()).clearTransparent();
}

bool TargetSet::create(const RenderTarget* const* targets, int count) {
    // The old set goes first, so after any failure below the set is empty rather than still the
    // previous one.
    release();
    constexpr int kMaxOutputs = 4;
    GLuint textures[kMaxOutputs] = {};
    if (count < 1 || count > kMaxOutputs) return false;
    for (int i = 0; i < count; ++i) {
        const RenderTarget& t = *targets[i];
        // The first target is checked for existence before its size serves as the measure for the
        // others: 960x540 beside 1920x1080 is refused.
        if (!t.exists() || t.width() != targets[0]->width() || t.height() != targets[0]->height()) return false;
        textures[i] = t.texture();
    }
    if (!makeFramebuffer(fbo_, textures, count)) {
        // The frame buffer name was already created, and exists() would report true if it stayed.
        release();
        return false;
    }
    w_ = targets[0]->width();
    h_ = targets[0]->height();
    return true;
}

void TargetSet::release() {
    fbo_.reset();
    w_ = h_ = 0;
}

SharedTargetRegistry& SharedTargetRegistry::instance() { return processWide<SharedTargetRegistry>(); }

static bool matches(const SharedTarget* e, void* ctx, int w, int h) {
    return e && e->context == ctx && e->width == w && e->height == h && e->format == GL_RGBA8 &&
           e->target.exists();
}

bool SharedTargetRegistry::acquire(SharedTarget*& slot, int width, int height) {
    void* ctx = platform::currentGLContext();
    // A slot that still fits returns at once without taking another reference, so this can be
    // called repeatedly with the same size.
    if (matches(slot, ctx, width, height)) return true;
    // After a resize, say 1920x1080 to 1280x720, the old hold is dropped before the new target is
    // made. If that then fails, the slot stays null.
    release(slot);
    slot = entries_.acquire([&](const SharedTarget& e) { return matches(&e, ctx, width, height); });
    if (slot) return true;
    SharedTarget* e = new (std::nothrow) SharedTarget();
    if (!e) return false;
    e->context = ctx;
    e->width = width;
    e->height = height;
    // A new entry starts with refCount 1, this slot's own reference. If either step fails, the
    // entry is in no list and is deleted here.
    if (!e->target.create(width, height, GL_RGBA8) || !entries_.add(e)) {
        e->target.release();
        delete e;
        return false;
    }
    slot = e;
    return true;
}

void SharedTargetRegistry::release(SharedTarget*& slot) {
    SharedTarget* e = slot;
    // Emptied first, so the slot never keeps a pointer to an entry deleted below, and a second
    // release does nothing.
    slot = nullptr;
    // The target is destroyed only when the registry's release returns true; otherwise the entry
    // is left as it is.
    if (!e || !entries_.release(e)) return;
    e->target.release();
    delete e;
}

}  // namespace fx
