// Render targets: a frame buffer with one colour texture, ping-pong pairs of them, and the
// process-wide registry of large colour targets that instances in one GL context share.
#pragma once

#include "framework/ContextRegistry.h"
#include "host/GLHelpers.h"

#include <mutex>

namespace fx {

// One colour texture and its frame buffer (`create`: GL_RGBA8, GL_RGBA16F, GL_RGBA32F or GL_R32F; linear
// filtering, clamp to edge; a failure leaves nothing).
class RenderTarget : public ffglex::TextureFramebuffer {
public:
    // Clears to transparent black at the target's size; restores frame buffers and viewport.
    void clear() const;
};

// One frame buffer drawing into several targets' textures at once (colour outputs 0, 1, ...), for a
// pass that writes several results from one draw. Owns only its frame buffer; the targets own the
// textures and must outlive it. All targets must have the same size.
class TargetSet {
public:
    bool create(const RenderTarget& first, const RenderTarget& second) {
        const RenderTarget* targets[2] = {&first, &second};
        return create(targets, 2);
    }
    bool create(const RenderTarget (&targets)[4]) {
        const RenderTarget* list[4] = {&targets[0], &targets[1], &targets[2], &targets[3]};
        return create(list, 4);
    }
    bool create(const RenderTarget* const* targets, int count);
    void release();
    bool exists() const { return bool(fbo_); }
    GLuint fbo() const { return fbo_.get(); }
    int width() const { return w_; }
    int height() const { return h_; }

private:
    ffglex::FramebufferName fbo_;
    int w_ = 0, h_ = 0;
};
using TargetPair = TargetSet;  // two outputs
using TargetQuad = TargetSet;  // four outputs

// Two targets and an index: a temporal pass reads the newest target (its previous result), writes
// the other, then flips, so that the one written becomes the newest.
struct PingPong {
    RenderTarget t[2];
    int index = 0;
    RenderTarget& newest() { return t[index]; }
    RenderTarget& write() { return t[index ^ 1]; }
    void flip() { index ^= 1; }
    bool exists() const { return t[0].exists() && t[1].exists(); }
    void release() {
        t[0].release();
        t[1].release();
    }
};

// One shared colour target: keyed by GL context, size and format; reference counted.
struct SharedTarget {
    void* context = nullptr;
    int width = 0;
    int height = 0;
    GLenum format = GL_RGBA8;
    int refCount = 1;
    RenderTarget target;
};

// Process-wide list of shared targets, keyed by context. Instances may render on several threads
// (each with its own context): the list is locked while it is searched or changed.
class SharedTargetRegistry {
public:
    static SharedTargetRegistry& instance();
    // A slot is an instance's reference to at most one entry (nullptr when empty).
    bool acquire(SharedTarget*& slot, int width, int height);
    void release(SharedTarget*& slot);
    int size() const { return entries_.size(); }

private:
    // Entries of one context are made and dropped only on the thread where it is current; the lock
    // keeps the list whole while another thread searches or changes it.
    ContextRegistry<SharedTarget, std::mutex> entries_;
};

}  // namespace fx
