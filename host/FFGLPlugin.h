// One plug-in instance as the host drives it: GL lifetime, frames, parameter values, time.
//
// Hosts may set values from another thread while a frame renders. The setters write a pending
// copy under the instance's lock; TakeHostValues, at the start of a frame on the render thread,
// moves what changed into the parameters under the same short lock. A frame therefore sees one
// consistent set of values, and no lock is held while it draws.
#pragma once

#include "host/FFGL.h"
#include "host/FFGLPluginManager.h"

#include <mutex>
#include <string>
#include <vector>

class CFFGLPlugin : public CFFGLPluginManager {
public:
    CFFGLPlugin() = default;
    ~CFFGLPlugin() override = default;

    virtual uint32_t InitGL(const FFGLViewportStruct* viewport) = 0;
    virtual uint32_t DeInitGL() = 0;
    virtual uint32_t ProcessOpenGL(ProcessOpenGLStruct* pGL) = 0;

    // Values in plug-in units, as the host last set them. False when the index or the kind does
    // not fit. Any thread.
    bool SetFloatParameter(uint32_t index, float value);
    bool SetTextParameter(uint32_t index, const char* text);
    bool GetFloatParameter(uint32_t index, float& value) const;
    // Valid until the next text or display query of this instance.
    const char* GetTextParameter(uint32_t index);
    // Element `element` of a buffer parameter (an FFT bin); false for another kind or an element
    // past its count. Any thread; the frame sees every element set before it starts.
    bool SetElementValue(uint32_t index, uint32_t element, float value);
    // Short text for the host's value display (at most 15 characters).
    const char* GetParameterDisplay(uint32_t index);

    // Any thread; a frame sees them from its start on. The time is in the host's unit (seconds or
    // milliseconds: ffglqs::HostClock tells which).
    void SetHostTime(double value);
    void SetBeatInfo(float bpm, float barPhase);
    void Resize(const FFGLViewportStruct& viewport);
    // The host's audio sample rate in Hz, as sent (code 40); 0 until it sends one.
    void SetSampleRate(uint32_t hz);

    // Render thread: what the frame reads.
    double GetHostTime() const { return hostTime_; }  // as sent; in seconds: the time source's host()
    // Whether the host has sent a time since the instance was made (some hosts never do).
    bool HasHostTime() const { return timeReceived_; }
    float GetBpm() const { return bpm_; }
    float GetBarPhase() const { return barPhase_; }
    // Whether the host has sent beat information since the instance was made (some hosts never do).
    bool HasBeatInfo() const { return beatReceived_; }
    const FFGLViewportStruct& GetViewport() const { return currentViewport_; }
    uint32_t GetSampleRate() const { return sampleRate_; }

protected:
    // Moves the values set since the last frame into the parameters and the fields below.
    void TakeHostValues();

    FFGLViewportStruct currentViewport_ = {0, 0, 0, 0};
    double hostTime_ = 0.0;
    bool timeReceived_ = false;
    float bpm_ = 120.0f;
    float barPhase_ = 0.0f;
    bool beatReceived_ = false;
    uint32_t sampleRate_ = 0;

private:
    struct PendingParam {
        bool set = false;
        float value = 0.0f;
        std::string text;
        bool elementsSet = false;
        std::vector<float> elements;  // a buffer's, sized on its first element (kept from then on)
    };
    // Sized to the parameter list on first use (the list is fixed after construction).
    PendingParam* pendingFor(uint32_t index);

    mutable std::mutex hostLock_;  // guards everything below
    std::vector<PendingParam> pending_;
    bool anyPending_ = false;
    bool timeSet_ = false, beatSet_ = false, viewportSet_ = false, rateSet_ = false;
    uint32_t pendingRate_ = 0;
    double pendingTime_ = 0.0;
    float pendingBpm_ = 120.0f, pendingPhase_ = 0.0f;
    FFGLViewportStruct pendingViewport_ = {0, 0, 0, 0};
    std::string textOut_;
    char display_[16] = {0};
};
