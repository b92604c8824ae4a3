/*
 * Collects what the host sets between frames and hands it over in one step. The parameter setters
 * check index and kind, then under the lock write into a pending entry, mark it and raise
 * anyPending_; time, beat, viewport and sample rate have one pending slot each. TakeHostValues
 * copies what is marked into the parameters and frame fields and lowers the marks. Number and text
 * queries prefer a marked entry to the parameter, so the host reads back what it just set even
 * before a frame has taken it.
 */
#include "host/FFGLPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
ffglqs::ParamText* textual(ffglqs::Param* p) {
    return p && p->IsTextual() ? static_cast<ffglqs::ParamText*>(p) : nullptr;
}
}  // namespace

CFFGLPlugin::PendingParam* CFFGLPlugin::pendingFor(uint32_t index) {
    // Call with hostLock_ held: the resize may move entries that another thread is reading.
    if (index >= GetNumParams()) return nullptr;
    if (pending_.size() != GetNumParams()) pending_.resize(GetNumParams());
    return &pending_[index];
}

bool CFFGLPlugin::SetFloatParameter(uint32_t index, float value) {
    ffglqs::Param* p = GetParamInfo(index);
    float kept = 0.0f;
    // Accept fills `kept`, and that is what gets stored, so a read-back before the next frame
    // gives the accepted value and not the raw one. A refused value leaves any earlier pending one
    // in place.
    if (!p || p->IsTextual() || !p->Accept(value, kept)) return false;
    std::lock_guard<std::mutex> lock(hostLock_);
    PendingParam* q = pendingFor(index);
    q->value = kept;
    q->set = anyPending_ = true;
    return true;
}

bool CFFGLPlugin::SetTextParameter(uint32_t index, const char* text) {
    if (!textual(GetParamInfo(index))) return false;
    std::lock_guard<std::mutex> lock(hostLock_);
    PendingParam* q = pendingFor(index);
    q->text.assign(text ? text : "");
    q->set = anyPending_ = true;
    return true;
}

bool CFFGLPlugin::SetElementValue(uint32_t index, uint32_t element, float value) {
    ffglqs::Param* p = GetParamInfo(index);
    if (!p || p->GetType() != FF_TYPE_BUFFER) return false;
    const auto* b = static_cast<const ffglqs::ParamBuffer*>(p);
    if (element >= b->GetElementCount()) return false;
    std::lock_guard<std::mutex> lock(hostLock_);
    PendingParam* q = pendingFor(index);
    // The whole vector is copied back later, so it starts from the parameter's current elements:
    // with 4 elements and only element 2 set, the other three return unchanged.
    if (q->elements.size() != b->GetElementCount()) q->elements.assign(b->elements.begin(), b->elements.end());
    q->elements[element] = value;
    q->elementsSet = anyPending_ = true;
    return true;
}

bool CFFGLPlugin::GetFloatParameter(uint32_t index, float& value) const {
    ffglqs::Param* p = GetParamInfo(index);
    if (!p || p->IsTextual()) return false;
    std::lock_guard<std::mutex> lock(hostLock_);
    value = index < pending_.size() && pending_[index].set ? pending_[index].value : p->GetValue();
    return true;
}

const char* CFFGLPlugin::GetTextParameter(uint32_t index) {
    ffglqs::ParamText* p = textual(GetParamInfo(index));
    if (!p) return nullptr;
    std::lock_guard<std::mutex> lock(hostLock_);
    // Copied into a member because the pointer is used after the lock is released, when a frame
    // may already swap the parameter's string.
    textOut_ = index < pending_.size() && pending_[index].set ? pending_[index].text : p->text;
    return textOut_.c_str();
}

const char* CFFGLPlugin::GetParameterDisplay(uint32_t index) {
    ffglqs::Param* p = GetParamInfo(index);
    if (!p) return nullptr;
    std::lock_guard<std::mutex> lock(hostLock_);
    const PendingParam* q = index < pending_.size() && pending_[index].set ? &pending_[index] : nullptr;
    // An option index outside the list writes nothing below, so the host then gets an empty
    // string.
    std::memset(display_, 0, sizeof(display_));
    if (auto* t = textual(p)) {
        std::snprintf(display_, sizeof(display_), "%s", q ? q->text.c_str() : t->text.c_str());
    } else if (p->GetType() == FF_TYPE_OPTION) {
        auto* o = static_cast<ffglqs::ParamOption*>(p);
        int i = q ? int(q->value) : o->GetIndex();
        const auto& opts = o->GetOptions();
        if (i >= 0 && size_t(i) < opts.size()) std::snprintf(display_, sizeof(display_), "%s", opts[size_t(i)].c_str());
    } else {
        std::snprintf(display_, sizeof(display_), "%.3f", double(q ? q->value : p->GetValue()));
    }
    return display_;
}

void CFFGLPlugin::SetHostTime(double value) {
    std::lock_guard<std::mutex> lock(hostLock_);
    pendingTime_ = value;
    timeSet_ = anyPending_ = true;
}

void CFFGLPlugin::SetBeatInfo(float bpm, float barPhase) {
    std::lock_guard<std::mutex> lock(hostLock_);
    // The first call since the last frame starts from the values in use, so a non-finite argument
    // keeps its old value: NaN with phase 0.5 changes the phase alone.
    if (!beatSet_) {
        pendingBpm_ = bpm_;
        pendingPhase_ = barPhase_;
    }
    if (std::isfinite(bpm)) pendingBpm_ = bpm;
    if (std::isfinite(barPhase)) pendingPhase_ = barPhase;
    beatSet_ = anyPending_ = true;
}

void CFFGLPlugin::Resize(const FFGLViewportStruct& viewport) {
    std::lock_guard<std::mutex> lock(hostLock_);
    pendingViewport_ = viewport;
    viewportSet_ = anyPending_ = true;
}

void CFFGLPlugin::SetSampleRate(uint32_t hz) {
    std::lock_guard<std::mutex> lock(hostLock_);
    pendingRate_ = hz;
    rateSet_ = anyPending_ = true;
}

void CFFGLPlugin::TakeHostValues() {
    std::lock_guard<std::mutex> lock(hostLock_);
    if (!anyPending_) return;
    for (size_t i = 0; i < pending_.size(); ++i) {
        PendingParam& q = pending_[i];
        if (q.elementsSet) {  // a buffer: the elements set since the last frame, the others kept
            // The cast holds because elementsSet is raised only in SetElementValue, after its
            // check for a buffer.
            auto* b = static_cast<ffglqs::ParamBuffer*>(GetParamInfo(uint32_t(i)));
            std::copy(q.elements.begin(), q.elements.end(), b->elements.begin());
            // Goes up once per hand-over, however many elements were set.
            ++b->updates;
            q.elementsSet = false;
        }
        if (!q.set) continue;
        ffglqs::Param* p = GetParamInfo(uint32_t(i));
        if (auto* t = textual(p))
            t->text.swap(q.text);  // no allocation under the lock; the pending side keeps the old buffer
        else
            p->SetValue(q.value);
        q.set = false;
    }
    // Unlike timeSet_ and beatSet_, timeReceived_ and beatReceived_ are not lowered at the end.
    if (timeSet_) {
        hostTime_ = pendingTime_;
        timeReceived_ = true;
    }
    if (beatSet_) {
        bpm_ = pendingBpm_;
        barPhase_ = pendingPhase_;
        beatReceived_ = true;
    }
    if (viewportSet_) currentViewport_ = pendingViewport_;
    if (rateSet_) sampleRate_ = pendingRate_;
    anyPending_ = timeSet_ = beatSet_ = viewportSet_ = rateSet_ = false;
}
