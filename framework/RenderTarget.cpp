#include "framework/RenderTarget.h"

#include "host/GLHelpers.h"
#include "platform/Platform.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace fx {

bool RenderTarget::create(int width, int height, GLenum internalFormat) {
    release();
    if (width <= 0 || height <= 0) return false;
    GLint prevTex = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &prevTex);
    glGenTextures(1, &tex_);
    glBindTexture(GL_TEXTURE_2D, tex_);
    const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    {
        ffglex::ScopedUnpackState unpack(4);  // a bound unpack buffer would turn nullptr into an offset
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, GL_RGBA, type, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    bool texOk = glGetError() == GL_NO_ERROR && tex_ != 0;
    glBindTexture(GL_TEXTURE_2D, GLuint(prevTex));
    if (!texOk) {
        release();
        return false;
    }
    GLint prevDraw = 0, prevRead = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex_, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(prevDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prevRead));
    if (!complete) {
        release();
        return false;
    }
    w_ = width;
    h_ = height;
    format_ = internalFormat;
    return true;
}

void RenderTarget::release() {
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (tex_) glDeleteTextures(1, &tex_);
    fbo_ = tex_ = 0;
    w_ = h_ = 0;
    format_ = 0;
}

void RenderTarget::clear() const {
    if (!fbo_) return;
    GLint prevDraw = 0, prevRead = 0, vp[4];
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
    glGetIntegerv(GL_VIEWPORT, vp);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, w_, h_);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(prevDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prevRead));
    glViewport(vp[0], vp[1], vp[2], vp[3]);
}

SharedTargetRegistry& SharedTargetRegistry::instance() {
    static std::once_flag once;
    static SharedTargetRegistry* registry = nullptr;
    std::call_once(once, [] { registry = new SharedTargetRegistry(); });  // lives until unload
    return *registry;
}

bool SharedTargetRegistry::append(SharedTarget* e) {
    if (count_ == capacity_) {
        int cap = capacity_ ? capacity_ * 2 : 8;
        void* grown = std::realloc(entries_, sizeof(SharedTarget*) * size_t(cap));
        if (!grown) return false;
        entries_ = static_cast<SharedTarget**>(grown);
        capacity_ = cap;
    }
    entries_[count_++] = e;
    return true;
}

void SharedTargetRegistry::remove(SharedTarget* e) {
    for (int i = 0; i < count_; ++i) {
        if (entries_[i] != e) continue;
        for (int j = i + 1; j < count_; ++j) entries_[j - 1] = entries_[j];
        --count_;
        return;
    }
}

static bool matches(const SharedTarget* e, void* ctx, int w, int h) {
    return e && e->context == ctx && e->width == w && e->height == h && e->format == GL_RGBA8 &&
           e->target.exists();
}

bool SharedTargetRegistry::acquire(SharedTarget*& slot, int width, int height) {
    void* ctx = platform::currentGLContext();
    std::lock_guard<std::mutex> lock(mutex_);
    if (matches(slot, ctx, width, height)) return true;
    releaseLocked(slot);
    for (int i = 0; i < count_; ++i) {
        if (matches(entries_[i], ctx, width, height)) {
            ++entries_[i]->refCount;
            slot = entries_[i];
            return true;
        }
    }
    SharedTarget* e = new (std::nothrow) SharedTarget();
    if (!e) return false;
    e->context = ctx;
    e->width = width;
    e->height = height;
    if (!e->target.create(width, height, GL_RGBA8) || !append(e)) {
        e->target.release();
        delete e;
        return false;
    }
    slot = e;
    return true;
}

void SharedTargetRegistry::release(SharedTarget*& slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    releaseLocked(slot);
}

void SharedTargetRegistry::releaseLocked(SharedTarget*& slot) {
    SharedTarget* e = slot;
    slot = nullptr;
    if (!e) return;
    if (--e->refCount >= 1) return;
    remove(e);
    e->target.release();
    delete e;
}

}  // namespace fx
